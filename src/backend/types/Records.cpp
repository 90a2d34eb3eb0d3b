#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "backend/common/JsonText.h"
#include "backend/types/Config.h"
#include "backend/types/History.h"
#include "backend/types/JsonFields.h"
#include "backend/types/ResultResp.h"
#include "backend/types/Tag.h"

namespace varnel {
namespace jsonfields {
namespace {

[[noreturn]] void wrongType(const char* key, const nlohmann::json& value, const char* expected) {
    throw std::invalid_argument(std::string("cannot decode ") + value.type_name() + " into member \"" + key +
                                "\" of type " + expected);
}

}  // namespace

void read(const nlohmann::json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return;
    }
    if (!it->is_string()) {
        wrongType(key, *it, "string");
    }
    out = it->get<std::string>();
}

void read(const nlohmann::json& object, const char* key, std::int64_t& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return;
    }
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        out = it->get<std::int64_t>();
        return;
    }
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out = static_cast<std::int64_t>(value);
            return;
        }
    } else if (it->is_number_float()) {
        // Some callers send 1600.0 for an integer; take it when it is one.
        double value = it->get<double>();
        if (std::trunc(value) == value && value >= -9.2e18 && value <= 9.2e18) {
            out = static_cast<std::int64_t>(value);
            return;
        }
    }
    wrongType(key, *it, "int64");
}

void read(const nlohmann::json& object, const char* key, bool& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return;
    }
    if (!it->is_boolean()) {
        wrongType(key, *it, "bool");
    }
    out = it->get<bool>();
}

void requireObject(const nlohmann::json& value, const char* recordName) {
    if (!value.is_object() && !value.is_null()) {
        throw std::invalid_argument(std::string("cannot decode ") + value.type_name() + " into " +
                                    recordName);
    }
}

}  // namespace jsonfields

Config defaultConfig() {
    Config config;
    config.width = 1600;
    config.height = 870;
    config.language = "zh-CN";
    config.theme = "dark";
    return config;
}

void to_json(nlohmann::json& j, const Connect& c) {
    j = nlohmann::json{{"id", c.id},
                       {"name", c.name},
                       {"host", c.host},
                       {"username", c.username},
                       {"password", c.password},
                       {"useSSL", c.useSSL},
                       {"skipSSLVerify", c.skipSSLVerify},
                       {"caCert", c.caCert}};
    const auto optional = [&j](const char* key, const std::string& value) {
        if (!value.empty()) {
            j[key] = value;
        }
    };
    optional("authType", c.authType);
    optional("apiKey", c.apiKey);
    optional("token", c.token);
    optional("clientCert", c.clientCert);
    optional("clientKey", c.clientKey);
    optional("caFingerprint", c.caFingerprint);
    if (c.readOnly) {
        j["readOnly"] = true;
    }
    optional("color", c.color);
    if (c.secretUnavailable) {
        j["secretUnavailable"] = true;
    }
    if (c.idRenumbered) {
        j["idRenumbered"] = true;
    }
}

void from_json(const nlohmann::json& j, Connect& c) {
    jsonfields::requireObject(j, "Connect");
    if (j.is_null()) {
        return;
    }
    jsonfields::read(j, "id", c.id);
    jsonfields::read(j, "name", c.name);
    jsonfields::read(j, "host", c.host);
    jsonfields::read(j, "username", c.username);
    jsonfields::read(j, "password", c.password);
    jsonfields::read(j, "useSSL", c.useSSL);
    jsonfields::read(j, "skipSSLVerify", c.skipSSLVerify);
    jsonfields::read(j, "caCert", c.caCert);
    jsonfields::read(j, "authType", c.authType);
    jsonfields::read(j, "apiKey", c.apiKey);
    jsonfields::read(j, "token", c.token);
    jsonfields::read(j, "clientCert", c.clientCert);
    jsonfields::read(j, "clientKey", c.clientKey);
    jsonfields::read(j, "caFingerprint", c.caFingerprint);
    jsonfields::read(j, "readOnly", c.readOnly);
    jsonfields::read(j, "color", c.color);
    jsonfields::read(j, "secretUnavailable", c.secretUnavailable);
    jsonfields::read(j, "idRenumbered", c.idRenumbered);
}

void to_json(nlohmann::json& j, const Config& c) {
    j = nlohmann::json{{"width", c.width},
                       {"height", c.height},
                       {"language", c.language},
                       {"theme", c.theme},
                       {"connects", c.connects}};
}

void from_json(const nlohmann::json& j, Config& c) {
    jsonfields::requireObject(j, "Config");
    if (j.is_null()) {
        return;
    }
    jsonfields::read(j, "width", c.width);
    jsonfields::read(j, "height", c.height);
    jsonfields::read(j, "language", c.language);
    jsonfields::read(j, "theme", c.theme);
    if (auto it = j.find("connects"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) {
            throw std::invalid_argument(std::string("cannot decode ") + it->type_name() +
                                        " into member \"connects\" of type list");
        }
        c.connects.clear();
        for (const auto& element : *it) {
            c.connects.push_back(element.get<Connect>());
        }
    }
}

void to_json(nlohmann::json& j, const History& h) {
    j = nlohmann::json{{"timestamp", h.time}, {"method", h.method}, {"path", h.path}, {"dsl", h.dsl}};
}

void from_json(const nlohmann::json& j, History& h) {
    jsonfields::requireObject(j, "History");
    if (j.is_null()) {
        return;
    }
    jsonfields::read(j, "timestamp", h.time);
    jsonfields::read(j, "method", h.method);
    jsonfields::read(j, "path", h.path);
    jsonfields::read(j, "dsl", h.dsl);
}

void to_json(nlohmann::json& j, const Tag& t) {
    j = nlohmann::json{{"name", t.name}, {"tag_name", t.tagName}, {"body", t.body}};
}

void from_json(const nlohmann::json& j, Tag& t) {
    jsonfields::requireObject(j, "Tag");
    if (j.is_null()) {
        return;
    }
    jsonfields::read(j, "name", t.name);
    jsonfields::read(j, "tag_name", t.tagName);
    jsonfields::read(j, "body", t.body);
}

void to_json(nlohmann::json& j, const ResultResp& r) {
    j = nlohmann::json{{"result", r.result}, {"err", r.err}};
}

void from_json(const nlohmann::json& j, ResultResp& r) {
    jsonfields::requireObject(j, "ResultResp");
    if (j.is_null()) {
        return;
    }
    if (auto it = j.find("result"); it != j.end()) {
        r.result = *it;
    }
    jsonfields::read(j, "err", r.err);
}

nlohmann::json TextResultResp::value() const {
    return result.empty() ? nlohmann::json(nullptr) : nlohmann::json::parse(result);
}

std::string toJsonText(TextResultResp&& r) {
    const std::string head = R"({"err":)" + jsonText(nlohmann::json(r.err)) + R"(,"result":)";
    std::string text = std::move(r.result);
    if (text.empty()) {
        text = "null";
    }
    // Within the spare capacity the compact text was made with, this moves it instead of copying.
    text.insert(0, head);
    text += R"(,"status":)" + std::to_string(r.status) + '}';
    return text;
}

std::optional<TextResultParts> textResultParts(std::string_view text) {
    constexpr std::string_view head = R"({"err":")";
    constexpr std::string_view middle = R"(,"result":)";
    if (!text.starts_with(head) || !text.ends_with('}')) {
        return std::nullopt;
    }
    std::size_t close = head.size();
    while (close < text.size() && text[close] != '"') {
        close += text[close] == '\\' ? 2 : 1;
    }
    if (close >= text.size() || text.substr(close + 1, middle.size()) != middle) {
        return std::nullopt;
    }
    const nlohmann::json err =
        nlohmann::json::parse(text.substr(head.size() - 1, close + 2 - head.size()), nullptr, false);
    if (!err.is_string()) {
        return std::nullopt;
    }
    const std::size_t start = close + 1 + middle.size();
    // The status follows the result; the result's own text cannot end in this member.
    std::size_t end = text.size() - 1;
    long status = 0;
    constexpr std::string_view statusKey = R"(,"status":)";
    if (const std::size_t at = text.rfind(statusKey); at != std::string_view::npos && at >= start) {
        const std::string_view digits = text.substr(at + statusKey.size(), end - at - statusKey.size());
        if (!digits.empty() && digits.size() <= 3 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            status = std::stol(std::string(digits));
            end = at;
        }
    }
    if (start >= end) {
        return std::nullopt;
    }
    return TextResultParts{text.substr(start, end - start), err.get<std::string>(), status};
}

void to_json(nlohmann::json& j, const ResultsResp& r) {
    j = nlohmann::json{{"results", r.results}, {"err", r.err}};
}

void from_json(const nlohmann::json& j, ResultsResp& r) {
    jsonfields::requireObject(j, "ResultsResp");
    if (j.is_null()) {
        return;
    }
    if (auto it = j.find("results"); it != j.end()) {
        r.results = *it;
    }
    jsonfields::read(j, "err", r.err);
}

}  // namespace varnel
