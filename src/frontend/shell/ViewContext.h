#pragma once

#include <QString>
#include <functional>
#include <map>

class QWidget;

namespace varnel::bridge {
class AsyncRunner;
}

namespace varnel::frontend {

class EventBus;
class WindowOperations;

// What every view is given at creation: the bridge to the services, the event bus and the
// window operations. All three outlive every view.
struct ViewContext {
    bridge::AsyncRunner* runner = nullptr;
    EventBus* bus = nullptr;
    WindowOperations* window = nullptr;
};

// Creates the view of one menu key, as a child of `parent`. Called once, the first time the
// entry is shown; the view then lives for the whole run.
using ViewFactory = std::function<QWidget*(const ViewContext& context, QWidget* parent)>;

// By menu key. A key without a factory shows an empty view with its heading.
using ViewFactories = std::map<QString, ViewFactory>;

}  // namespace varnel::frontend
