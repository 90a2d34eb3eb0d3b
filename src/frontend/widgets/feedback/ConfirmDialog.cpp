#include "frontend/widgets/feedback/ConfirmDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

ConfirmDialog::ConfirmDialog(const ConfirmOptions& options, QWidget* parent)
    : QDialog(parent),
      icon_(new QLabel(this)),
      title_(new QLabel(options.title, this)),
      content_(new QLabel(options.content, this)),
      positive_(new QPushButton(options.positiveText, this)),
      negative_(new QPushButton(options.negativeText, this)) {
    setObjectName(QStringLiteral("confirmDialog"));
    setWindowTitle(options.title);
    setModal(true);
    setMinimumWidth(420);
    icon_->setFixedSize(22, 22);
    title_->setObjectName(QStringLiteral("confirmTitle"));
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    content_->setObjectName(QStringLiteral("confirmContent"));
    content_->setTextFormat(Qt::PlainText);
    content_->setWordWrap(true);
    content_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    positive_->setObjectName(QStringLiteral("confirmPositive"));
    positive_->setProperty("primary", true);
    positive_->setDefault(true);
    negative_->setObjectName(QStringLiteral("confirmNegative"));
    negative_->setAutoDefault(false);

    auto* top = new QHBoxLayout();
    top->setSpacing(10);
    top->addWidget(icon_);
    top->addWidget(title_, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->setSpacing(8);
    buttons->addWidget(negative_);
    buttons->addWidget(positive_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    layout->addLayout(top);
    layout->addWidget(content_);
    layout->addLayout(buttons);

    connect(positive_, &QPushButton::clicked, this, &QDialog::accept);
    connect(negative_, &QPushButton::clicked, this, &QDialog::reject);
    restyle();
    connect(&Theme::instance(), &Theme::changed, this, &ConfirmDialog::restyle);
}

void ConfirmDialog::restyle() {
    const Palette& p = Theme::instance().palette();
    icon_->setPixmap(
        iconPixmap(QStringLiteral("alert-triangle"), p.warning, 22, devicePixelRatioF(), IconStyle::Filled));
    setStyleSheet(QStringLiteral("QDialog#confirmDialog { background: %1; }").arg(p.popover.name()));
}

void ConfirmDialog::setPending(bool pending) {
    pending_ = pending;
    positive_->setEnabled(!pending);
    negative_->setEnabled(!pending);
}

void ConfirmDialog::reject() {
    if (!pending_) {
        QDialog::reject();
    }
}

namespace {

// A dialog of its own for one question. Once answered, the keyboard focus goes back to the
// widget that had it when the question came (or else to the asking widget), before the answer
// runs: left alone, it would be nowhere until the next click, and keys such as Escape would
// reach nothing.
ConfirmDialog* openDialog(QWidget* anyWidget, const ConfirmOptions& options) {
    QWidget* window = anyWidget != nullptr ? anyWidget->window() : nullptr;
    auto* dialog = new ConfirmDialog(options, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* focused = QApplication::focusWidget();
    QPointer<QWidget> returnTo = focused != nullptr && focused->window() == window ? focused : anyWidget;
    QPointer<QWidget> asker = anyWidget;
    QObject::connect(dialog, &QDialog::finished, dialog, [returnTo, asker] {
        QWidget* target = returnTo && returnTo->isVisible() ? returnTo.data() : asker.data();
        if (target != nullptr && target->isVisible()) {
            target->activateWindow();
            target->setFocus(Qt::OtherFocusReason);
        }
    });
    return dialog;
}

}  // namespace

ConfirmDialog* askConfirmation(QWidget* anyWidget, const ConfirmOptions& options,
                               std::function<void()> onPositive, std::function<void()> onNegative) {
    ConfirmDialog* dialog = openDialog(anyWidget, options);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [onPositive = std::move(onPositive), onNegative = std::move(onNegative)](int result) {
                         if (result == QDialog::Accepted) {
                             if (onPositive) {
                                 onPositive();
                             }
                         } else if (onNegative) {
                             onNegative();
                         }
                     });
    dialog->open();
    return dialog;
}

ConfirmDialog* askConfirmationAndWait(QWidget* anyWidget, const ConfirmOptions& options,
                                      std::function<void(std::function<void()> done)> onPositive,
                                      std::function<void()> onNegative) {
    ConfirmDialog* dialog = openDialog(anyWidget, options);
    QObject::disconnect(dialog->positiveButton(), &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(dialog->positiveButton(), &QPushButton::clicked, dialog,
                     [dialog, onPositive = std::move(onPositive)] {
                         if (dialog->isPending()) {
                             return;
                         }
                         dialog->setPending(true);
                         QPointer<ConfirmDialog> alive(dialog);
                         auto done = [alive] {
                             if (alive) {
                                 alive->setPending(false);
                                 alive->accept();
                             }
                         };
                         if (onPositive) {
                             onPositive(done);
                         } else {
                             done();
                         }
                     });
    QObject::connect(dialog, &QDialog::finished, dialog, [onNegative = std::move(onNegative)](int result) {
        if (result != QDialog::Accepted && onNegative) {
            onNegative();
        }
    });
    dialog->open();
    return dialog;
}

}  // namespace varnel::frontend
