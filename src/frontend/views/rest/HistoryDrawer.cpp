#include "frontend/views/rest/HistoryDrawer.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "frontend/helpers/DateTimeText.h"
#include "frontend/helpers/JsonSyntax.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/rest/RestHistory.h"
#include "frontend/widgets/ToolTip.h"
#include "frontend/widgets/code/CodeBlock.h"
#include "frontend/widgets/feedback/Tag.h"
#include "frontend/widgets/table/Pager.h"

namespace varnel::frontend {

namespace {

constexpr int kRowTextPixels = 14;
constexpr int kTipMaxHeight = 618;
constexpr int kTipWidth = 520;
constexpr int kTipDelayMs = 150;

}  // namespace

HistoryRow::HistoryRow(History entry, QWidget* parent) : QFrame(parent), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("historyRow"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);
    const QString method = QString::fromStdString(entry_.method);
    method_ = new Tag(method, methodTagKind(method), this);
    method_->setObjectName(QStringLiteral("historyMethod"));
    path_ = new QLabel(this);
    path_->setObjectName(QStringLiteral("historyPath"));
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    path_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    time_ = new QLabel(localeDateTimeText(entry_.time), this);
    time_->setObjectName(QStringLiteral("historyTime"));
    time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(method_, 0, Qt::AlignVCenter);
    layout->addWidget(path_, 1);
    layout->addWidget(time_, 0);

    tipDelay_.setSingleShot(true);
    tipDelay_.setInterval(kTipDelayMs);
    connect(&tipDelay_, &QTimer::timeout, this, [this] {
        if (hovered_) {
            showTip();
        }
    });
    connect(&Theme::instance(), &Theme::changed, this, &HistoryRow::restyle);
    restyle();
}

QString HistoryRow::tipText() const {
    const std::optional<std::string> laidOut = reformatJson(entry_.dsl, 2);
    return QString::fromStdString(laidOut.value_or(entry_.dsl));
}

void HistoryRow::showTip() {
    const QString text = tipText();
    if (text.isEmpty()) {
        ToolTip::hideTip();
        return;
    }
    auto* block = new CodeBlock(text);
    block->setObjectName(QStringLiteral("historyTipCode"));
    block->setFixedWidth(kTipWidth);
    block->setFitToContent(true, kTipMaxHeight);
    ToolTip::showWidget(block, this, rect(), QCursor::pos(), TipPlacement::Left, kTipWidth + 24);
    // The block knows its height once its lines are laid out at that width: size the bubble anew.
    QPointer<CodeBlock> shown(block);
    QTimer::singleShot(0, this, [this, shown] {
        if (shown && ToolTip::current() != nullptr && shown->parentWidget() == ToolTip::current()) {
            ToolTip::showWidget(shown, this, rect(), QCursor::pos(), TipPlacement::Left, kTipWidth + 24);
        }
    });
}

bool HistoryRow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
            hovered_ = true;
            tipDelay_.start();
            update();
            break;
        case QEvent::HoverLeave:
            hovered_ = false;
            tipDelay_.stop();
            update();
            break;
        case QEvent::Resize: {
            const QString path = QString::fromStdString(entry_.path);
            path_->setText(
                path_->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(path_->width(), 20)));
            break;
        }
        default:
            break;
    }
    return QFrame::event(event);
}

void HistoryRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        tipDelay_.stop();
        ToolTip::hideTip();
        Q_EMIT chosen(this);
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void HistoryRow::paintEvent(QPaintEvent* event) {
    if (hovered_) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::instance().palette().surfaceAlt);
        painter.drawRoundedRect(rect(), 4, 4);
    }
    QFrame::paintEvent(event);
}

void HistoryRow::restyle() {
    const Palette& p = Theme::instance().palette();
    QFont font = Theme::instance().textFont();
    font.setPixelSize(kRowTextPixels);
    path_->setFont(font);
    time_->setFont(font);
    path_->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    time_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textSecondary.name()));
    QEvent resize(QEvent::Resize);
    event(&resize);
}

HistoryDrawer::HistoryDrawer(QWidget* owner) : Drawer(owner) {
    setObjectName(QStringLiteral("historyDrawer"));
    setTitle(QStringLiteral("查询历史记录"));

    filter_ = new QLineEdit(body());
    filter_->setObjectName(QStringLiteral("historyFilter"));
    filter_->setPlaceholderText(QStringLiteral("搜索历史记录，同时支持method、path、dsl"));
    filter_->setClearButtonEnabled(true);
    searchIcon_ = new QAction(filter_);
    filter_->addAction(searchIcon_, QLineEdit::LeadingPosition);
    filter_->setMinimumHeight(32);

    pager_ = new Pager(body());
    pager_->setObjectName(QStringLiteral("historyPager"));
    pager_->setPageSizes({});
    pager_->setPageSize(kPageSize);
    // A narrower filter leaves the page where it was, even when it has no entries left.
    pager_->setClampsToLastPage(false);

    rowsBox_ = new QWidget(body());
    rowsBox_->setObjectName(QStringLiteral("historyRows"));
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(2);
    empty_ = new QLabel(QStringLiteral("暂无数据"), rowsBox_);
    empty_->setObjectName(QStringLiteral("historyEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(80);
    rowsLayout_->addWidget(empty_);

    QVBoxLayout* layout = bodyLayout();
    layout->setSpacing(0);
    layout->addWidget(filter_);
    layout->addSpacing(12);
    layout->addWidget(pager_, 0, Qt::AlignLeft);
    layout->addSpacing(8);
    layout->addWidget(rowsBox_);
    layout->addStretch(1);

    connect(filter_, &QLineEdit::textChanged, this, &HistoryDrawer::refresh);
    connect(pager_, &Pager::changed, this, &HistoryDrawer::refresh);
    connect(this, &Drawer::closed, this, [] { ToolTip::hideTip(); });
    connect(&Theme::instance(), &Theme::changed, this, &HistoryDrawer::restyle);
    restyle();
    refresh();
}

void HistoryDrawer::setEntries(const std::vector<History>& entries) {
    entries_ = entries;
    refresh();
}

void HistoryDrawer::refresh() {
    const std::vector<History> filtered = filterHistory(entries_, filter_->text());
    pager_->setTotal(static_cast<int>(filtered.size()));
    for (HistoryRow* row : std::as_const(rows_)) {
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();  // a row may be inside its own click handler
    }
    rows_.clear();
    const std::size_t first = static_cast<std::size_t>(pager_->page() - 1) * kPageSize;
    const std::size_t end = std::min(filtered.size(), first + kPageSize);
    for (std::size_t i = first; i < end; ++i) {
        auto* row = new HistoryRow(filtered[i], rowsBox_);
        connect(row, &HistoryRow::chosen, this, [this](const HistoryRow* chosen) {
            const History entry = chosen->entry();
            closeDrawer();
            Q_EMIT entryChosen(entry);
        });
        rowsLayout_->addWidget(row);
        rows_.append(row);
    }
    empty_->setVisible(first >= end);
}

void HistoryDrawer::restyle() {
    const Palette& p = Theme::instance().palette();
    searchIcon_->setIcon(themedIcon(QStringLiteral("search"), p.textSecondary));
    empty_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textSecondary.name()));
}

}  // namespace varnel::frontend
