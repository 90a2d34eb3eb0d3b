#pragma once

#include <QLatin1String>
#include <QObject>
#include <QPointer>
#include <QString>
#include <any>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "backend/types/Config.h"

namespace varnel::frontend {

namespace events {
inline constexpr QLatin1String kSelectNode{"selectNode"};            // payload: Connect
inline constexpr QLatin1String kUpdateTheme{"update_theme"};         // payload: QString "light" / "dark"
inline constexpr QLatin1String kMenuSelect{"menu_select"};           // payload: QString menu key
inline constexpr QLatin1String kChangeTitleType{"changeTitleType"};  // payload: QString tag kind
}  // namespace events

// The one publish-and-subscribe channel through which views talk to each other. Publishing
// calls, at once and in registration order, every handler registered for the event when
// publishing started: a handler added during publishing waits for the next round.
class EventBus {
public:
    using Handler = std::function<void(const std::any& payload)>;

    // The handler stays registered while `context` lives (views live for the whole run); a
    // null context keeps it for the life of the bus.
    void subscribe(const QString& event, QObject* context, Handler handler);
    void publish(const QString& event, const std::any& payload = {});
    int handlerCount(const QString& event) const;

    // The four events of the interface, with their payload types. A payload of another type
    // reaches the generic handlers only.
    void onSelectNode(QObject* context, std::function<void(const Connect&)> handler);
    void onUpdateTheme(QObject* context, std::function<void(const QString&)> handler);
    void onMenuSelect(QObject* context, std::function<void(const QString&)> handler);
    void onChangeTitleType(QObject* context, std::function<void(const QString&)> handler);

    void publishSelectNode(const Connect& connect);
    void publishUpdateTheme(const QString& theme);
    void publishMenuSelect(const QString& key);
    void publishChangeTitleType(const QString& kind);

    // The payload of the latest selectNode, for views created after it was published (they
    // receive no event, yet may need the current connection's address).
    const std::optional<Connect>& lastSelectedNode() const { return lastSelectedNode_; }

private:
    struct Subscription {
        QPointer<QObject> context;
        bool contextBound = false;
        Handler handler;
    };

    void onText(const QString& event, QObject* context, std::function<void(const QString&)> handler);

    std::map<QString, std::vector<Subscription>> subscriptions_;
    std::optional<Connect> lastSelectedNode_;
};

}  // namespace varnel::frontend
