#include "frontend/shell/EventBus.h"

#include <algorithm>

namespace varnel::frontend {

void EventBus::subscribe(const QString& event, QObject* context, Handler handler) {
    if (!handler) {
        return;
    }
    auto& list = subscriptions_[event];
    // Views are never destroyed, but test fixtures and dialogs are: forget their handlers.
    std::erase_if(list, [](const Subscription& s) { return s.contextBound && s.context.isNull(); });
    list.push_back(Subscription{context, context != nullptr, std::move(handler)});
}

void EventBus::publish(const QString& event, const std::any& payload) {
    if (event == events::kSelectNode) {
        if (const auto* connect = std::any_cast<Connect>(&payload)) {
            lastSelectedNode_ = *connect;
        }
    }
    const auto it = subscriptions_.find(event);
    if (it == subscriptions_.end()) {
        return;
    }
    const std::vector<Subscription> round = it->second;
    for (const auto& subscription : round) {
        if (subscription.contextBound && subscription.context.isNull()) {
            continue;  // destroyed by an earlier handler of this round
        }
        subscription.handler(payload);
    }
}

int EventBus::handlerCount(const QString& event) const {
    const auto it = subscriptions_.find(event);
    if (it == subscriptions_.end()) {
        return 0;
    }
    return static_cast<int>(std::count_if(it->second.begin(), it->second.end(), [](const Subscription& s) {
        return !s.contextBound || !s.context.isNull();
    }));
}

void EventBus::onSelectNode(QObject* context, std::function<void(const Connect&)> handler) {
    subscribe(events::kSelectNode, context, [handler = std::move(handler)](const std::any& payload) {
        if (const auto* connect = std::any_cast<Connect>(&payload)) {
            handler(*connect);
        }
    });
}

void EventBus::onText(const QString& event, QObject* context, std::function<void(const QString&)> handler) {
    subscribe(event, context, [handler = std::move(handler)](const std::any& payload) {
        if (const auto* text = std::any_cast<QString>(&payload)) {
            handler(*text);
        }
    });
}

void EventBus::onUpdateTheme(QObject* context, std::function<void(const QString&)> handler) {
    onText(events::kUpdateTheme, context, std::move(handler));
}

void EventBus::onMenuSelect(QObject* context, std::function<void(const QString&)> handler) {
    onText(events::kMenuSelect, context, std::move(handler));
}

void EventBus::onChangeTitleType(QObject* context, std::function<void(const QString&)> handler) {
    onText(events::kChangeTitleType, context, std::move(handler));
}

void EventBus::publishSelectNode(const Connect& connect) {
    publish(events::kSelectNode, connect);
}

void EventBus::publishUpdateTheme(const QString& theme) {
    publish(events::kUpdateTheme, theme);
}

void EventBus::publishMenuSelect(const QString& key) {
    publish(events::kMenuSelect, key);
}

void EventBus::publishChangeTitleType(const QString& kind) {
    publish(events::kChangeTitleType, kind);
}

}  // namespace varnel::frontend
