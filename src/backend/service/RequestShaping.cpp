#include "backend/service/RequestShaping.h"

#include "backend/common/JsonText.h"
#include "backend/http/ReplyDecoding.h"

namespace varnel::service {

std::optional<std::string> bodyFromValue(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_object() || value.is_array()) {
        return jsonText(value);
    }
    return std::nullopt;
}

std::optional<std::string> consoleBody(const nlohmann::json& value) {
    std::optional<std::string> body = bodyFromValue(value);
    if (body && body->find_first_not_of(" \t\r\n") == std::string::npos) {
        return std::nullopt;
    }
    return body;
}

bool isNdjsonRequest(std::string_view path, std::string_view body) {
    std::string_view endpoint = path.substr(0, path.find_first_of("?#"));
    while (endpoint.size() > 1 && endpoint.ends_with('/')) {
        endpoint.remove_suffix(1);
    }
    for (std::string_view name : {"_bulk", "_msearch", "_msearch/template"}) {
        if (endpoint.ends_with(name) &&
            (endpoint.size() == name.size() || endpoint[endpoint.size() - name.size() - 1] == '/')) {
            return true;
        }
    }
    int documents = 0;
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find('\n', at);
        if (end == std::string_view::npos) {
            end = body.size();
        }
        const std::string_view line = body.substr(at, end - at);
        at = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;
        }
        // A line of a pretty-printed document ("{") is no document of its own.
        if (!http::jsonNestingWithinLimit(line) || !nlohmann::json::accept(line)) {
            return false;
        }
        ++documents;
    }
    return documents > 1;
}

std::string ndjsonBody(std::string body) {
    if (!body.ends_with('\n')) {
        body += '\n';
    }
    return body;
}

namespace {

std::string percentEncoded(std::string_view text, std::string_view alsoKept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                    (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
                    alsoKept.find(c) != std::string_view::npos;
        if (keep) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}

}  // namespace

std::string escapePathSegment(std::string_view text) {
    return percentEncoded(text, "$&+:=@*,");
}

std::string escapeQueryValue(std::string_view text) {
    return percentEncoded(text, "*,");
}

std::string openCloseAction(std::string_view status) {
    if (status == "open") {
        return "_close";
    }
    if (status == "close") {
        return "_open";
    }
    return {};
}

IndexBody createIndexBody(int shards, int replicas, std::string_view mapping) {
    nlohmann::json body = {{"settings", {{"number_of_shards", shards}, {"number_of_replicas", replicas}}}};
    if (!mapping.empty()) {
        http::DecodedReply parsed = http::parseJson(mapping);
        if (!parsed.error.empty()) {
            return {{}, parsed.error};
        }
        if (!parsed.value.is_object() && !parsed.value.is_null()) {
            return {{}, std::string("cannot decode ") + parsed.value.type_name() + " into object"};
        }
        body["mappings"] = std::move(parsed.value);
    }
    return {jsonText(body), {}};
}

const std::string& firstDocumentsQuery() {
    static const std::string query = jsonText(nlohmann::json{{"query", {{"query_string", {{"query", "*"}}}}},
                                                             {"size", 10},
                                                             {"from", 0},
                                                             {"sort", nlohmann::json::array()}});
    return query;
}

}  // namespace varnel::service
