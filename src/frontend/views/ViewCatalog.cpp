#include "frontend/views/ViewCatalog.h"

namespace varnel::frontend {

ViewFactories viewCatalog() {
    ViewFactories views;
    // Each built view adds one entry here: its menu key and a factory that creates it.
    return views;
}

}  // namespace varnel::frontend
