#include "frontend/views/connections/ConnectionList.h"

#include <algorithm>

#include "backend/types/ConnectIds.h"

namespace varnel::frontend {

std::vector<Connect> listedConnections(const nlohmann::json& settings) {
    std::vector<Connect> listed;
    if (!settings.is_object()) {
        return listed;
    }
    const auto connects = settings.find("connects");
    if (connects == settings.end() || !connects->is_array()) {
        return listed;
    }
    for (const auto& element : *connects) {
        try {
            Connect connect = element.get<Connect>();
            if (!connect.name.empty()) {
                listed.push_back(std::move(connect));
            }
        } catch (const std::exception&) {
            // A record that is not a connection cannot be shown or selected.
        }
    }
    return listed;
}

std::int64_t nextConnectionId(const std::vector<Connect>& listed) {
    std::set<std::int64_t> ids;
    for (const auto& connect : listed) {
        ids.insert(connect.id);
    }
    return unusedConnectId(ids);
}

std::vector<Connect> withSaved(std::vector<Connect> listed, Connect form, bool editing) {
    if (editing) {
        const auto it =
            std::find_if(listed.begin(), listed.end(), [&](const Connect& c) { return c.id == form.id; });
        if (it != listed.end()) {
            *it = std::move(form);
        }
        return listed;
    }
    form.id = nextConnectionId(listed);
    listed.push_back(std::move(form));
    return listed;
}

std::vector<Connect> withoutId(std::vector<Connect> listed, std::int64_t id) {
    std::erase_if(listed, [id](const Connect& c) { return c.id == id; });
    return listed;
}

}  // namespace varnel::frontend
