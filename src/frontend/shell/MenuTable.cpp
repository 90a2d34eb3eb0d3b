#include "frontend/shell/MenuTable.h"

namespace varnel::frontend {

const QList<MenuEntry>& menuTable() {
    static const QList<MenuEntry> table = {
        {QStringLiteral("集群"), QStringLiteral("集群"), QStringLiteral("hexagons")},
        {QStringLiteral("节点"), QStringLiteral("节点"), QStringLiteral("arrows-maximize")},
        {QStringLiteral("索引"), QStringLiteral("索引"), QStringLiteral("books")},
        {QStringLiteral("REST"), QStringLiteral("REST"), QStringLiteral("plug-connected")},
        {QStringLiteral("Task"), QStringLiteral("Task"), QStringLiteral("circle-check")},
        {QStringLiteral("健康"), QStringLiteral("健康"), QStringLiteral("heart")},
        {QStringLiteral("分片"), QStringLiteral("分片"), QStringLiteral("layout-grid")},
        {QStringLiteral("指标"), QStringLiteral("指标"), QStringLiteral("chart-bar")},
        {QStringLiteral("快照"), QStringLiteral("快照"), QStringLiteral("camera-plus")},
        {QStringLiteral("设置"), QStringLiteral("设置"), QStringLiteral("settings-spark")},
        // The last key is not its label.
        {QStringLiteral("关于"), QStringLiteral("about"), QStringLiteral("info-circle")},
    };
    return table;
}

int menuIndexOf(const QString& key) {
    const auto& table = menuTable();
    for (int i = 0; i < table.size(); ++i) {
        if (table[i].key == key) {
            return i;
        }
    }
    return -1;
}

}  // namespace varnel::frontend
