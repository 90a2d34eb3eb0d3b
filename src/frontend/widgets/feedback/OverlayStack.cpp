#include "frontend/widgets/feedback/OverlayStack.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace varnel::frontend {

namespace {

constexpr int kMargin = 16;
constexpr int kSpacing = 10;

QString stackName(OverlayStack::Placement placement) {
    return placement == OverlayStack::Placement::TopCenter ? QStringLiteral("toastStack")
                                                           : QStringLiteral("notificationStack");
}

}  // namespace

OverlayStack* OverlayStack::of(QWidget* window, Placement placement) {
    const QString name = stackName(placement);
    if (auto* existing = window->findChild<OverlayStack*>(name, Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new OverlayStack(window, placement);
}

OverlayStack::OverlayStack(QWidget* window, Placement placement)
    : QObject(window), window_(window), placement_(placement) {
    setObjectName(stackName(placement));
    window_->installEventFilter(this);
}

void OverlayStack::add(QWidget* card) {
    card->setParent(window_);
    cards_.append(card);
    card->installEventFilter(this);
    connect(card, &QObject::destroyed, this, [this] {
        cards_.removeAll(nullptr);
        // The destroyed card is still in the list as a dangling QPointer until it clears.
        QTimer::singleShot(0, this, &OverlayStack::relayout);
    });
    card->show();
    relayout();
}

QList<QWidget*> OverlayStack::cards() const {
    QList<QWidget*> out;
    for (const auto& card : cards_) {
        if (card) {
            out.append(card);
        }
    }
    return out;
}

bool OverlayStack::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if ((watched == window_ && type == QEvent::Resize) ||
        (watched != window_ && type == QEvent::LayoutRequest)) {
        relayout();
    }
    return QObject::eventFilter(watched, event);
}

void OverlayStack::relayout() {
    const QList<QWidget*> live = cards();
    const int available = std::max(window_->width() - 2 * kMargin, 120);
    if (placement_ == Placement::TopCenter) {
        int y = kMargin;
        for (QWidget* card : live) {
            const int width = std::min(card->sizeHint().width(), std::min(card->maximumWidth(), available));
            const int height =
                card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
            card->setGeometry((window_->width() - width) / 2, y, width, height);
            card->raise();
            y += height + kSpacing;
        }
        return;
    }
    // Bottom right: the newest card lowest, older ones pushed upwards.
    int bottom = window_->height() - kMargin;
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        QWidget* card = *it;
        const int width = std::min(card->maximumWidth(), available);
        const int height =
            card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
        card->setGeometry(window_->width() - kMargin - width, bottom - height, width, height);
        card->raise();
        bottom -= height + kSpacing;
    }
}

}  // namespace varnel::frontend
