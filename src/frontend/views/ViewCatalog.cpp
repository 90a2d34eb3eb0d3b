#include "frontend/views/ViewCatalog.h"

#include "frontend/views/about/About.h"
#include "frontend/views/about/Snapshot.h"
#include "frontend/views/connections/Conn.h"
#include "frontend/views/health/Health.h"
#include "frontend/views/indexes/IndexView.h"
#include "frontend/views/metrics/Core.h"
#include "frontend/views/nodes/Nodes.h"
#include "frontend/views/rest/RestView.h"
#include "frontend/views/settings/Settings.h"
#include "frontend/views/shards/ShardMap.h"
#include "frontend/views/tasks/Task.h"

namespace varnel::frontend {

// Each built view adds one line below (its menu key and a factory), and nothing else here.
ViewFactories viewCatalog() {
    ViewFactories views;
    // One line per view reads best as a table; the formatter counts the menu keys' bytes, not their width.
    // clang-format off
    views[QStringLiteral("REST")] = [](const ViewContext& c, QWidget* parent) { return new RestView(c, parent); };
    views[QStringLiteral("集群")] = [](const ViewContext& c, QWidget* parent) { return new Conn(c, parent); };
    views[QStringLiteral("节点")] = [](const ViewContext& c, QWidget* parent) { return new Nodes(c, parent); };
    views[QStringLiteral("健康")] = [](const ViewContext& c, QWidget* parent) { return new Health(c, parent); };
    views[QStringLiteral("分片")] = [](const ViewContext& c, QWidget* parent) { return new ShardMap(c, parent); };
    views[QStringLiteral("指标")] = [](const ViewContext& c, QWidget* parent) { return new Core(c, parent); };
    views[QStringLiteral("Task")] = [](const ViewContext& c, QWidget* parent) { return new Task(c, parent); };
    views[QStringLiteral("快照")] = [](const ViewContext& c, QWidget* parent) { return new Snapshot(c, parent); };
    views[QStringLiteral("设置")] = [](const ViewContext& c, QWidget* parent) { return new Settings(c, parent); };
    views[QStringLiteral("about")] = [](const ViewContext& c, QWidget* parent) { return new About(c, parent); };
    views[QStringLiteral("索引")] = [](const ViewContext& c, QWidget* parent) { return new IndexView(c, parent); };
    // clang-format on
    return views;
}

}  // namespace varnel::frontend
