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

std::string escapePathSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                    (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
                    c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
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
