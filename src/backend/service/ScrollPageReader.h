#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// One search reply as the export reads it. The sources point into body.
struct SearchPage {
    std::string body;
    std::vector<std::string_view> sources;
    // Only when the reader is asked for them: each hit's _id and _routing as their JSON
    // text, or empty where the hit has none.
    std::vector<std::string_view> ids;
    std::vector<std::string_view> routings;
    std::string scrollId;
    // How many documents the search matched, when the reply says so exactly.
    std::optional<std::uint64_t> total;
};

// Reads a search reply in one pass over its bytes: it checks the whole text against JSON's
// grammar while it picks out the scroll id, the total and the span of each hit's `_source`
// (UTF-8 is checked apart, many bytes at a time). Sources are taken as raw spans: the
// parsers at hand refuse valid numbers that fit neither 64 bits nor a double, and a source
// may hold them. A broken source never passes into a file unseen.
class ScrollPageReader {
public:
    explicit ScrollPageReader(bool identities = false) : identities_(identities) {}

    // Reads page.body into the page's other members. The first fault of the grammar (with
    // its byte offset) comes before invalid UTF-8, which comes before the first member of a
    // wrong shape; the text is empty on success.
    std::string read(SearchPage& page);

private:
    enum class Role : std::uint8_t;
    struct Open {
        char bracket;  // '{' or '['
        Role role;
        const char* start;
    };

    bool fail(const char* fault);
    void blanks();
    bool document();
    bool member();
    bool scalar();
    bool literal(std::string_view word);
    bool digits();
    bool number();
    bool string();
    void skipPlainBytes();

    Role roleOf(Role container);
    void valueStarts(Role role, char first);
    void valueEnds(Role role, const char* start);
    void containerCloses(Role role);
    void wrongShape(const char* what);

    const char* p_ = nullptr;
    const char* end_ = nullptr;
    const char* fault_ = "";
    bool badUtf8_ = false;
    const char* shapeFault_ = nullptr;
    std::string shapeText_;
    std::vector<Open> open_;
    std::string_view key_;  // the latest member name, raw, between its quotes
    bool keyEscaped_ = false;
    bool escaped_ = false;  // whether the latest string held an escape
    SearchPage* page_ = nullptr;

    bool sawHits_ = false;
    bool sawList_ = false;
    bool totalCounted_ = false;
    bool totalExact_ = true;
    std::uint64_t totalValue_ = 0;
    std::string_view source_;
    std::string_view id_;
    std::string_view routing_;
    bool identities_;
};

}  // namespace varnel
