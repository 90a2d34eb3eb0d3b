#pragma once

#include <memory>

#include "backend/common/AppContext.h"

namespace varnel {

// Lifecycle hooks of the window.
class App {
public:
    void Start(std::shared_ptr<const AppContext> context);
    // The user interface has loaded: background work may start now.
    void domReady();
    // Closing is never prevented.
    bool beforeClose();
    void shutdown();

private:
    std::shared_ptr<const AppContext> ctx_;
};

}  // namespace varnel
