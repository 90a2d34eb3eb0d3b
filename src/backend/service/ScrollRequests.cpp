// The requests and replies that every scroll over an index shares: the export, the dump.
#include "backend/service/ScrollRequests.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "backend/common/StopScope.h"

namespace varnel {
namespace {

std::string_view withoutTrailingBlanks(std::string_view text) {
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// A text cut to at most limit bytes without splitting a UTF-8 sequence, on one line.
std::string oneShortLine(std::string_view text, std::size_t limit) {
    text = withoutTrailingBlanks(text);
    std::string line;
    if (text.size() > limit) {
        std::size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        line.assign(text.substr(0, end));
        line += "…";
    } else {
        line.assign(text);
    }
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return line;
}

}  // namespace

std::string scrollBody(const std::string& scrollId) {
    const nlohmann::json body = {{"scroll", "3m"}, {"scroll_id", scrollId}};
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string refusalReason(std::string_view body) {
    constexpr std::size_t kLimit = 300;
    std::string reason;
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_object()) {
        const auto error = document.find("error");
        if (error != document.end() && error->is_string()) {
            reason = error->get<std::string>();
        } else if (error != document.end() && error->is_object()) {
            auto member = [&](const char* key) {
                const auto it = error->find(key);
                return it != error->end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            reason = member("type");
            if (const std::string why = member("reason"); !why.empty()) {
                reason += (reason.empty() ? "" : ": ") + why;
            }
        }
    }
    return oneShortLine(reason.empty() ? body : std::string_view(reason), kLimit);
}

// The cluster keeps a scroll context for minutes after its last use. The outcome is not the
// work's: a context that stays is dropped by the cluster in time.
void clearScroll(const PageRequest& send, const std::string& scrollId) {
    if (scrollId.empty()) {
        return;
    }
    // A stop (the program quitting) would cut this short before it was sent; one small request
    // is worth sending, and the bound on quitting holds regardless.
    StopScope unstoppable{std::stop_token()};
    const nlohmann::json body = {{"scroll_id", scrollId}};
    send("DELETE", "/_search/scroll", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
         {});
}

}  // namespace varnel
