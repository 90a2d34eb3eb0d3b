#include "backend/types/WriteRequests.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace varnel {
namespace {

int percentDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The cluster matches routes on decoded segments, so the decision does too. Nothing for a
// path it would not take as it reads: broken escapes, empty or dot segments (which the
// transport may fold into a different route).
std::optional<std::vector<std::string>> segmentsOf(std::string_view path) {
    path = path.substr(0, std::min(path.find('?'), path.find('#')));
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    if (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    std::vector<std::string> segments;
    if (path.empty()) {
        return segments;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view raw = path.substr(start, end - start);
        std::string decoded;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '%') {
                decoded += raw[i];
                continue;
            }
            if (i + 2 >= raw.size()) {
                return std::nullopt;
            }
            const int high = percentDigit(raw[i + 1]);
            const int low = percentDigit(raw[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (decoded.empty() || decoded == "." || decoded == ".." || decoded.find('/') != std::string::npos) {
            return std::nullopt;
        }
        segments.push_back(std::move(decoded));
        if (end == path.size()) {
            break;
        }
        start = end + 1;
    }
    return segments;
}

// A target segment before an endpoint: index names never begin with "_", so a segment that
// does is an endpoint of its own (a document id under "_doc", a stored script, …).
bool isTarget(const std::string& segment) {
    return segment == "_all" || segment.front() != '_';
}

enum class Target { Optional, Required, None };

struct ReadEndpoint {
    std::array<std::string_view, 2> names;  // the literal segments; "" after the first is unused
    Target target;
    bool trailingId;  // one more segment (an id) may or must follow
    bool idRequired;
};

// clang-format off: one endpoint per line reads as the list it is.
constexpr ReadEndpoint kPostReads[] = {
    {{"_search", ""}, Target::Optional, false, false},
    {{"_msearch", ""}, Target::Optional, false, false},
    {{"_count", ""}, Target::Optional, false, false},
    {{"_mget", ""}, Target::Optional, false, false},
    {{"_field_caps", ""}, Target::Optional, false, false},
    {{"_validate", "query"}, Target::Optional, false, false},
    {{"_explain", ""}, Target::Required, true, true},
    {{"_search", "scroll"}, Target::None, true, false},
    {{"_search", "template"}, Target::Optional, false, false},
    {{"_msearch", "template"}, Target::Optional, false, false},
    {{"_render", "template"}, Target::None, true, false},
    {{"_analyze", ""}, Target::Optional, false, false},
    {{"_sql", ""}, Target::None, false, false},
    {{"_eql", "search"}, Target::Required, false, false},
    {{"_async_search", ""}, Target::Optional, false, false},
};
constexpr ReadEndpoint kDeleteReads[] = {
    {{"_search", "scroll"}, Target::None, true, false},
    {{"_pit", ""}, Target::None, false, false},
};
// clang-format on

bool matches(const ReadEndpoint& endpoint, const std::vector<std::string>& segments) {
    const std::size_t names = endpoint.names[1].empty() ? 1 : 2;
    for (std::size_t targets = 0; targets <= 1; ++targets) {
        if ((targets == 0 && endpoint.target == Target::Required) ||
            (targets == 1 && endpoint.target == Target::None)) {
            continue;
        }
        for (std::size_t ids = 0; ids <= 1; ++ids) {
            if ((ids == 0 && endpoint.idRequired) || (ids == 1 && !endpoint.trailingId)) {
                continue;
            }
            if (segments.size() != targets + names + ids) {
                continue;
            }
            if (targets == 1 && !isTarget(segments[0])) {
                continue;
            }
            bool same = true;
            for (std::size_t k = 0; k < names; ++k) {
                same = same && segments[targets + k] == endpoint.names[k];
            }
            if (same) {
                return true;
            }
        }
    }
    return false;
}

bool anyMatches(const auto& endpoints, const std::vector<std::string>& segments) {
    return std::any_of(std::begin(endpoints), std::end(endpoints),
                       [&](const ReadEndpoint& endpoint) { return matches(endpoint, segments); });
}

}  // namespace

bool changesCluster(std::string_view method, std::string_view path) {
    std::string verb(method);
    std::transform(verb.begin(), verb.end(), verb.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto segments = segmentsOf(path);
    if (!segments) {
        return true;
    }
    if (verb == "GET" || verb == "HEAD") {
        // The few endpoints that act on GET as well as POST.
        const auto acts = [](const std::string& s) { return s == "_refresh" || s == "_flush"; };
        if (std::any_of(segments->begin(), segments->end(), acts)) {
            return true;
        }
        return segments->size() >= 2 && (*segments)[0] == "_security" && (*segments)[1] == "enroll";
    }
    if (verb == "POST") {
        return !anyMatches(kPostReads, *segments);
    }
    if (verb == "DELETE") {
        return !anyMatches(kDeleteReads, *segments);
    }
    return true;
}

}  // namespace varnel
