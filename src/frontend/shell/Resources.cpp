#include "frontend/shell/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the generated initialiser in the enclosing namespace, which must
// be the global one.
static void initVarnelResources() {
    Q_INIT_RESOURCE(varnel);
}

namespace varnel::frontend {

void ensureResources() {
    static const bool done = [] {
        initVarnelResources();
        return true;
    }();
    (void)done;
}

}  // namespace varnel::frontend
