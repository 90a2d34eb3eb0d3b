// The index export through the bridge, against the cluster stand-in over real HTTP, into
// real files: the pages it asks for, the exact bytes it writes and how it fails.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "FakeCluster.h"
#include "ReplyFixtures.h"
#include "TempHome.h"
#include "backend/bridge/Operations.h"
#include "backend/common/StopScope.h"
#include "backend/http/HttpClient.h"
#include "backend/service/ESService.h"
#include "backend/service/IndexExport.h"

using namespace varnel;
using nlohmann::json;
using varnel::test::TempHome;

namespace {

constexpr const char* kNoClusterText = "请先选择一个集群";
constexpr const char* kInitialStatus = "初始搜索请求返回非 200 状态码";
constexpr const char* kStopped = "导出已停止，文件不完整";
constexpr const char* kMatchAllBody = "{\"size\": 10000, \"query\": {\"match_all\": {}}}";

std::string sourceAt(std::size_t i) {
    return "{\"n\":" + std::to_string(i) + ",\"名字\":\"文档 " + std::to_string(i) + "\",\"ok\":true}";
}

std::string jsonArrayOf(const std::vector<std::string>& sources, bool closed = true) {
    std::string out = "[";
    for (std::size_t i = 0; i < sources.size(); ++i) {
        out += (i > 0 ? "," : "") + sources[i];
    }
    return closed ? out + "]" : out;
}

std::vector<std::string> generatedSources(std::size_t count) {
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < count; ++i) {
        sources.push_back(sourceAt(i));
    }
    return sources;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A trailing "…" in expected means a prefix that err must extend.
void expectErr(const std::string& err, const std::string& expected) {
    if (expected.ends_with("…")) {
        const std::string prefix = expected.substr(0, expected.size() - std::string("…").size());
        EXPECT_TRUE(startsWith(err, prefix) && err.size() > prefix.size()) << err;
    } else {
        EXPECT_EQ(err, expected);
    }
}

// The export's last request frees the scroll context it was using.
void expectClearedLast(const std::vector<fakecluster::LoggedRequest>& requests, const std::string& scrollId) {
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "DELETE");
    EXPECT_EQ(requests.back().path, "/_search/scroll");
    EXPECT_EQ(requests.back().body, json({{"scroll_id", scrollId}}).dump());
}

class IndexExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        cluster.start();
        bridge::Services services;
        services.esService = service;
        registry = bridge::makeRegistry(services);
        connect(cluster);
    }

    static ESServiceOptions shortTimeout() {
        ESServiceOptions options;
        options.sharedClient.requestTimeout = std::chrono::seconds(2);
        return options;
    }

    void connect(const fakecluster::FakeCluster& target) {
        service->SetConnect("test", target.baseUrl(), "", "", "", false, false);
    }

    // The export's err, as the user interface receives it.
    std::string exportIndex(const std::string& index, const std::string& query, const std::string& path) {
        bridge::Reply reply = registry->call("service", "ESService", "DownloadESIndex", {index, query, path});
        EXPECT_TRUE(reply.ok()) << reply.error.value_or("");
        EXPECT_TRUE(reply.result["result"].is_null());
        return reply.result["err"].get<std::string>();
    }

    std::string read(const std::string& path) const { return TempHome::read(path); }

    void seed(const std::string& index, std::size_t count) {
        cluster.createIndex(index);
        cluster.addDocuments(index, count, sourceAt);
    }

    void addInitialReply(std::string body) {
        cluster.addFault({.method = "POST", .path = "/idx/_search", .body = std::move(body), .times = 1});
    }

    TempHome home;
    const std::string path = home.file("idx.json");
    fakecluster::FakeCluster cluster;
    std::shared_ptr<ESService> service = std::make_shared<ESService>(shortTimeout());
    std::shared_ptr<bridge::Registry> registry;
};

TEST_F(IndexExportTest, WritesEveryPageAndStopsAtTheFirstEmptyOne) {
    struct Case {
        std::size_t documents;
        std::size_t scrolls;
    };
    for (const Case& c : {Case{0, 0}, Case{3, 1}, Case{10000, 1}, Case{25000, 3}}) {
        SCOPED_TRACE(c.documents);
        const std::string index = "docs-" + std::to_string(c.documents);
        seed(index, c.documents);
        cluster.clearRequests();

        ASSERT_EQ(exportIndex(index, "", path), "");

        const std::string written = read(path);
        EXPECT_TRUE(written == jsonArrayOf(generatedSources(c.documents)));
        const json parsed = json::parse(written);
        ASSERT_TRUE(parsed.is_array());
        EXPECT_EQ(parsed.size(), c.documents);

        const auto requests = cluster.requests();
        ASSERT_EQ(requests.size(), 2 + c.scrolls);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/" + index + "/_search");
        EXPECT_EQ(requests[0].query, "scroll=3m");
        EXPECT_EQ(requests[0].body, kMatchAllBody);
        for (std::size_t i = 1; i + 1 < requests.size(); ++i) {
            EXPECT_EQ(requests[i].method, "POST");
            EXPECT_EQ(requests[i].path, "/_search/scroll");
            const json body = json::parse(requests[i].body);
            EXPECT_EQ(body.size(), 2u);
            EXPECT_EQ(body["scroll"], "3m");
            EXPECT_FALSE(body["scroll_id"].get<std::string>().empty());
            EXPECT_EQ(requests[i].body, body.dump());  // compact
        }
        if (c.scrolls > 0) {
            expectClearedLast(requests, json::parse(requests[requests.size() - 2].body)["scroll_id"]);
        } else {
            EXPECT_EQ(requests.back().method, "DELETE");
        }
        EXPECT_EQ(cluster.openScrollCount(), 0u);
    }
}

TEST_F(IndexExportTest, CopiesSourcesByteForByteIntoAnEmptiedFile) {
    const std::vector<std::string> sources = {
        "{ \"名字\" : \"张三\" , \"城市\": \"北京 海淀\" }",
        "{\"price\":1.0,\"big\":1e3,\"neg\":-0.50E+2,\"u64\":18446744073709551615}",
        "{\"escaped\":\"caf\\u00e9 \\\"q\\\" \\/ \\\\ \\n\",\"raw\":\"café ☕ 😀\"}",
        "{\"nested\":{\"a\":[1, 2 ,{ }],\"b\":[]}\t}",
        "{}",
    };
    cluster.createIndex("idx");
    cluster.addDocuments("idx", sources);
    TempHome::write(path, std::string(100000, 'x'));

    ASSERT_EQ(exportIndex("idx", "", path), "");

    EXPECT_EQ(read(path), jsonArrayOf(sources));
    const json parsed = json::parse(read(path));
    ASSERT_EQ(parsed.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(parsed[i], json::parse(sources[i]));
    }

    // Valid JSON that no 64-bit integer or double holds, and an unpaired surrogate escape:
    // beyond what the parser here can represent, still copied as they are.
    const std::string unusual =
        "{\"huge\":123456789012345678901234567890,\"far\":-1E+400,\"lone\":\"\\ud800\"}";
    cluster.addDocument("unusual", unusual);
    ASSERT_EQ(exportIndex("unusual", "", path), "");
    EXPECT_EQ(read(path), "[" + unusual + "]");
}

TEST_F(IndexExportTest, QueryClauseSelectsDocuments) {
    seed("idx", 10);
    const std::string query = "{\"range\": {\"n\": {\"gte\": 8}}}";

    ASSERT_EQ(exportIndex("idx", query, path), "");

    EXPECT_EQ(read(path), jsonArrayOf({sourceAt(8), sourceAt(9)}));
    EXPECT_EQ(cluster.requests().front().body, "{\"size\": 10000, \"query\": " + query + "}");
}

TEST_F(IndexExportTest, NothingIsCreatedOrSentWithoutClusterOrFolder) {
    const std::string missingFolder = home.file("no-such-folder/idx.json");
    EXPECT_EQ(exportIndex("idx", "", missingFolder),
              "创建文件失败: " + missingFolder + ": " + std::strerror(ENOENT));

    auto idle = std::make_shared<ESService>();
    bridge::Services services;
    services.esService = idle;
    auto reply =
        bridge::makeRegistry(services)->call("service", "ESService", "DownloadESIndex", {"idx", "", path});
    EXPECT_EQ(reply.result["err"], kNoClusterText);

    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
    EXPECT_EQ(cluster.requestCount(), 0u);
}

// The initial search fails: the file exists and is empty, and no scroll is sent.
TEST_F(IndexExportTest, InitialSearchFailuresLeaveAnEmptyFile) {
    seed("idx", 3);
    fakecluster::FakeCluster closed;
    closed.start();
    const std::string closedUrl = closed.baseUrl();
    closed.stop();

    struct Case {
        std::string name;
        std::string index;
        std::string query;
        std::optional<std::string> initialReply;  // replaces the cluster's
        std::string host;                         // empty: the stand-in
        std::string err;                          // expected; a trailing "…" means a prefix
        std::string clearedId{};                  // a scroll id the reply handed out
    };
    const std::string initialStatus = kInitialStatus;
    const std::vector<Case> cases = {
        {"missing index",
         "nope",
         "",
         {},
         "",
         initialStatus + ": index_not_found_exception: no such index [nope]"},
        {"whole search body as query",
         "idx",
         "{\"query\": {\"match_all\": {}}}",
         {},
         "",
         initialStatus + ": …"},
        {"closed port",
         "idx",
         "",
         {},
         closedUrl,
         "初始搜索请求失败: Post \"" + closedUrl + "/idx/_search?scroll=3m\": …"},
        {"not JSON", "idx", "", "<html>", "", "解析初始响应失败: …"},
        {"trailing bytes", "idx", "", "{\"hits\":{\"hits\":[]}} x", "", "解析初始响应失败: …"},
        {"a list", "idx", "", "[]", "", "解析初始响应失败: the reply is not a JSON object"},
        {"no hits", "idx", "", "{\"_scroll_id\":\"s\"}", "", "解析初始响应失败: the reply has no hits", "s"},
        {"hits a list", "idx", "", "{\"hits\":[]}", "", "解析初始响应失败: hits is not an object"},
        {"hits.hits absent", "idx", "", "{\"hits\":{\"total\":0}}", "",
         "解析初始响应失败: hits has no hits list"},
        {"hits.hits an object", "idx", "", "{\"hits\":{\"hits\":{}}}", "",
         "解析初始响应失败: hits.hits is not a list"},
        {"hits.hits null", "idx", "", "{\"hits\":{\"hits\":null}}", "",
         "解析初始响应失败: hits.hits is not a list"},
        {"a hit not an object", "idx", "", "{\"hits\":{\"hits\":[1]}}", "",
         "解析初始响应失败: an element of hits.hits is not an object"},
        {"total a text", "idx", "", "{\"hits\":{\"total\":\"3\",\"hits\":[]}}", "",
         "解析初始响应失败: hits.total is neither a number nor an object"},
        {"total negative", "idx", "", "{\"hits\":{\"total\":-1,\"hits\":[]}}", "",
         "解析初始响应失败: hits.total is not a whole number"},
        {"total value a text", "idx", "", "{\"hits\":{\"total\":{\"value\":\"3\"},\"hits\":[]}}", "",
         "解析初始响应失败: hits.total.value is not a whole number"},
        {"scroll id a number", "idx", "", "{\"_scroll_id\":7,\"hits\":{\"hits\":[]}}", "",
         "解析初始响应失败: _scroll_id is not a string"},
        {"broken source", "idx", "", "{\"hits\":{\"hits\":[{\"_source\":{\"a\":tru}}]}}", "",
         "解析初始响应失败: invalid literal at byte 33"},
        {"number with a leading zero", "idx", "", "{\"hits\":{\"hits\":[{\"_source\":[01]}]}}", "",
         "解析初始响应失败: ',' or ']' expected at byte 30"},
        {"unterminated", "idx", "", "{\"hits\":{\"hits\":[{\"_source\":{\"a\":\"x}}]}}", "",
         "解析初始响应失败: …"},
        {"invalid UTF-8", "idx", "", "{\"hits\":{\"hits\":[{\"_source\":\"\xff\"}]}}", "",
         "解析初始响应失败: …"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cluster.clearRequests();
        cluster.clearFaults();
        if (c.initialReply) {
            addInitialReply(*c.initialReply);
        }
        if (!c.host.empty()) {
            service->SetConnect("test", c.host, "", "", "", false, false);
        }

        const std::string err = exportIndex(c.index, c.query, path);

        expectErr(err, c.err);
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(read(path), "");
        if (!c.host.empty()) {
            EXPECT_EQ(cluster.requestCount(), 0u);
        } else if (c.clearedId.empty()) {
            EXPECT_EQ(cluster.requestCount(), 1u);
        } else {
            ASSERT_EQ(cluster.requestCount(), 2u);
            expectClearedLast(cluster.requests(), c.clearedId);
        }
        connect(cluster);
    }
}

TEST_F(IndexExportTest, AcceptsEitherFormOfTotalAndFillsMissingSources) {
    struct Case {
        std::string name;
        std::string hits;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"total a number", R"("total":2,"hits":[{"_source":{"a":1}},{"_source":{"a":2}}])",
         R"([{"a":1},{"a":2}])"},
        {"total an object", R"("total":{"value":1,"relation":"eq"},"hits":[{"_source":[1 , 2]}])",
         "[[1 , 2]]"},
        {"total absent", R"("hits":[{"_source":"text" },{"_source":null}])", R"(["text",null])"},
        {"hit without source", R"("hits":[{"_id":"1"},{"_source":{"a":1}},{"_id":"3"}])",
         R"([null,{"a":1},null])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cluster.clearRequests();
        addInitialReply("{\"_scroll_id\":\"s-1\",\"hits\":{" + c.hits + "}}");
        cluster.addFault({.method = "POST",
                          .path = "/_search/scroll",
                          .body = "{\"_scroll_id\":\"s-2\",\"hits\":{\"total\":2,\"hits\":[]}}",
                          .times = 1});

        ASSERT_EQ(exportIndex("idx", "", path), "");

        EXPECT_EQ(read(path), c.file);
        EXPECT_NO_THROW(json::parse(read(path)));
        const auto requests = cluster.requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(json::parse(requests[1].body)["scroll_id"], "s-1");
        expectClearedLast(requests, "s-2");
    }
}

// The refused initial search carries the cluster's own words, short and on one line.
TEST_F(IndexExportTest, RefusedInitialSearchNamesTheReason) {
    std::string page = "<html>\n";
    std::string shown = "<html> ";
    for (int i = 0; i < 200; ++i) {
        page += "页";
        shown += i < 97 ? "页" : "";  // 300 bytes at most, not splitting a character
    }
    const std::string initialStatus = kInitialStatus;
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"error document", 400,
         R"({"error":{"root_cause":[],"type":"parsing_exception","reason":"unknown query [qeury]"},"status":400})",
         initialStatus + ": parsing_exception: unknown query [qeury]"},
        {"error as text", 404, R"({"error":"IndexMissingException[[nope] missing]","status":404})",
         initialStatus + ": IndexMissingException[[nope] missing]"},
        {"another shape", 502, page, initialStatus + ": " + shown + "…"},
        {"empty body", 503, "", initialStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cluster.clearFaults();
        cluster.addFault({.method = "POST", .path = "/idx/_search", .status = c.status, .body = c.body});
        EXPECT_EQ(exportIndex("idx", "", path), c.err);
    }
}

// The scroll pages of real servers: 6.x gives hits.total as a number, 7.x and later as an
// object; the pages come with each version's JSON media type.
TEST_F(IndexExportTest, ReadsTheScrollPagesOfRealServers) {
    using varnel::test::replyFixture;
    const std::vector<std::string> pages7 = {"scroll-7x-first-page.json", "scroll-7x-next-page.json",
                                             "scroll-7x-last-page.json"};
    const std::vector<std::string> pages6 = {"scroll-6x-first-page.json", "scroll-6x-last-page.json"};
    struct Case {
        std::string name;
        std::vector<std::string> pages;  // the initial reply, then each scroll reply
        std::string contentType;
    };
    const std::vector<Case> cases = {
        {"7.x", pages7, "application/json; charset=UTF-8"},
        {"8.x", pages7, "application/json"},
        {"8.x for a compatible client", pages7, "application/vnd.elasticsearch+json;compatible-with=8"},
        {"6.x", pages6, "application/json; charset=UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cluster.clearRequests();
        cluster.clearFaults();
        json expected = json::array();
        std::vector<std::string> scrollIds;
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            const std::string body = replyFixture(c.pages[i]);
            const json page = json::parse(body);
            for (const json& hit : page["hits"]["hits"]) {
                expected.push_back(hit["_source"]);
            }
            scrollIds.push_back(page["_scroll_id"]);
            cluster.addFault({.method = "POST",
                              .path = i == 0 ? "/idx/_search" : "/_search/scroll",
                              .body = body,
                              .contentType = c.contentType,
                              .times = 1});
        }

        ASSERT_EQ(exportIndex("idx", "", path), "");

        EXPECT_EQ(json::parse(read(path)), expected);
        const auto requests = cluster.requests();
        ASSERT_EQ(requests.size(), c.pages.size() + 1);  // the pages and the clear
        for (std::size_t i = 1; i < c.pages.size(); ++i) {
            EXPECT_EQ(json::parse(requests[i].body)["scroll_id"], scrollIds[i - 1]);
        }
        expectClearedLast(requests, scrollIds.back());
    }

    // Refusals of the initial search name the server's type and reason.
    struct Refusal {
        std::string fixture;
        int status;
        std::string reason;
    };
    const std::vector<Refusal> refusals = {
        {"error-400-parsing.json", 400, "parsing_exception: unknown query [qeury]"},
        {"error-404-index-not-found.json", 404, "index_not_found_exception: no such index [my-index-000001]"},
        {"error-403-unauthorized-action.json", 403,
         "security_exception: action [cluster:monitor/health] is unauthorized for user [viewer_user] with "
         "effective roles [viewer], this action is granted by the cluster privileges [monitor,manage,all]"},
        {"error-503-master-not-discovered.json", 503, "master_not_discovered_exception"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.fixture);
        cluster.clearFaults();
        cluster.addFault({.method = "POST",
                          .path = "/idx/_search",
                          .status = r.status,
                          .body = replyFixture(r.fixture),
                          .contentType = "application/json; charset=UTF-8"});
        EXPECT_EQ(exportIndex("idx", "", path), std::string(kInitialStatus) + ": " + r.reason);
        EXPECT_EQ(read(path), "");
    }
}

// A scroll that keeps handing out pages stops once more documents arrived than the initial
// reply's total, without writing the surplus page; a total that is only a lower bound, or
// none, does not stop it.
TEST_F(IndexExportTest, AScrollThatNeverEndsStopsPastTheAnnouncedTotal) {
    struct Case {
        std::string name;
        std::string total;  // the member of the initial reply's hits
        std::size_t passingScrolls;
        std::string err;
    };
    const std::string beyond = "导出已中止：集群返回的文档多于初始响应给出的总数 ";
    const std::vector<Case> cases = {
        {"a number", R"("total":2,)", 0, beyond + "2"},
        {"an exact object", R"("total":{"value":2,"relation":"eq"},)", 0, beyond + "2"},
        {"an object without relation", R"("total":{"value":2},)", 0, beyond + "2"},
        {"room for two more", R"("total":4,)", 2, beyond + "4"},
        // The never-ending scroll is cut by its fault running out; the stand-in cannot read its id.
        {"a lower bound", R"("total":{"value":2,"relation":"gte"},)", 3, "滚动请求返回非 200 状态码 400"},
        {"absent", "", 3, "滚动请求返回非 200 状态码 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cluster.clearRequests();
        cluster.clearFaults();
        addInitialReply(R"({"_scroll_id":"s-1","hits":{)" + c.total +
                        R"("hits":[{"_source":1},{"_source":2}]}})");
        const bool bounded = !c.err.starts_with("滚动");
        cluster.addFault({.method = "POST",
                          .path = "/_search/scroll",
                          .body = R"({"_scroll_id":"s-2","hits":{"total":2,"hits":[{"_source":3}]}})",
                          .times = bounded ? 0 : static_cast<int>(c.passingScrolls)});

        EXPECT_EQ(exportIndex("idx", "", path), c.err);

        std::vector<std::string> written = {"1", "2"};
        written.resize(2 + c.passingScrolls, "3");
        EXPECT_EQ(read(path), jsonArrayOf(written, false));
        const auto requests = cluster.requests();
        ASSERT_EQ(requests.size(), 1 + c.passingScrolls + 1 + 1);  // the last scroll, the clear
        expectClearedLast(requests, "s-2");
    }
}

// A scroll fails after two pages: the file holds "[" and those pages' sources, no "]".
TEST_F(IndexExportTest, ScrollFailuresKeepThePartialFile) {
    seed("idx", 15000);
    const std::string partial = jsonArrayOf(generatedSources(15000), false);
    struct Case {
        std::string name;
        fakecluster::FaultRule secondScroll;
        std::string err;                        // a trailing "…" means a prefix
        std::optional<std::string> latestId{};  // unset: the stand-in's
    };
    const fakecluster::FaultRule scroll{.method = "POST", .path = "/_search/scroll"};
    auto with = [&](auto change) {
        fakecluster::FaultRule rule = scroll;
        change(rule);
        return rule;
    };
    const std::vector<Case> cases = {
        {"status", with([](auto& r) { r.status = 500; }), "滚动请求返回非 200 状态码 500"},
        {"expired context", with([](auto& r) {
             r.status = 404;
             r.body = R"({"error":{"type":"search_context_missing_exception"},"status":404})";
         }),
         "滚动请求返回非 200 状态码 404"},
        {"time-out", with([](auto& r) { r.delay = std::chrono::seconds(4); }),
         "滚动请求失败: Post \"" + cluster.baseUrl() + "/_search/scroll\": …"},
        {"not JSON", with([](auto& r) { r.body = "{\"hits\":"; }), "解析滚动响应失败: …"},
        {"no hits", with([](auto& r) { r.body = "{\"_scroll_id\":\"s\"}"; }),
         "解析滚动响应失败: the reply has no hits", "s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cluster.clearRequests();
        cluster.clearFaults();
        cluster.addFault(with([](auto& r) { r.times = 1; }));  // the first scroll passes through
        cluster.addFault(c.secondScroll);

        const std::string err = exportIndex("idx", "", path);

        expectErr(err, c.err);
        EXPECT_TRUE(read(path) == partial) << read(path).size();
        const auto requests = cluster.requests();
        ASSERT_EQ(requests.size(), 4u);
        expectClearedLast(requests, c.latestId.value_or(json::parse(requests[2].body)["scroll_id"]));
    }
}

TEST_F(IndexExportTest, EachScrollCarriesTheLatestScrollId) {
    // One document more than a page, so the replaced page stays within the total.
    seed("idx", 10001);
    cluster.addFault({.method = "POST",
                      .path = "/_search/scroll",
                      .body = R"({"_scroll_id":"bogus-id","hits":{"hits":[{"_source":{"x":1}}]}})",
                      .times = 1});

    const std::string err = exportIndex("idx", "", path);

    // The stand-in cannot read the id that the replaced page handed out.
    EXPECT_TRUE(startsWith(err, "滚动请求返回非 200 状态码 4")) << err;
    const auto requests = cluster.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(json::parse(requests[2].body)["scroll_id"], "bogus-id");
    expectClearedLast(requests, "bogus-id");
    std::vector<std::string> written = generatedSources(10000);
    written.push_back("{\"x\":1}");
    EXPECT_TRUE(read(path) == jsonArrayOf(written, false));
}

TEST_F(IndexExportTest, ScrollsGoToTheClusterThatIsCurrentNow) {
    seed("idx", 3);
    fakecluster::FakeCluster other;
    other.start();
    cluster.addFault(
        {.method = "POST", .path = "/idx/_search", .delay = std::chrono::milliseconds(500), .times = 1});

    std::string err;
    std::thread running([&] { err = exportIndex("idx", "", path); });
    while (cluster.requestCount() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    connect(other);
    running.join();

    EXPECT_TRUE(startsWith(err, "滚动请求返回非 200 状态码 4")) << err;
    EXPECT_EQ(cluster.requestCount(), 1u);
    const auto otherRequests = other.requests();
    ASSERT_EQ(otherRequests.size(), 2u);
    EXPECT_EQ(otherRequests.front().path, "/_search/scroll");
    expectClearedLast(otherRequests, json::parse(otherRequests.front().body)["scroll_id"]);
    EXPECT_EQ(read(path), jsonArrayOf({sourceAt(0), sourceAt(1), sourceAt(2)}, false));
    // The client's kept-alive connection would hold the other cluster's stop for seconds.
    registry.reset();
    service.reset();
}

// A stop ends the export before it writes another page: the file keeps what was written and
// no closing bracket, so it never reads as a complete export.
TEST_F(IndexExportTest, AStopEndsTheExportBeforeItsNextPage) {
    seed("idx", 25000);
    {
        // The bridge's operation takes the calling thread's stop token.
        std::stop_source stop;
        stop.request_stop();
        StopScope scope(stop.get_token());
        EXPECT_EQ(exportIndex("idx", "", path), kStopped);
        EXPECT_EQ(cluster.requestCount(), 0u);
        EXPECT_EQ(read(path), "");
    }

    // Stopped while the first scroll is on its way: its page is not written.
    http::HttpClient client;
    std::stop_source stop;
    int sent = 0;
    IndexExport exporter(
        [&](const std::string& method, const std::string& pathAndQuery, std::string body) {
            http::HttpOutcome outcome =
                client.send({method, cluster.baseUrl() + pathAndQuery, std::move(body), {}}, {});
            if (++sent == 2) {
                stop.request_stop();
            }
            return outcome;
        },
        stop.get_token());
    EXPECT_EQ(exporter.run("idx", "", path).err, kStopped);
    // The scroll context is freed all the same.
    EXPECT_EQ(cluster.requestCount(), 3u);
    EXPECT_EQ(cluster.lastRequest()->method, "DELETE");
    EXPECT_EQ(cluster.openScrollCount(), 0u);
    EXPECT_TRUE(read(path) == jsonArrayOf(generatedSources(10000), false));
}

// A file that cannot grow: the export fails with the system's text and asks for no more pages.
TEST_F(IndexExportTest, WriteFailureEndsTheExport) {
    seed("idx", 25000);
    constexpr rlim_t kLimit = 64 * 1024;
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const std::string err = exportIndex("idx", "", path);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(err, "写入文件失败: " + path + ": " + std::strerror(EFBIG));
    EXPECT_EQ(cluster.requestCount(), 2u);  // the initial search and the clear
    EXPECT_EQ(cluster.openScrollCount(), 0u);
    const std::string written = read(path);
    EXPECT_EQ(written.size(), kLimit);
    EXPECT_EQ(written, jsonArrayOf(generatedSources(10000), false).substr(0, kLimit));
}

}  // namespace

namespace {

// The reader resolves escapes in the member names and the scroll id it reads, and reports a
// fault of the grammar before invalid UTF-8, and invalid UTF-8 before a member of the wrong
// shape, whichever comes first in the reply.
TEST_F(IndexExportTest, ReadsEscapedNamesAndRanksFaults) {
    struct Case {
        std::string name;
        std::string initialReply;
        std::string err;  // empty: the export succeeds
        std::string file{};
        std::string scrollId{};  // the one the scroll request carries
    };
    const std::string utf8 = "解析初始响应失败: The input is not valid UTF-8";
    const std::vector<Case> cases = {
        {"escaped names", R"({"_scroll_\u0069d":"s-1","h\u0069ts":{"hits":[{"_sourc\u0065":{"a":1}}]}})", "",
         R"([{"a":1}])", "s-1"},
        {"escaped scroll id", R"({"_scroll_id":"s\/1\u00e9\ud83d\ude00","hits":{"hits":[{"_source":2}]}})",
         "", "[2]", "s/1é😀"},
        {"unpaired surrogate in the scroll id", R"({"_scroll_id":"\ud800","hits":{"hits":[]}})",
         "解析初始响应失败: _scroll_id is not a string"},
        {"invalid UTF-8 in a name", "{\"hits\":{\"hits\":[{\"\xc3\x28\":1}]}}", utf8},
        {"overlong UTF-8", "{\"hits\":{\"hits\":[{\"_source\":\"\xc0\xaf\"}]}}", utf8},
        {"UTF-8 before shape", "{\"hits\":[],\"x\":\"\xed\xa0\x80\"}", utf8},
        {"grammar before UTF-8", "{\"hits\":{\"hits\":[{\"_source\":\"\xff\"}]}} x",
         "解析初始响应失败: unexpected text after the value at byte 36"},
        {"first shape fault wins", R"({"hits":{"total":"x","hits":{}}})",
         "解析初始响应失败: hits.total is neither a number nor an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cluster.clearRequests();
        cluster.clearFaults();
        addInitialReply(c.initialReply);
        cluster.addFault({.method = "POST",
                          .path = "/_search/scroll",
                          .body = R"({"_scroll_id":"s-2","hits":{"hits":[]}})",
                          .times = 1});

        EXPECT_EQ(exportIndex("idx", "", path), c.err);

        if (c.err.empty()) {
            EXPECT_EQ(read(path), c.file);
            const auto requests = cluster.requests();
            ASSERT_EQ(requests.size(), 3u);
            EXPECT_EQ(json::parse(requests[1].body)["scroll_id"], c.scrollId);
        } else {
            EXPECT_EQ(read(path), "");
        }
    }
}

}  // namespace
