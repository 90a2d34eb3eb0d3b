#include "frontend/helpers/ProtectedConnection.h"

#include "frontend/shell/EventBus.h"

namespace varnel::frontend {

bool currentConnectionProtected(const EventBus* bus) {
    return bus != nullptr && bus->lastSelectedNode() && bus->lastSelectedNode()->readOnly;
}

QString protectedActionTip() {
    return QStringLiteral("只读连接：此操作会修改集群，已禁用");
}

}  // namespace varnel::frontend
