#include "frontend/views/indexes/FormField.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "frontend/shell/Theme.h"

namespace varnel::frontend {

FormField::FormField(const QString& label, QWidget* field, Rule rule, const QString& message, QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(label, this)),
      field_(field),
      message_(new QLabel(message, this)),
      rule_(std::move(rule)) {
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    message_->setVisible(false);
    field_->setParent(this);
    field_->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label_);
    layout->addWidget(field_);
    layout->addWidget(message_);
    restyle();
    connect(&Theme::instance(), &Theme::changed, this, &FormField::restyle);
}

bool FormField::validate() {
    const bool ok = !rule_ || rule_();
    message_->setVisible(!ok);
    return ok;
}

void FormField::clearMessage() {
    message_->setVisible(false);
}

void FormField::edited() {
    if (message_->isVisible()) {
        validate();
    }
}

bool FormField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::FocusOut) {
        validate();
    }
    return QWidget::eventFilter(watched, event);
}

void FormField::restyle() {
    const Palette& p = Theme::instance().palette();
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    message_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(p.error.name()));
    // isVisibleTo: the drawer itself may be hidden while the form is checked.
    field_->setStyleSheet(
        message_->isVisibleTo(this)
            ? QStringLiteral("%1 { border-color: %2; }")
                  .arg(QString::fromLatin1(field_->metaObject()->className()), p.error.name())
            : QString());
}

}  // namespace varnel::frontend
