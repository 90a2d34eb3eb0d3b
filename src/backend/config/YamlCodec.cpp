#include "backend/config/YamlCodec.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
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

std::string atLine(std::size_t zeroBasedLine, const std::string& reason) {
    return "第 " + std::to_string(zeroBasedLine + 1) + " 行：" + reason;
}

std::size_t lineOf(std::string_view text, std::size_t offset) {
    return static_cast<std::size_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The YAML reader takes a NUL as the end of the text and passes invalid UTF-8 through.
std::string checkCharacters(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0) {
            return atLine(lineOf(text, i), "含有 NUL 字节");
        }
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (!valid) {
            return atLine(lineOf(text, i), "不是 UTF-8 文本");
        }
        i += length;
    }
    return {};
}

// The YAML reader ends a quoted scalar left open at the end of the text without complaint.
bool quoteClosed(std::string_view text, std::size_t start) {
    const char quote = text[start];
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        if (quote == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                ++i;
            } else {
                return true;
            }
        }
    }
    return false;
}

constexpr int kMaxDepth = 200;

// Counts nodes as decoding would meet them, aliases expanded, so that a small text of
// aliases cannot turn into millions of entries.
std::string checkNodes(const YAML::Node& node, std::string_view text, std::size_t& budget, int depth) {
    if (budget == 0) {
        return atLine(node.Mark().line, "别名展开后的节点过多");
    }
    --budget;
    if (depth > kMaxDepth) {
        return atLine(node.Mark().line, "嵌套过深");
    }
    if (node.IsScalar()) {
        const auto pos = static_cast<std::size_t>(node.Mark().pos);
        if (node.Tag() == "!" && pos < text.size() && (text[pos] == '"' || text[pos] == '\'') &&
            !quoteClosed(text, pos)) {
            return atLine(node.Mark().line, "引号未闭合");
        }
    } else if (node.IsSequence()) {
        for (const auto& element : node) {
            if (auto error = checkNodes(element, text, budget, depth + 1); !error.empty()) {
                return error;
            }
        }
    } else if (node.IsMap()) {
        for (const auto& entry : node) {
            if (auto error = checkNodes(entry.first, text, budget, depth + 1); !error.empty()) {
                return error;
            }
            if (auto error = checkNodes(entry.second, text, budget, depth + 1); !error.empty()) {
                return error;
            }
        }
    }
    return {};
}

std::optional<YAML::Node> parse(std::string_view text, std::string& error) {
    error = checkCharacters(text);
    if (!error.empty()) {
        return std::nullopt;
    }
    try {
        YAML::Node root = YAML::Load(std::string(text));
        // Without aliases a node takes at least a byte or two of text.
        std::size_t budget = 2 * text.size() + 1024;
        error = checkNodes(root, text, budget, 0);
        if (!error.empty()) {
            return std::nullopt;
        }
        return root;
    } catch (const YAML::Exception& e) {
        error = atLine(static_cast<std::size_t>(std::max(e.mark.line, 0)), e.msg);
    } catch (const std::exception& e) {
        error = e.what();
    }
    return std::nullopt;
}

}  // namespace

Config readConfig(std::string_view text, const Config& defaults) {
    std::string ignored;
    return readConfig(text, defaults, ignored);
}

Config readConfig(std::string_view text, const Config& defaults, std::string& error) {
    Config config = defaults;
    auto root = parse(text, error);
    if (!root || root->IsNull()) {
        return config;
    }
    if (!root->IsMap()) {
        error = atLine(static_cast<std::size_t>(std::max(root->Mark().line, 0)), "设置不是一个映射");
        return config;
    }
    try {
        take(*root, "width", config.width);
        take(*root, "height", config.height);
        take(*root, "language", config.language);
        take(*root, "theme", config.theme);
        const YAML::Node connects = (*root)["connects"];
        if (connects.IsDefined() && !connects.IsNull() && !connects.IsSequence()) {
            error = atLine(static_cast<std::size_t>(std::max(connects.Mark().line, 0)), "connects 不是列表");
            return defaults;
        }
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
                take(element, "authtype", connect.authType);
                take(element, "clientcert", connect.clientCert);
                take(element, "cafingerprint", connect.caFingerprint);
                take(element, "readonly", connect.readOnly);
                take(element, "color", connect.color);
                config.connects.push_back(std::move(connect));
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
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
        // Written only when set, so a file of an earlier release reads back as it was.
        const auto optional = [&item](const char* key, const std::string& value) {
            if (!value.empty()) {
                yaml::appendEntry(item, 6, key, value);
            }
        };
        optional("authtype", connect.authType);
        optional("clientcert", connect.clientCert);
        optional("cafingerprint", connect.caFingerprint);
        if (connect.readOnly) {
            yaml::appendEntry(item, 6, "readonly", true);
        }
        optional("color", connect.color);
        item.replace(0, 6, "    - ");
        out += item;
    }
    return out;
}

std::vector<History> readHistory(std::string_view text) {
    std::string ignored;
    return readHistory(text, ignored);
}

std::vector<History> readHistory(std::string_view text, std::string& error) {
    std::vector<History> entries;
    entries.reserve(200);
    auto root = parse(text, error);
    if (!root || root->IsNull()) {
        return entries;
    }
    if (!root->IsSequence()) {
        error = atLine(static_cast<std::size_t>(std::max(root->Mark().line, 0)), "历史记录不是一个列表");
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
    } catch (const std::exception& e) {
        error = e.what();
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
