#include "backend/config/YamlCodec.h"

#include <yaml-cpp/yaml.h>

#include <exception>
#include <optional>

#include "backend/config/YamlWriter.h"

namespace varnel::yamlcodec {
namespace {

// A wrong-typed or null value leaves the member as it was.
template <class T>
void take(const YAML::Node& map, const char* key, T& out) {
    const YAML::Node value = map[key];
    if (!value.IsDefined() || value.IsNull() || !value.IsScalar()) {
        return;
    }
    T decoded{};
    if (YAML::convert<T>::decode(value, decoded)) {
        out = decoded;
    }
}

void take(const YAML::Node& map, const char* key, std::string& out) {
    const YAML::Node value = map[key];
    if (value.IsDefined() && value.IsScalar()) {
        out = value.Scalar();
    }
}

std::optional<YAML::Node> parse(std::string_view text) {
    try {
        return YAML::Load(std::string(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

Config readConfig(std::string_view text, const Config& defaults) {
    Config config = defaults;
    auto root = parse(text);
    if (!root || !root->IsMap()) {
        return config;
    }
    try {
        take(*root, "width", config.width);
        take(*root, "height", config.height);
        take(*root, "language", config.language);
        take(*root, "theme", config.theme);
        const YAML::Node connects = (*root)["connects"];
        if (connects.IsDefined() && connects.IsNull()) {
            config.connects.clear();
        } else if (connects.IsSequence()) {
            config.connects.clear();
            for (const auto& element : connects) {
                if (!element.IsMap()) {
                    continue;  // not a connection: left out
                }
                Connect connect;
                take(element, "id", connect.id);
                take(element, "name", connect.name);
                take(element, "host", connect.host);
                take(element, "username", connect.username);
                take(element, "password", connect.password);
                take(element, "usessl", connect.useSSL);
                take(element, "skipsslverify", connect.skipSSLVerify);
                take(element, "cacert", connect.caCert);
                config.connects.push_back(std::move(connect));
            }
        }
    } catch (const std::exception&) {
        return defaults;
    }
    return config;
}

std::string writeConfig(const Config& config) {
    std::string out;
    yaml::appendEntry(out, 0, "width", static_cast<long long>(config.width));
    yaml::appendEntry(out, 0, "height", static_cast<long long>(config.height));
    yaml::appendEntry(out, 0, "language", config.language);
    yaml::appendEntry(out, 0, "theme", config.theme);
    if (config.connects.empty()) {
        out += "connects: []\n";
        return out;
    }
    out += "connects:\n";
    for (const auto& connect : config.connects) {
        // "    - " puts the mapping's keys at column 6.
        std::string item;
        yaml::appendEntry(item, 6, "id", static_cast<long long>(connect.id));
        yaml::appendEntry(item, 6, "name", connect.name);
        yaml::appendEntry(item, 6, "host", connect.host);
        yaml::appendEntry(item, 6, "username", connect.username);
        yaml::appendEntry(item, 6, "usessl", connect.useSSL);
        yaml::appendEntry(item, 6, "skipsslverify", connect.skipSSLVerify);
        yaml::appendEntry(item, 6, "cacert", connect.caCert);
        item.replace(0, 6, "    - ");
        out += item;
    }
    return out;
}

std::vector<History> readHistory(std::string_view text) {
    std::vector<History> entries;
    entries.reserve(200);
    auto root = parse(text);
    if (!root || !root->IsSequence()) {
        return entries;
    }
    try {
        for (const auto& element : *root) {
            if (!element.IsMap()) {
                continue;
            }
            History entry;
            take(element, "time", entry.time);
            take(element, "method", entry.method);
            take(element, "path", entry.path);
            take(element, "dsl", entry.dsl);
            entries.push_back(std::move(entry));
        }
    } catch (const std::exception&) {
        return {};
    }
    return entries;
}

std::string writeHistory(const std::vector<History>& entries) {
    if (entries.empty()) {
        return "[]\n";
    }
    std::string out;
    for (const auto& entry : entries) {
        std::string item;
        yaml::appendEntry(item, 2, "time", static_cast<long long>(entry.time));
        yaml::appendEntry(item, 2, "method", entry.method);
        yaml::appendEntry(item, 2, "path", entry.path);
        yaml::appendEntry(item, 2, "dsl", entry.dsl);
        item.replace(0, 2, "- ");
        out += item;
    }
    return out;
}

}  // namespace varnel::yamlcodec
