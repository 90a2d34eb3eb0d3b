#include "frontend/widgets/code/CompletionPopup.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "frontend/shell/Theme.h"

namespace varnel::frontend {

namespace {

constexpr int visibleRows = 8;
constexpr int categoryRole = Qt::UserRole + 1;

// The word at the left, its category dimmed at the right.
class CompletionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const Palette& p = Theme::instance().palette();
        const bool current = option.state & QStyle::State_Selected;
        painter->fillRect(option.rect, current ? p.hover : p.popover);
        const QRect text = option.rect.adjusted(10, 0, -10, 0);
        painter->setFont(option.font);
        painter->setPen(current ? p.primary : p.text);
        const QString category = index.data(categoryRole).toString();
        const int categoryWidth =
            category.isEmpty() ? 0 : option.fontMetrics.horizontalAdvance(category) + 16;
        painter->drawText(text.adjusted(0, 0, -categoryWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight,
                                                        text.width() - categoryWidth));
        if (!category.isEmpty()) {
            painter->setPen(p.textSecondary);
            painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, category);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString category = index.data(categoryRole).toString();
        const int width = option.fontMetrics.horizontalAdvance(index.data().toString()) +
                          (category.isEmpty() ? 0 : option.fontMetrics.horizontalAdvance(category) + 16) + 20;
        return {width, option.fontMetrics.height() + 8};
    }
};

}  // namespace

CompletionPopup::CompletionPopup(QWidget* editor) : QFrame(editor, Qt::ToolTip | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("completionPopup"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("completionList"));
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setItemDelegate(new CompletionDelegate(list_));
    layout->addWidget(list_);
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Q_EMIT chosen(item->text()); });
    connect(&Theme::instance(), &Theme::changed, this, &CompletionPopup::restyle);
    restyle();
}

void CompletionPopup::setEntries(const QList<Completion>& entries) {
    entries_ = entries;
    list_->clear();
    for (const Completion& entry : entries) {
        auto* item = new QListWidgetItem(entry.word, list_);
        item->setData(categoryRole, entry.category);
    }
    if (!entries.isEmpty()) {
        list_->setCurrentRow(0);
    }
}

void CompletionPopup::showAt(const QPoint& globalTopLeft) {
    setFont(parentWidget()->font());
    list_->setFont(font());
    const int rowHeight =
        list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : fontMetrics().height() + 8;
    int width = 200;
    for (int row = 0; row < list_->count(); ++row) {
        width = std::max(width, list_->sizeHintForIndex(list_->model()->index(row, 0)).width());
    }
    const int rows = std::min<int>(visibleRows, list_->count());
    width = std::min(width + list_->verticalScrollBar()->sizeHint().width(), 480);
    const QSize size(width + 2, rows * rowHeight + 2);
    QPoint at = globalTopLeft;
    if (const QScreen* screen = QGuiApplication::screenAt(globalTopLeft); screen != nullptr) {
        const QRect bounds = screen->availableGeometry();
        at.setX(std::clamp(at.x(), bounds.left(), std::max(bounds.left(), bounds.right() - size.width())));
        if (at.y() + size.height() > bounds.bottom()) {
            at.setY(std::max(bounds.top(), at.y() - size.height() - fontMetrics().height() - 4));
        }
    }
    setGeometry(QRect(at, size));
    show();
    raise();
}

int CompletionPopup::currentRow() const {
    return list_->currentRow();
}

void CompletionPopup::moveCurrent(int delta) {
    const int count = list_->count();
    if (count == 0) {
        return;
    }
    const int row = ((list_->currentRow() + delta) % count + count) % count;
    list_->setCurrentRow(row);
    list_->scrollToItem(list_->item(row));
}

QString CompletionPopup::currentWord() const {
    const QListWidgetItem* item = list_->currentItem();
    return item != nullptr ? item->text() : QString();
}

void CompletionPopup::restyle() {
    const Palette& p = Theme::instance().palette();
    setStyleSheet(QStringLiteral("#completionPopup { background: %1; border: 1px solid %2; }"
                                 "#completionList { background: %1; }")
                      .arg(p.popover.name(), p.border.name()));
}

}  // namespace varnel::frontend
