#include "backend/bridge/Registry.h"

#include <exception>

namespace varnel::bridge {

nlohmann::json Reply::resultValue() const {
    return resultText.empty() ? result : nlohmann::json::parse(resultText);
}

nlohmann::json Reply::toJson() const {
    if (error) {
        return nlohmann::json{{"error", *error}};
    }
    return nlohmann::json{{"result", resultValue()}};
}

std::string Registry::key(std::string_view group, std::string_view service, std::string_view operation) {
    std::string k;
    k.append(group).append(".").append(service).append(".").append(operation);
    return k;
}

void Registry::add(std::string group, std::string service, std::string operation, std::size_t arity,
                   Handler handler) {
    auto k = key(group, service, operation);
    entries_[k] =
        Entry{{std::move(group), std::move(service), std::move(operation), arity}, std::move(handler)};
}

Reply Registry::call(std::string_view group, std::string_view service, std::string_view operation,
                     const nlohmann::json& args) const noexcept {
    Reply reply;
    try {
        auto k = key(group, service, operation);
        auto it = entries_.find(k);
        if (it == entries_.end()) {
            reply.error = "unknown operation " + k;
            return reply;
        }
        const nlohmann::json& list = args.is_null() ? nlohmann::json::array() : args;
        if (!list.is_array()) {
            reply.error = k + ": arguments must be a JSON array";
            return reply;
        }
        if (list.size() != it->second.name.arity) {
            reply.error = k + ": received " + std::to_string(list.size()) + " arguments, expected " +
                          std::to_string(it->second.name.arity);
            return reply;
        }
        try {
            return it->second.handler(list);
        } catch (const std::invalid_argument& e) {
            reply.error = k + ": " + e.what();
        } catch (const nlohmann::json::exception& e) {
            reply.error = k + ": " + e.what();
        }
    } catch (const std::exception& e) {
        reply.error = std::string("internal error: ") + e.what();
    } catch (...) {
        reply.error = "internal error";
    }
    reply.result = nullptr;
    reply.resultText.clear();
    return reply;
}

std::vector<OperationName> Registry::operations() const {
    std::vector<OperationName> names;
    names.reserve(entries_.size());
    for (const auto& [k, entry] : entries_) {
        names.push_back(entry.name);
    }
    return names;
}

}  // namespace varnel::bridge
