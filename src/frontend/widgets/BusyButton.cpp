#include "frontend/widgets/BusyButton.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

namespace {

constexpr int iconPixels = 16;

}  // namespace

BusyButton::BusyButton(const QString& text, const QString& iconName, QWidget* parent)
    : QPushButton(text, parent), iconName_(iconName) {
    spin_ = new QTimer(this);
    spin_->setInterval(40);
    connect(spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        restyle();
    });
    connect(&Theme::instance(), &Theme::changed, this, &BusyButton::restyle);
    restyle();
}

void BusyButton::setBusy(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    setProperty("busy", busy);
    if (busy) {
        spin_->start();
    } else {
        spin_->stop();
        angle_ = 0;
    }
    restyle();
}

void BusyButton::setPrimary(bool primary) {
    setProperty("primary", primary);
    style()->unpolish(this);
    style()->polish(this);
    restyle();
}

void BusyButton::setSecondary(bool secondary) {
    setProperty("secondary", secondary);
    style()->unpolish(this);
    style()->polish(this);
}

void BusyButton::setIconName(const QString& iconName) {
    iconName_ = iconName;
    restyle();
}

bool BusyButton::event(QEvent* event) {
    if (busy_) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Shortcut:
                event->accept();
                return true;
            default:
                break;
        }
    }
    return QPushButton::event(event);
}

void BusyButton::restyle() {
    const Palette& p = Theme::instance().palette();
    const QColor colour = property("primary").toBool() ? p.textOnPrimary : p.text;
    if (busy_) {
        const qreal ratio = devicePixelRatioF();
        const QPixmap loader = iconPixmap(QStringLiteral("loader-2"), colour, iconPixels, ratio);
        QPixmap turned(loader.size());
        turned.setDevicePixelRatio(ratio);
        turned.fill(Qt::transparent);
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(iconPixels / 2.0, iconPixels / 2.0);
        painter.rotate(angle_);
        painter.translate(-iconPixels / 2.0, -iconPixels / 2.0);
        painter.drawPixmap(0, 0, loader);
        painter.end();
        setIcon(QIcon(turned));
    } else if (!iconName_.isEmpty()) {
        setIcon(themedIcon(iconName_, colour));
    } else {
        setIcon(QIcon());
    }
    setIconSize(QSize(iconPixels, iconPixels));
}

}  // namespace varnel::frontend
