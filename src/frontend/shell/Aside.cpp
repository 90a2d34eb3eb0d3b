#include "frontend/shell/Aside.h"

#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "frontend/shell/EventBus.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

namespace {

constexpr int kIconSize = 20;
constexpr int kEntrySize = 42;

QString rgba(const QColor& c, int alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

}  // namespace

Aside::Aside(QList<MenuEntry> entries, EventBus& bus, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)), bus_(bus) {
    setObjectName(QStringLiteral("aside"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(4);
    for (int i = 0; i < entries_.size(); ++i) {
        const MenuEntry& entry = entries_[i];
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("menuItem%1").arg(i));
        button->setProperty("menuKey", entry.key);
        button->setToolTip(entry.label);
        button->setAccessibleName(entry.label);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFixedSize(kEntrySize, kEntrySize);
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, [this, key = entry.key] {
            // The shell decides what is current; until it does, the old entry stays lit.
            setCurrentKey(currentKey_);
            bus_.publishMenuSelect(key);
        });
        layout->addWidget(button, 0, Qt::AlignHCenter);
        buttons_.append(button);
    }
    layout->addStretch(1);
    restyle();
    connect(&Theme::instance(), &Theme::changed, this, &Aside::restyle);
}

QString Aside::currentKey() const {
    return currentKey_;
}

void Aside::setCurrentKey(const QString& key) {
    currentKey_ = key;
    for (int i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setChecked(entries_[i].key == key);
    }
    restyle();
}

QToolButton* Aside::button(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void Aside::restyle() {
    const Palette& p = Theme::instance().palette();
    setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; background: transparent; }"
                                 "QToolButton:hover { background: %1; }"
                                 "QToolButton:checked { background: %2; }")
                      .arg(rgba(p.text, 16), rgba(p.primary, 30)));
    for (int i = 0; i < buttons_.size(); ++i) {
        const QColor colour = buttons_[i]->isChecked() ? p.primary : p.text;
        buttons_[i]->setIcon(themedIcon(entries_[i].icon, colour));
    }
}

void Aside::mousePressEvent(QMouseEvent* event) {
    if (!drag_.press(this, event)) {
        QWidget::mousePressEvent(event);
    }
}

void Aside::mouseMoveEvent(QMouseEvent* event) {
    drag_.move(this, event);
}

void Aside::mouseReleaseEvent(QMouseEvent*) {
    drag_.release();
}

}  // namespace varnel::frontend
