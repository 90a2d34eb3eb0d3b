#include "frontend/views/ViewCatalog.h"

namespace varnel::frontend {

// Each built view adds one line below (its menu key and a factory), and nothing else here.
ViewFactories viewCatalog() {
    ViewFactories views;
    return views;
}

}  // namespace varnel::frontend
