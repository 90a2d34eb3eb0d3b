#include "frontend/views/ViewCatalog.h"

#include "frontend/views/connections/Conn.h"
#include "frontend/views/health/Health.h"
#include "frontend/views/metrics/Core.h"
#include "frontend/views/nodes/Nodes.h"

namespace varnel::frontend {

// Each built view adds one line below (its menu key and a factory), and nothing else here.
ViewFactories viewCatalog() {
    ViewFactories views;
    views[QStringLiteral("集群")] = [](const ViewContext& c, QWidget* parent) { return new Conn(c, parent); };
    views[QStringLiteral("节点")] = [](const ViewContext& c, QWidget* parent) { return new Nodes(c, parent); };
    views[QStringLiteral("健康")] = [](const ViewContext& c, QWidget* parent) { return new Health(c, parent); };
    views[QStringLiteral("指标")] = [](const ViewContext& c, QWidget* parent) { return new Core(c, parent); };
    return views;
}

}  // namespace varnel::frontend
