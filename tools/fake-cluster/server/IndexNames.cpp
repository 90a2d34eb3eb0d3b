#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "IndexStore.h"

namespace fakecluster {

bool globMatch(std::string_view pattern, std::string_view text) {
    // Only "*" is special, as in the cluster's simple-match patterns; iterative, no backtracking blow-up.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t matchedAt = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            matchedAt = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            t = ++matchedAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

EsError invalidIndexName(const std::string& name, const std::string& why) {
    EsError error{"invalid_index_name_exception", "Invalid index name [" + name + "], " + why};
    error.extra["index_uuid"] = "_na_";
    error.extra["index"] = name;
    return error;
}

std::optional<int> parseCount(const Json& value) {
    const std::string text = scalarText(value);
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return std::stoi(text);
}

namespace {

std::vector<std::string> splitCommas(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(',', start), text.size());
        if (end > start) {
            out.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

bool expandsTo(Expand expand, bool open) {
    switch (expand) {
        case Expand::Open:
            return open;
        case Expand::Closed:
            return !open;
        case Expand::All:
            return true;
        case Expand::None:
            return false;
    }
    return false;
}

void flattenInto(const Json& value, const std::string& prefix, std::map<std::string, Json>& out) {
    if (value.is_object()) {
        for (const auto& [key, inner] : value.items()) {
            flattenInto(inner, prefix.empty() ? key : prefix + "." + key, out);
        }
        return;
    }
    std::string key = prefix.rfind("index.", 0) == 0 ? prefix : "index." + prefix;
    if (value.is_array()) {
        Json texts = Json::array();
        for (const auto& element : value) {
            texts.push_back(scalarText(element));
        }
        out[key] = std::move(texts);
    } else if (value.is_null()) {
        out[key] = nullptr;
    } else {
        out[key] = scalarText(value);
    }
}

}  // namespace

std::optional<EsError> IndexStore::validateName(const std::string& name) {
    static constexpr std::string_view kForbidden = "\\/*?\"<>| ,";
    if (name.empty()) {
        return invalidIndexName(name, "must not be empty");
    }
    if (name.find_first_of(kForbidden) != std::string::npos) {
        return invalidIndexName(
            name,
            "must not contain the following characters [' ', '\"', '*', ',', '/', '<', '>', '?', "
            "'\\', '|']");
    }
    if (name.find('#') != std::string::npos) {
        return invalidIndexName(name, "must not contain '#'");
    }
    if (name.find(':') != std::string::npos) {
        return invalidIndexName(name, "must not contain ':'");
    }
    if (name.front() == '_' || name.front() == '-' || name.front() == '+') {
        return invalidIndexName(name, "must not start with '_', '-', or '+'");
    }
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::isupper(c); })) {
        return invalidIndexName(name, "must be lowercase");
    }
    if (name == "." || name == "..") {
        return invalidIndexName(name, "must not be '.' or '..'");
    }
    if (name.size() > 255) {
        return invalidIndexName(name, "index name is too long, (" + std::to_string(name.size()) + " > 255)");
    }
    return std::nullopt;
}

std::string IndexStore::generateDocId() {
    // Like the cluster's time-based ids: 20 URL-safe characters, ordered by creation, never repeated.
    static std::atomic<std::uint64_t> sequence{static_cast<std::uint64_t>(nowMillis()) << 12};
    static const std::uint64_t salt = randomNumber();
    const std::uint64_t n = sequence.fetch_add(1, std::memory_order_relaxed);
    std::string raw(15, '\0');
    for (int i = 0; i < 8; ++i) {
        raw[static_cast<std::size_t>(i)] = static_cast<char>((n >> (56 - 8 * i)) & 0xff);
    }
    for (int i = 0; i < 7; ++i) {
        raw[static_cast<std::size_t>(8 + i)] = static_cast<char>((salt >> (8 * i)) & 0xff);
    }
    return base64Encode(raw, true);
}

Outcome<std::map<std::string, Json>> IndexStore::flattenSettings(const Json& settings) {
    std::map<std::string, Json> flat;
    if (settings.is_null()) {
        return flat;
    }
    if (!settings.is_object()) {
        return Failure{
            400, illegalArgument("settings must be an object, not " + std::string(settings.type_name()))};
    }
    flattenInto(settings, "", flat);
    for (const auto& [key, limit] : {std::pair<std::string, int>{"index.number_of_shards", 1024},
                                     std::pair<std::string, int>{"index.number_of_replicas", 1 << 20}}) {
        auto it = flat.find(key);
        if (it == flat.end() || it->second.is_null()) {
            continue;
        }
        const auto count = parseCount(it->second);
        const std::string text = scalarText(it->second);
        if (!count) {
            return Failure{400,
                           illegalArgument("Failed to parse value [" + text + "] for setting [" + key + "]")};
        }
        if (key == "index.number_of_shards" && *count < 1) {
            return Failure{400, illegalArgument("Failed to parse value [" + text + "] for setting [" + key +
                                                "] must be >= 1")};
        }
        if (*count > limit) {
            return Failure{400, illegalArgument("Failed to parse value [" + text + "] for setting [" + key +
                                                "] must be <= " + std::to_string(limit))};
        }
    }
    return flat;
}

Outcome<std::vector<std::string>> IndexStore::resolve(std::string_view expression,
                                                      const ResolveOptions& options) const {
    std::shared_lock lock(mutex_);
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    };
    auto parts = splitCommas(expression);
    if (parts.empty() || (parts.size() == 1 && (parts[0] == "_all" || parts[0] == "*"))) {
        parts = {"*"};
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.size() > 1 && part.front() == '-' && i > 0) {
            const std::string pattern = part.substr(1);
            std::erase_if(names, [&](const std::string& name) { return globMatch(pattern, name); });
            continue;
        }
        if (part.find('*') != std::string::npos || part == "_all") {
            const std::string pattern = part == "_all" ? "*" : part;
            for (const auto& [name, data] : indexes_) {
                if (!expandsTo(options.expand, data.meta.open)) {
                    continue;
                }
                bool byAlias = false;
                for (const auto& [alias, properties] : data.meta.aliases.items()) {
                    byAlias = byAlias || globMatch(pattern, alias);
                }
                if (globMatch(pattern, name) || byAlias) {
                    add(name);
                }
            }
            continue;
        }
        if (auto it = indexes_.find(part); it != indexes_.end()) {
            if (options.forbidClosed && !it->second.meta.open) {
                if (options.ignoreUnavailable) {
                    continue;
                }
                return Failure{400, indexClosed(part, it->second.meta.uuid)};
            }
            add(part);
            continue;
        }
        bool aliasFound = false;
        for (const auto& [name, data] : indexes_) {
            if (data.meta.aliases.contains(part)) {
                aliasFound = true;
                if (!options.forbidClosed || data.meta.open) {
                    add(name);
                }
            }
        }
        if (!aliasFound && !options.ignoreUnavailable) {
            return Failure{404, indexNotFound(part)};
        }
    }
    if (names.empty() && !options.allowNoIndices) {
        return Failure{404, indexNotFound(std::string(expression.empty() ? "_all" : expression))};
    }
    return names;
}

}  // namespace fakecluster
