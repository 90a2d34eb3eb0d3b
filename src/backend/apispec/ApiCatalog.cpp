#include "backend/apispec/ApiCatalog.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace varnel::apispec {
namespace {

std::string text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::vector<std::string> texts(const nlohmann::json& object, const char* key) {
    std::vector<std::string> out;
    auto it = object.find(key);
    if (it != object.end() && it->is_array()) {
        for (const auto& element : *it) {
            out.push_back(element.is_string() ? element.get<std::string>() : element.dump());
        }
    }
    return out;
}

std::vector<ApiCatalog::Param> readParams(const nlohmann::json& params) {
    std::vector<ApiCatalog::Param> out;
    if (!params.is_object()) {
        return out;
    }
    for (const auto& [name, raw] : params.items()) {
        if (raw.is_object()) {
            out.push_back({name, text(raw, "type"), texts(raw, "options"), text(raw, "default")});
        }
    }
    return out;
}

}  // namespace

std::vector<std::string_view> ApiCatalog::splitPath(std::string_view path) {
    path = path.substr(0, path.find('?'));
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            out.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

ApiCatalog ApiCatalog::fromText(std::string_view data) {
    nlohmann::json document = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!document.is_object() || !document.contains("apis") || !document["apis"].is_array()) {
        throw std::runtime_error("API 数据文件无法读取：不是所需格式的 JSON");
    }
    ApiCatalog catalog;
    for (const auto& raw : document["apis"]) {
        if (!raw.is_object() || !raw.contains("name")) {
            continue;
        }
        Api api{text(raw, "name"),
                text(raw, "stability"),
                text(raw, "doc"),
                text(raw, "since"),
                text(raw, "body"),
                raw.value("bodyType", nlohmann::json()),
                readParams(raw.value("params", nlohmann::json()))};
        const std::size_t index = catalog.apis_.size();
        catalog.apis_.push_back(std::move(api));
        if (!raw.contains("paths") || !raw["paths"].is_array()) {
            continue;
        }
        for (const auto& path : raw["paths"]) {
            if (!path.is_object()) {
                continue;
            }
            Endpoint endpoint{index, text(path, "path"), {}, texts(path, "methods")};
            for (std::string_view segment : splitPath(endpoint.pattern)) {
                if (segment.size() > 2 && segment.front() == '{' && segment.back() == '}') {
                    endpoint.segments.push_back({std::string(segment.substr(1, segment.size() - 2)), true});
                } else {
                    endpoint.segments.push_back({std::string(segment), false});
                }
            }
            catalog.endpoints_.push_back(std::move(endpoint));
        }
    }
    if (catalog.apis_.empty()) {
        throw std::runtime_error("API 数据文件无法读取：其中没有 API");
    }
    if (auto types = document.find("types"); types != document.end() && types->is_object()) {
        catalog.types_ = std::move(*types);
    } else {
        catalog.types_ = nlohmann::json::object();
    }
    // Parameters every API takes.
    catalog.commonParams_ = {{"pretty", "boolean", {"true", "false"}, ""},
                             {"human", "boolean", {"true", "false"}, ""},
                             {"error_trace", "boolean", {"true", "false"}, ""},
                             {"filter_path", "list", {}, ""}};
    return catalog;
}

bool ApiCatalog::allows(const Endpoint& endpoint, std::string_view method) {
    if (method.empty()) {
        return true;
    }
    return std::any_of(endpoint.methods.begin(), endpoint.methods.end(), [&](const std::string& m) {
        return m.size() == method.size() &&
               std::equal(m.begin(), m.end(), method.begin(), [](char a, char b) {
                   return std::toupper(static_cast<unsigned char>(a)) ==
                          std::toupper(static_cast<unsigned char>(b));
               });
    });
}

bool ApiCatalog::fits(const Segment& segment, std::string_view typed) {
    if (!segment.part) {
        return typed == segment.text;
    }
    // Names of indexes, aliases and ids never start with "_": such a segment is an endpoint word.
    return !typed.empty() && typed.front() != '_';
}

std::optional<ApiCatalog::Match> ApiCatalog::match(std::string_view method, std::string_view path) const {
    const auto typed = splitPath(path);
    const Endpoint* best = nullptr;
    int bestScore = -1;
    for (const Endpoint& endpoint : endpoints_) {
        if (endpoint.segments.size() != typed.size()) {
            continue;
        }
        int score = 0;
        bool fitsAll = true;
        for (std::size_t i = 0; i < typed.size() && fitsAll; ++i) {
            fitsAll = fits(endpoint.segments[i], typed[i]);
            score += endpoint.segments[i].part ? 1 : 2;
        }
        if (!fitsAll) {
            continue;
        }
        if (allows(endpoint, method)) {
            score += 1000;
        }
        if (score > bestScore) {
            best = &endpoint;
            bestScore = score;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return Match{best, &apis_[best->api]};
}

}  // namespace varnel::apispec
