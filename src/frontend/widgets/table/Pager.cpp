#include "frontend/widgets/table/Pager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

namespace {

constexpr int jumpStep = 5;
constexpr int buttonSize = 28;
constexpr int jumpBackTarget = -1;
constexpr int jumpForwardTarget = -2;

}  // namespace

QList<int> Pager::standardPageSizes() {
    return {5, 10, 20, 30, 40};
}

Pager::Pager(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pager"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    layout->addStretch();

    totalLabel_ = new QLabel(this);
    totalLabel_->setObjectName(QStringLiteral("pagerTotal"));
    totalLabel_->hide();
    layout->addWidget(totalLabel_);

    prev_ = pageButton({}, QStringLiteral("pagerPrev"));
    prev_->setToolTip(QStringLiteral("上一页"));
    connect(prev_, &QToolButton::clicked, this, [this] { setPage(page_ - 1); });
    layout->addWidget(prev_);

    pagesLayout_ = new QHBoxLayout;
    pagesLayout_->setSpacing(4);
    layout->addLayout(pagesLayout_);

    next_ = pageButton({}, QStringLiteral("pagerNext"));
    next_->setToolTip(QStringLiteral("下一页"));
    connect(next_, &QToolButton::clicked, this, [this] { setPage(page_ + 1); });
    layout->addWidget(next_);

    sizeChooser_ = new QComboBox(this);
    sizeChooser_->setObjectName(QStringLiteral("pagerSize"));
    connect(sizeChooser_, &QComboBox::activated, this,
            [this](int index) { setPageSize(sizeChooser_->itemData(index).toInt()); });
    layout->addWidget(sizeChooser_);

    jumpBox_ = new QWidget(this);
    jumpBox_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* jumpLayout = new QHBoxLayout(jumpBox_);
    jumpLayout->setContentsMargins(0, 0, 0, 0);
    jumpLayout->setSpacing(6);
    jumpLayout->addWidget(new QLabel(QStringLiteral("跳至"), jumpBox_));
    jumpEdit_ = new QLineEdit(jumpBox_);
    jumpEdit_->setObjectName(QStringLiteral("pagerJump"));
    jumpEdit_->setFixedWidth(48);
    jumpEdit_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    jumpEdit_->setAlignment(Qt::AlignCenter);
    jumpEdit_->setValidator(new QIntValidator(1, 1000000000, jumpEdit_));
    connect(jumpEdit_, &QLineEdit::returnPressed, this, [this] {
        setPage(jumpEdit_->text().toInt());
        jumpEdit_->clear();
    });
    jumpLayout->addWidget(jumpEdit_);
    jumpLayout->addWidget(new QLabel(QStringLiteral("页"), jumpBox_));
    layout->addWidget(jumpBox_);

    setPageSizes(standardPageSizes());
    connect(&Theme::instance(), &Theme::changed, this, &Pager::restyle);
    restyle();
}

int Pager::pageCount() const {
    return std::max(1, (total_ + pageSize_ - 1) / pageSize_);
}

void Pager::setTotal(int total) {
    total_ = std::max(total, 0);
    totalLabel_->setText(QStringLiteral("共 %1 条").arg(total_));
    setState(clamps_ ? std::min(page_, pageCount()) : page_, pageSize_);
    rebuild();
}

void Pager::setPage(int page) {
    setState(std::clamp(page, 1, clamps_ ? pageCount() : std::max(page_, pageCount())), pageSize_);
}

void Pager::setPageSize(int pageSize) {
    setState(1, std::max(pageSize, 1));
}

void Pager::setPageSizes(const QList<int>& sizes) {
    sizeChooser_->clear();
    for (int size : sizes) {
        sizeChooser_->addItem(QStringLiteral("%1 条/页").arg(size), size);
    }
    sizeChooser_->setVisible(!sizes.isEmpty());
    sizeChooser_->setCurrentIndex(sizeChooser_->findData(pageSize_));
}

void Pager::setClampsToLastPage(bool clamps) {
    clamps_ = clamps;
}

void Pager::setTotalVisible(bool visible) {
    totalLabel_->setVisible(visible);
}

void Pager::setState(int page, int pageSize) {
    const bool moved = page != page_ || pageSize != pageSize_;
    page_ = page;
    pageSize_ = pageSize;
    sizeChooser_->setCurrentIndex(sizeChooser_->findData(pageSize_));
    rebuild();
    if (moved) {
        Q_EMIT changed(page_, pageSize_);
    }
}

QToolButton* Pager::pageButton(const QString& text, const QString& name) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(text);
    button->setMinimumSize(buttonSize, buttonSize);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    return button;
}

void Pager::rebuild() {
    const int count = pageCount();
    // Up to nine pages all show; beyond, the first, the last, two either side of the current
    // one, and "•••" buttons that jump five pages.
    QList<int> shown;
    if (count <= 9) {
        for (int p = 1; p <= count; ++p) {
            shown.append(p);
        }
    } else {
        const int current = std::min(page_, count);
        int from = std::max(2, current - 2);
        int to = std::min(count - 1, current + 2);
        if (current <= 4) {
            to = 5;
        }
        if (current >= count - 3) {
            from = count - 4;
        }
        shown.append(1);
        if (from > 2) {
            shown.append(jumpBackTarget);
        }
        for (int p = from; p <= to; ++p) {
            shown.append(p);
        }
        if (to < count - 1) {
            shown.append(jumpForwardTarget);
        }
        shown.append(count);
    }
    // The buttons are reused rather than recreated: a click on one of them lands here.
    while (pageButtons_.size() < shown.size()) {
        QToolButton* button = pageButton({}, {});
        connect(button, &QToolButton::clicked, this, [this, button] {
            const int target = button->property("pagerTarget").toInt();
            setPage(target == jumpBackTarget      ? page_ - jumpStep
                    : target == jumpForwardTarget ? page_ + jumpStep
                                                  : target);
        });
        pagesLayout_->addWidget(button);
        pageButtons_.append(button);
    }
    for (qsizetype i = 0; i < pageButtons_.size(); ++i) {
        QToolButton* button = pageButtons_[i];
        button->setVisible(i < shown.size());
        if (i >= shown.size()) {
            button->setObjectName({});
            continue;
        }
        const int target = shown[i];
        button->setProperty("pagerTarget", target);
        const bool jump = target == jumpBackTarget || target == jumpForwardTarget;
        button->setCheckable(!jump);
        button->setChecked(!jump && target == page_);
        button->setText(jump ? QStringLiteral("•••") : QString::number(target));
        button->setObjectName(target == jumpBackTarget      ? QStringLiteral("pagerJumpBack")
                              : target == jumpForwardTarget ? QStringLiteral("pagerJumpForward")
                                                            : QStringLiteral("pagerPage%1").arg(target));
        button->setToolTip(target == jumpBackTarget      ? QStringLiteral("向前 5 页")
                           : target == jumpForwardTarget ? QStringLiteral("向后 5 页")
                                                         : QString());
    }
    prev_->setEnabled(page_ > 1);
    next_->setEnabled(page_ < count);
}

void Pager::restyle() {
    const Palette& p = Theme::instance().palette();
    prev_->setIcon(themedIcon(QStringLiteral("chevron-left"), p.text));
    next_->setIcon(themedIcon(QStringLiteral("chevron-right"), p.text));
    setStyleSheet(QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 4px; color: %1;"
                                 " padding: 0 6px; background: transparent; }"
                                 "QToolButton:hover { background: %2; }"
                                 "QToolButton:checked { border-color: %3; color: %3; }"
                                 "QToolButton:disabled { color: %4; }"
                                 "QLabel { color: %1; }")
                      .arg(p.text.name(), p.surfaceAlt.name(), p.primary.name(), p.textSecondary.name()));
}

}  // namespace varnel::frontend
