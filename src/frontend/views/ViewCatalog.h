#pragma once

#include "frontend/shell/ViewContext.h"

namespace varnel::frontend {

// The view behind each menu key. A view's author adds its factory here; a key left out
// shows an empty view with its heading.
ViewFactories viewCatalog();

}  // namespace varnel::frontend
