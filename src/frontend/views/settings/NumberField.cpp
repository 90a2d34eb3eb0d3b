#include "frontend/views/settings/NumberField.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <optional>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

namespace {

constexpr int kStepWidth = 20;

// Digits with an optional sign; nothing for anything else (or a number beyond 64 bits).
std::optional<qint64> wholeNumber(const QString& text) {
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

}  // namespace

NumberField::NumberField(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
    setRange(minimum, maximum);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setWrapping(false);
    setAccelerated(true);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    up_ = stepButton(QStringLiteral("stepUp"), 1);
    down_ = stepButton(QStringLiteral("stepDown"), -1);
    connect(this, &QSpinBox::valueChanged, this, &NumberField::updateStepButtons);
    connect(&Theme::instance(), &Theme::changed, this, &NumberField::restyle);
    restyle();
    updateStepButtons();
}

QToolButton* NumberField::stepButton(const QString& name, int steps) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(12, 12));
    connect(button, &QToolButton::clicked, this, [this, steps] { stepBy(steps); });
    return button;
}

void NumberField::updateStepButtons() {
    const StepEnabled enabled = stepEnabled();
    up_->setEnabled(enabled.testFlag(StepUpEnabled));
    down_->setEnabled(enabled.testFlag(StepDownEnabled));
}

void NumberField::restyle() {
    const Palette& p = Theme::instance().palette();
    setStyleSheet(QStringLiteral("QSpinBox { padding-right: %1px; }").arg(kStepWidth + 4));
    const QString buttonStyle = QStringLiteral(
                                    "QToolButton { border: none; background: transparent; padding: 0; }"
                                    "QToolButton:hover { background: %1; }")
                                    .arg(p.hover.name());
    up_->setStyleSheet(buttonStyle);
    down_->setStyleSheet(buttonStyle);
    up_->setIcon(themedIcon(QStringLiteral("chevron-up"), p.textSecondary));
    down_->setIcon(themedIcon(QStringLiteral("chevron-down"), p.textSecondary));
}

void NumberField::resizeEvent(QResizeEvent* event) {
    QSpinBox::resizeEvent(event);
    const int half = (height() - 2) / 2;
    up_->setGeometry(width() - kStepWidth - 1, 1, kStepWidth, half);
    down_->setGeometry(width() - kStepWidth - 1, 1 + half, kStepWidth, height() - 2 - half);
}

bool NumberField::hasValue() const {
    return !lineEdit()->text().trimmed().isEmpty();
}

void NumberField::setStoredValue(qint64 value) {
    setValue(static_cast<int>(std::clamp<qint64>(value, minimum(), maximum())));
}

QValidator::State NumberField::validate(QString& input, int&) const {
    const QString text = input.trimmed();
    if (text.isEmpty() || text == QStringLiteral("-") || text == QStringLiteral("+")) {
        return QValidator::Intermediate;
    }
    const auto number = wholeNumber(text);
    if (!number) {
        return QValidator::Invalid;
    }
    return *number >= minimum() && *number <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void NumberField::fixup(QString& input) const {
    if (const auto number = wholeNumber(input)) {
        input = QString::number(std::clamp<qint64>(*number, minimum(), maximum()));
    }
}

int NumberField::valueFromText(const QString& text) const {
    return static_cast<int>(std::clamp<qint64>(wholeNumber(text).value_or(value()), minimum(), maximum()));
}

void NumberField::focusOutEvent(QFocusEvent* event) {
    const bool wasEmpty = !hasValue();
    QSpinBox::focusOutEvent(event);
    keepEmptied(wasEmpty);
}

void NumberField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool wasEmpty = !hasValue();
    QSpinBox::keyPressEvent(event);
    if (enter) {
        keepEmptied(wasEmpty);
    }
}

void NumberField::keepEmptied(bool wasEmpty) {
    if (wasEmpty && hasValue()) {
        lineEdit()->clear();
    }
}

}  // namespace varnel::frontend
