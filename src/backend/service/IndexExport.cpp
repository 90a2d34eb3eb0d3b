// Index export: the pages of a scroll search written to a file as one JSON array of the
// documents' sources, byte for byte as the cluster sent them.
#include "backend/service/IndexExport.h"

#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "backend/common/StopScope.h"
#include "backend/service/ESService.h"

namespace varnel {
namespace {

constexpr const char* kStopped = "导出已停止，文件不完整";
constexpr const char* kInitialStatus = "初始搜索请求返回非 200 状态码";
constexpr std::string_view kMatchAll = "{\"match_all\": {}}";
// A hit that carries no source still takes its place, so the file stays one JSON array.
constexpr std::string_view kMissingSource = "null";

std::string systemError(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The export file, buffered by hand in front of the descriptor so that every failing write
// and the close are seen with their errno, and nothing is reported as written that was not.
class ExportFile {
public:
    ExportFile() = default;
    ~ExportFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Creates the file or empties an existing one; the system's error text, or empty.
    std::string create(const std::string& path) {
        path_ = path;
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return fd_ < 0 ? path + ": " + systemError(errno) : std::string();
    }

    // After the first failure nothing more reaches the file.
    void write(std::string_view bytes) {
        while (!bytes.empty() && failure_.empty()) {
            if (used_ == 0 && bytes.size() >= buffer_.size()) {
                writeFully(bytes);
                return;
            }
            const std::size_t taken = std::min(bytes.size(), buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, bytes.data(), taken);
            used_ += taken;
            bytes.remove_prefix(taken);
            if (used_ == buffer_.size()) {
                flushBuffer();
            }
        }
    }

    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // Flushes and closes; the first failure in the file's life, or empty.
    std::string close() {
        if (fd_ < 0) {
            return failure_;
        }
        flushBuffer();
        // The descriptor is gone even when close fails, so it is never closed twice.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && failure_.empty()) {
            failure_ = "关闭文件失败: " + path_ + ": " + systemError(errno);
        }
        return failure_;
    }

private:
    void flushBuffer() {
        if (used_ > 0 && failure_.empty()) {
            writeFully({buffer_.data(), used_});
        }
        used_ = 0;
    }

    void writeFully(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                failure_ = "写入文件失败: " + path_ + ": " + systemError(written < 0 ? errno : EIO);
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    int fd_ = -1;
    std::string path_;
    std::array<char, 4096> buffer_{};
    std::size_t used_ = 0;
    std::string failure_;
};

// One search reply as the export reads it. The sources point into body.
struct SearchPage {
    // Lives for the whole export and takes in each reply in turn. A reply arrives in blocks
    // that grow as it is read; keeping each one until the next had arrived would fragment the
    // heap a little more with every page, and memory would creep up with the index.
    std::string body;
    std::vector<std::string_view> sources;
    std::string scrollId;
    // How many documents the search matched, when the reply says so exactly.
    std::optional<std::uint64_t> total;
};

std::string_view withoutTrailingBlanks(std::string_view text) {
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// Checks that a text is exactly one JSON value by the grammar alone. The reader below checks
// only what it is asked about and the parsers at hand refuse valid numbers that do not fit
// 64 bits or a double (a source may hold them), so the grammar is checked here, in one pass.
class JsonGrammar {
public:
    // The first fault with its offset, or empty.
    static std::string check(std::string_view text) {
        JsonGrammar grammar(text);
        if (grammar.document()) {
            return {};
        }
        return std::string(grammar.fault_) + " at byte " + std::to_string(grammar.p_ - text.data());
    }

private:
    explicit JsonGrammar(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool fail(const char* fault) {
        fault_ = fault;
        return false;
    }

    void blanks() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    bool document() {
        std::vector<char> open;  // '{' or '[' for each enclosing container
        for (;;) {
            blanks();  // a value starts here
            if (p_ == end_) {
                return fail("value expected");
            }
            const char c = *p_;
            if (c == '{' || c == '[') {
                ++p_;
                blanks();
                if (p_ != end_ && *p_ == (c == '{' ? '}' : ']')) {
                    ++p_;
                } else {
                    open.push_back(c);
                    if (c == '{' && !member()) {
                        return false;
                    }
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // after a value: close containers until the next value is due or the text ends
            for (;;) {
                blanks();
                if (open.empty()) {
                    return p_ == end_ || fail("unexpected text after the value");
                }
                if (p_ == end_) {
                    return fail("unterminated object or array");
                }
                if (*p_ == ',') {
                    ++p_;
                    if (open.back() == '{') {
                        blanks();
                        if (!member()) {
                            return false;
                        }
                    }
                    break;
                }
                if (*p_ != (open.back() == '{' ? '}' : ']')) {
                    return fail(open.back() == '{' ? "',' or '}' expected" : "',' or ']' expected");
                }
                ++p_;
                open.pop_back();
            }
        }
    }

    // A member's name and its colon.
    bool member() {
        if (p_ == end_ || *p_ != '"') {
            return fail("member name expected");
        }
        if (!string()) {
            return false;
        }
        blanks();
        if (p_ == end_ || *p_ != ':') {
            return fail("':' expected");
        }
        ++p_;
        return true;
    }

    bool scalar() {
        switch (*p_) {
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return fail("invalid literal");
        }
        p_ += word.size();
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool digits() {
        const char* start = p_;
        while (p_ != end_ && isDigit(*p_)) {
            ++p_;
        }
        return p_ != start;
    }

    bool number() {
        if (p_ != end_ && *p_ == '-') {
            ++p_;
        }
        if (p_ != end_ && *p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return fail("invalid value");
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits()) {
                return fail("invalid number");
            }
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (!digits()) {
                return fail("invalid number");
            }
        }
        return true;
    }

    static bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    // Marks, among eight bytes, each quote, backslash and control character: the lowest mark
    // is exact (higher ones may be false). Bytes of multi-byte UTF-8 sequences never match.
    static std::uint64_t attention(std::uint64_t word) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHigh = 0x8080808080808080ull;
        auto zeroBytes = [](std::uint64_t w) { return (w - kOnes) & ~w & kHigh; };
        const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
        return control | zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\'));
    }

    // Moves to the next quote, backslash or control character, eight bytes at a time.
    void skipPlainBytes() {
        if constexpr (std::endian::native == std::endian::little) {
            while (end_ - p_ >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p_, sizeof word);
                if (const std::uint64_t marks = attention(word)) {
                    p_ += std::countr_zero(marks) / 8;
                    return;
                }
                p_ += sizeof word;
            }
        }
        while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) {
            ++p_;
        }
    }

    bool string() {
        ++p_;  // the opening quote
        for (;;) {
            skipPlainBytes();
            if (p_ == end_) {
                return fail("unterminated string");
            }
            if (*p_ == '"') {
                ++p_;
                return true;
            }
            if (*p_ != '\\') {
                return fail("control character in a string");
            }
            if (++p_ == end_) {
                return fail("unterminated string");
            }
            if (*p_ == 'u') {
                if (end_ - p_ < 5 || !isHex(p_[1]) || !isHex(p_[2]) || !isHex(p_[3]) || !isHex(p_[4])) {
                    return fail("invalid \\u escape");
                }
                p_ += 4;
            } else if (std::string_view("\"\\/bfnrt").find(*p_) == std::string_view::npos) {
                return fail("invalid escape");
            }
            ++p_;
        }
    }

    const char* p_;
    const char* end_;
    const char* fault_ = "";
};

// Reads the members of a search reply that the export uses; any other member is skipped.
class SearchReplyDecoder {
public:
    // Replaces the page with the reply's hits, and the scroll id when the reply has one.
    // Returns the decoder's error text, empty on success.
    std::string decode(std::string reply, SearchPage& page) {
        page.sources.clear();
        const std::size_t needed = reply.size() + simdjson::SIMDJSON_PADDING;
        if (page.body.capacity() < needed) {
            page.body = std::string();
            page.body.reserve(needed + needed / 4);  // room for somewhat larger pages
        }
        page.body.assign(reply);
        reply = std::string();
        // The reader skips what it is not asked about without checking it, so a broken source
        // would pass into the file unseen.
        if (std::string fault = JsonGrammar::check(page.body); !fault.empty()) {
            return fault;
        }
        if (reader_.capacity() < page.body.size()) {
            // Room for somewhat larger pages, so the buffers are not replaced page after page.
            if (auto error = reader_.allocate(page.body.size() + page.body.size() / 4)) {
                return simdjson::error_message(error);
            }
        }
        simdjson::ondemand::document document;
        auto padded = simdjson::padded_string_view(page.body.data(), page.body.size(), page.body.capacity());
        if (auto error = reader_.iterate(padded).get(document)) {
            return simdjson::error_message(error);
        }
        simdjson::ondemand::object root;
        if (document.get_object().get(root)) {
            return "the reply is not a JSON object";
        }
        bool sawHits = false;
        for (auto field : root) {
            std::string_view key;
            if (auto error = field.unescaped_key().get(key)) {
                return simdjson::error_message(error);
            }
            if (key == "_scroll_id") {
                if (std::string error = readScrollId(field.value(), page); !error.empty()) {
                    return error;
                }
            } else if (key == "hits") {
                if (std::string error = readHits(field.value(), page); !error.empty()) {
                    return error;
                }
                sawHits = true;
            }
        }
        // A reply without hits is no end of the index: ending there would report a cut-short
        // export as complete, and keeping the previous page would write it again, forever.
        return sawHits ? std::string() : "the reply has no hits";
    }

private:
    using Value = simdjson::simdjson_result<simdjson::ondemand::value>;

    static std::string readScrollId(Value value, SearchPage& page) {
        simdjson::ondemand::json_type type;
        if (auto error = value.type().get(type)) {
            return simdjson::error_message(error);
        }
        if (type == simdjson::ondemand::json_type::null) {
            return {};
        }
        std::string_view id;
        if (type != simdjson::ondemand::json_type::string || value.get_string().get(id)) {
            return "_scroll_id is not a string";
        }
        page.scrollId.assign(id);
        return {};
    }

    static std::string readHits(Value value, SearchPage& page) {
        simdjson::ondemand::object hits;
        if (value.get_object().get(hits)) {
            return "hits is not an object";
        }
        bool sawList = false;
        for (auto field : hits) {
            std::string_view key;
            if (auto error = field.unescaped_key().get(key)) {
                return simdjson::error_message(error);
            }
            if (key == "total") {
                if (std::string error = readTotal(field.value(), page); !error.empty()) {
                    return error;
                }
            } else if (key == "hits") {
                page.sources.clear();
                simdjson::ondemand::array list;
                if (field.value().get_array().get(list)) {
                    return "hits.hits is not a list";
                }
                for (auto hit : list) {
                    simdjson::ondemand::object object;
                    if (hit.get_object().get(object)) {
                        return "an element of hits.hits is not an object";
                    }
                    std::string_view source = kMissingSource;
                    for (auto member : object) {
                        std::string_view name;
                        if (auto error = member.unescaped_key().get(name)) {
                            return simdjson::error_message(error);
                        }
                        if (name == "_source") {
                            if (auto error = rawValue(member.value(), source)) {
                                return simdjson::error_message(error);
                            }
                        }
                    }
                    page.sources.push_back(source);
                }
                sawList = true;
            }
        }
        return sawList ? std::string() : "hits has no hits list";
    }

    // Older clusters send a bare number, newer ones an object whose relation "gte" makes the
    // value a lower bound only, which bounds nothing.
    static std::string readTotal(Value value, SearchPage& page) {
        page.total.reset();
        simdjson::ondemand::json_type type;
        if (auto error = value.type().get(type)) {
            return simdjson::error_message(error);
        }
        std::uint64_t count = 0;
        if (type == simdjson::ondemand::json_type::number) {
            if (value.get_uint64().get(count)) {
                return "hits.total is not a whole number";
            }
            page.total = count;
            return {};
        }
        if (type == simdjson::ondemand::json_type::null) {
            return {};
        }
        simdjson::ondemand::object object;
        if (type != simdjson::ondemand::json_type::object || value.get_object().get(object)) {
            return "hits.total is neither a number nor an object";
        }
        bool exact = true;
        bool counted = false;
        for (auto member : object) {
            std::string_view name;
            if (auto error = member.unescaped_key().get(name)) {
                return simdjson::error_message(error);
            }
            if (name == "value") {
                if (member.value().get_uint64().get(count)) {
                    return "hits.total.value is not a whole number";
                }
                counted = true;
            } else if (name == "relation") {
                std::string_view relation;
                exact = !member.value().get_string().get(relation) && relation == "eq";
            }
        }
        if (counted && exact) {
            page.total = count;
        }
        return {};
    }

    // The value's text as it stands in the reply, without the blanks that follow it.
    static simdjson::error_code rawValue(Value result, std::string_view& raw) {
        simdjson::ondemand::value value;
        simdjson::ondemand::json_type type;
        if (auto error = result.get(value)) {
            return error;
        }
        if (auto error = value.type().get(type)) {
            return error;
        }
        simdjson::error_code error = simdjson::SUCCESS;
        if (type == simdjson::ondemand::json_type::object) {
            simdjson::ondemand::object object;
            error = value.get_object().get(object);
            if (!error) {
                error = object.raw_json().get(raw);
            }
        } else if (type == simdjson::ondemand::json_type::array) {
            simdjson::ondemand::array array;
            error = value.get_array().get(array);
            if (!error) {
                error = array.raw_json().get(raw);
            }
        } else {
            raw = value.raw_json_token();
        }
        raw = withoutTrailingBlanks(raw);
        return error;
    }

    simdjson::ondemand::parser reader_;
};

std::string scrollBody(const std::string& scrollId) {
    const nlohmann::json body = {{"scroll", "3m"}, {"scroll_id", scrollId}};
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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

// What the cluster said when it refused the search: the error document's type and reason,
// or the start of a body of any other shape. Empty for an empty body.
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

// The cluster keeps a scroll context for minutes after its last use; an export frees its own
// at once, whether it ended well or not. The outcome is not the export's: a context that
// stays is dropped by the cluster in time.
void clearScroll(const ClusterRequest& send, const std::string& scrollId) {
    if (scrollId.empty()) {
        return;
    }
    // A stop (the program quitting) would cut this short before it was sent; one small request
    // is worth sending, and the bound on quitting holds regardless.
    StopScope unstoppable{std::stop_token()};
    const nlohmann::json body = {{"scroll_id", scrollId}};
    send("DELETE", "/_search/scroll", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The export after the file was created: the first failure's text, or empty. Whatever
// happens, the caller flushes and closes the file and clears the page's scroll id.
std::string exportInto(ExportFile& file, SearchPage& page, const ClusterRequest& send,
                       const std::stop_token& stop, const std::string& index, const std::string& query) {
    std::string initialBody = "{\"size\": 10000, \"query\": ";
    initialBody += query.empty() ? kMatchAll : std::string_view(query);
    initialBody += '}';
    http::HttpOutcome sent = send("POST", "/" + index + "/_search?scroll=3m", std::move(initialBody));
    if (stop.stop_requested()) {
        return kStopped;
    }
    if (!sent.ok()) {
        return "初始搜索请求失败: " + sent.error;
    }
    if (sent.reply.status != 200) {
        const std::string reason = refusalReason(sent.reply.body);
        return reason.empty() ? std::string(kInitialStatus) : kInitialStatus + (": " + reason);
    }
    SearchReplyDecoder decoder;
    if (std::string error = decoder.decode(std::move(sent.reply.body), page); !error.empty()) {
        return "解析初始响应失败: " + error;
    }
    // A scroll that never ends would fill the disk; past the count the search announced, no
    // page can be right.
    const std::optional<std::uint64_t> announced = page.total;
    std::uint64_t received = 0;
    file.write("[");
    bool wroteDocument = false;
    for (;;) {
        received += page.sources.size();
        if (announced && received > *announced) {
            return "导出已中止：集群返回的文档多于初始响应给出的总数 " + std::to_string(*announced);
        }
        if (page.sources.empty()) {
            file.write("]");
            return file.failure();
        }
        for (std::string_view source : page.sources) {
            if (wroteDocument) {
                file.write(",");
            }
            file.write(source);
            wroteDocument = true;
        }
        if (file.failed()) {
            return file.failure();
        }
        if (stop.stop_requested()) {
            return kStopped;
        }
        sent = send("POST", "/_search/scroll", scrollBody(page.scrollId));
        // A request cut short by the stop fails with a transport error; the stop is the reason.
        if (stop.stop_requested()) {
            return kStopped;
        }
        if (!sent.ok()) {
            return "滚动请求失败: " + sent.error;
        }
        if (sent.reply.status != 200) {
            return "滚动请求返回非 200 状态码 " + std::to_string(sent.reply.status);
        }
        if (std::string error = decoder.decode(std::move(sent.reply.body), page); !error.empty()) {
            return "解析滚动响应失败: " + error;
        }
    }
}

}  // namespace

IndexExport::IndexExport(ClusterRequest send, std::stop_token stop)
    : send_(std::move(send)), stop_(std::move(stop)) {}

ResultResp IndexExport::run(const std::string& index, const std::string& query, const std::string& path) {
    ResultResp reply;
    ExportFile file;
    if (std::string error = file.create(path); !error.empty()) {
        reply.err = "创建文件失败: " + error;
        return reply;
    }
    SearchPage page;
    reply.err = exportInto(file, page, send_, stop_, index, query);
    // A failure to flush or close still fails an export that had gone well.
    std::string closing = file.close();
    if (reply.err.empty()) {
        reply.err = std::move(closing);
    }
    clearScroll(send_, page.scrollId);
    return reply;
}

ResultResp ESService::DownloadESIndex(std::string index, std::string query, std::string path) {
    ResultResp reply;
    try {
        if (auto current = snapshot(); current->connect.host.empty() || !current->unusable.empty()) {
            reply.err = current->connect.host.empty() ? kNoCluster : current->unusable;
            return reply;
        }
        IndexExport exporter(
            [this](const std::string& method, const std::string& pathAndQuery, std::string body) {
                // Every request takes the connection that is current now, like any operation:
                // a switch during the export sends the remaining pages' requests to the new cluster.
                auto current = snapshot();
                if (current->connect.host.empty() || !current->unusable.empty()) {
                    http::HttpOutcome none;
                    none.error = current->connect.host.empty() ? kNoCluster : current->unusable;
                    return none;
                }
                return client_.send({method, current->connect.host + pathAndQuery, std::move(body), {}},
                                    current->settings);
            },
            currentStopToken());
        return exporter.run(index, query, path);
    } catch (const std::exception& e) {
        reply.result = nullptr;
        reply.err = std::string("internal error: ") + e.what();
    }
    return reply;
}

}  // namespace varnel
