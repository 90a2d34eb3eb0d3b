// The REST API knowledge: path, query and body completion and the matched endpoint, from the
// embedded data file, with index and alias names from the stand-in and the remembered list.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <list>

#include "FakeCluster.h"
#include "backend/apispec/ApiSpec.h"
#include "backend/bridge/Operations.h"
#include "backend/service/ESService.h"

using namespace varnel;
using nlohmann::json;

namespace {

std::vector<std::string> texts(const json& candidates) {
    std::vector<std::string> out;
    for (const auto& candidate : candidates) {
        out.push_back(candidate.at("text").get<std::string>());
    }
    return out;
}

bool has(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

struct Case {
    std::string method;
    std::string text;
    std::vector<std::string> expected;
    std::vector<std::string> absent{};
};

class ApiSpecTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        cluster.createIndex("logs-2024");
        cluster.createIndex("books");
        cluster.setAliases("logs-2024", {"logs", "recent"});
        cluster.start();
        es->SetConnect("stand-in", cluster.baseUrl(), "", "", "", false, false);
    }
    ApiSpecOptions options() {
        ApiSpecOptions o;
        o.knownIndexFile = home.filePath(QStringLiteral("ui-store.ini")).toStdString();
        o.clock = [this] { return clockNow; };
        return o;
    }
    void remember(const QString& list) {
        QSettings store(home.filePath(QStringLiteral("ui-store.ini")), QSettings::IniFormat);
        store.setValue(QStringLiteral("varnel_indexes"), list);
        store.sync();
    }
    void expectCases(ApiSpec& spec, const std::vector<Case>& cases, bool body = false) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.method + " " + c.text);
            ApiSpec::Answer answer;
            if (body) {
                const auto cut = c.text.find(' ');
                answer = spec.CompleteBody(c.method, c.text.substr(0, cut), c.text.substr(cut + 1));
            } else {
                answer = spec.CompletePath(c.method, c.text);
            }
            ASSERT_EQ(answer.error, "");
            ASSERT_TRUE(answer.value.is_array());
            const auto got = texts(answer.value);
            for (const auto& e : c.expected) {
                EXPECT_TRUE(has(got, e)) << "missing " << e << " in " << answer.value.dump();
            }
            for (const auto& a : c.absent) {
                EXPECT_FALSE(has(got, a)) << "unexpected " << a;
            }
        }
    }

    QTemporaryDir home;
    std::chrono::steady_clock::time_point clockNow{};
    fakecluster::FakeCluster cluster;
    // Declared before the service, so its kept-alive connections close first.
    std::list<fakecluster::FakeCluster> clusters;
    std::shared_ptr<ESService> es = std::make_shared<ESService>();
};

}  // namespace

TEST_F(ApiSpecTest, PathSegmentsPartsAndQueryWords) {
    remember(QStringLiteral(R"(["archive-2019","books"])"));
    ApiSpec spec(es, options());
    expectCases(spec,
                {
                    {"GET", "/_ca", {"_cat", "_capabilities"}, {"_search", "logs"}},
                    {"POST", "/_ca", {"_cache"}},
                    {"GET", "/_cat/", {"indices", "aliases", "nodes", "shards", "health"}},
                    {"GET", "/_cat/ind", {"indices"}, {"nodes"}},
                    // the index part: live indexes and aliases, then the remembered names
                    {"GET", "/", {"logs-2024", "logs", "recent", "books", "archive-2019", "_search", "_cat"}},
                    {"GET", "/lo", {"logs-2024", "logs"}, {"books", "recent"}},
                    {"GET", "/books,lo", {"logs", "logs-2024"}, {"books"}},
                    {"GET", "/books/_se", {"_search", "_search_shards"}, {"_doc"}},
                    {"PUT", "/books/_map", {"_mapping"}},
                    {"DELETE", "/books/_se", {}, {"_search"}},
                    {"POST", "/_aliases/", {}},
                    // after "?": the endpoint's parameters, then after "=" their options
                    {"GET", "/_cat/indices?by", {"bytes"}, {"format"}},
                    {"GET", "/_cat/indices?bytes=", {"b", "kb", "mb", "gb", "tb", "pb"}},
                    {"GET", "/_cat/indices?bytes=k", {"kb"}, {"mb"}},
                    {"GET", "/_cat/indices?format=", {"json", "yaml", "text"}},
                    {"GET", "/_cat/indices?v&h=index,do", {"docs.count"}, {"health"}},
                    {"GET", "/books/_search?", {"q", "size", "from", "pretty", "filter_path"}},
                    {"GET", "/books/_search?size=1&s", {"sort", "stored_fields"}, {"size"}},
                    {"GET", "/books/_search?allow_no_indices=", {"true", "false"}},
                    {"GET", "/no/such/endpoint/at/all?", {}},
                });
}

TEST_F(ApiSpecTest, BodyKeysAndValuesAtTheCursor) {
    ApiSpec spec(es, options());
    // "path body-before-cursor"
    expectCases(
        spec,
        {
            {"GET",
             "/books/_search {\"",
             {"query", "aggs", "aggregations", "sort", "_source", "highlight", "suggest", "size"}},
            {"GET",
             "/books/_search {\"query\":{\"",
             {"match", "bool", "term", "range", "match_all", "nested"}},
            {"GET", "/books/_search {\"query\":{\"ma", {"match", "match_all", "match_phrase"}, {"bool"}},
            {"GET", "/books/_search {\"query\":{\"bool\":{\"must\":[{\"", {"match", "term", "bool"}},
            {"GET",
             "/books/_search {\"query\":{\"bool\":{\"filter\":{\"term\":{\"f\":1}},\"",
             {"must", "should", "minimum_should_match"},
             {"match"}},
            {"GET", "/books/_search {\"aggs\":{\"x\":{\"", {"terms", "date_histogram", "avg", "aggs"}},
            {"GET",
             "/books/_search {\"aggs\":{\"x\":{\"terms\":{\"field\":\"a\"},\"aggs\":{\"y\":{\"",
             {"avg", "max"}},
            {"GET", "/books/_search {\"query\":{\"match\":{\"title\":{\"operator\":\"", {"and", "or"}},
            {"GET", "/books/_search {\"highlight\":{\"", {"fields", "pre_tags", "post_tags"}},
            {"GET", "/books/_search {\"track_total_hits\":", {"true", "false"}},
            {"GET", "/books/_search {\"query\":{\"match\":{\"title\":{\"query\":\"a\"}}}}\n{\"", {}},
            {"PUT", "/books {\"", {"settings", "mappings", "aliases"}},
            {"PUT",
             "/books {\"mappings\":{\"properties\":{\"f\":{\"type\":\"",
             {"keyword", "text", "date", "long", "nested"}},
            {"PUT",
             "/books {\"mappings\":{\"properties\":{\"f\":{\"type\":\"keyword\",\"",
             {"ignore_above", "normalizer"},
             {"analyzer"}},
            {"PUT",
             "/books {\"mappings\":{\"properties\":{\"f\":{\"type\":\"text\",\"",
             {"analyzer", "fielddata"},
             {"normalizer"}},
            {"PUT", "/books {\"settings\":{\"", {"number_of_shards", "number_of_replicas", "analysis"}},
            {"GET", "/_cat/indices {\"", {}},
            {"GET", "/books/_search not json at all {{{ \"\\\"", {}},
        },
        true);
    // a body of a newline-delimited request: each line is read on its own
    const auto answer = spec.CompleteBody("POST", "/_bulk", "{\"index\":{\"_index\":\"a\"}}\n{\"f\":1}\n{\"");
    EXPECT_EQ(answer.error, "");
    const auto got = texts(answer.value);
    EXPECT_TRUE(has(got, "index") && has(got, "delete")) << answer.value.dump();
}

TEST_F(ApiSpecTest, DescribeNamesTheMatchedEndpoint) {
    ApiSpec spec(es, options());
    struct Row {
        std::string method, path, api, pattern;
    };
    for (const Row& row :
         std::vector<Row>{{"PUT", "/books", "indices.create", "/{index}"},
                          {"GET", "/books/_search?q=a", "search", "/{index}/_search"},
                          {"get", "_cat/indices", "cat.indices", "/_cat/indices"},
                          {"GET", "/_cat/indices/books", "cat.indices", "/_cat/indices/{index}"},
                          {"DELETE", "/books", "indices.delete", "/{index}"},
                          {"GET", "/books/_doc/1", "get", "/{index}/_doc/{id}"},
                          {"", "/_cluster/health", "cluster.health", "/_cluster/health"}}) {
        SCOPED_TRACE(row.method + " " + row.path);
        const auto answer = spec.Describe(row.method, row.path);
        ASSERT_EQ(answer.error, "");
        ASSERT_TRUE(answer.value.is_object()) << answer.value.dump();
        EXPECT_EQ(answer.value["api"], row.api);
        EXPECT_EQ(answer.value["path"], row.pattern);
        EXPECT_EQ(answer.value["docUrl"].get<std::string>().rfind("https://", 0), 0u);
        EXPECT_TRUE(answer.value["parameters"].is_array());
    }
    const auto create = spec.Describe("PUT", "/books").value;
    EXPECT_EQ(create["body"], "optional");
    EXPECT_NE(create["parameters"].dump().find("wait_for_active_shards"), std::string::npos);
    EXPECT_TRUE(spec.Describe("GET", "/a/b/c/d/e/f").value.is_null());
}

// Names are fetched once for a selection and again only after the refresh interval; a new
// selection fetches at once.
TEST_F(ApiSpecTest, ClusterNamesFollowTheSelectionAndRefreshAfterThirtySeconds) {
    ApiSpec spec(es, options());
    EXPECT_TRUE(has(*spec.indexNames(), "books"));
    cluster.createIndex("fresh");
    clockNow += std::chrono::seconds(29);
    EXPECT_FALSE(has(*spec.indexNames(), "fresh"));
    clockNow += std::chrono::seconds(1);
    EXPECT_TRUE(has(*spec.indexNames(), "fresh"));

    fakecluster::FakeCluster& other = clusters.emplace_back();
    other.createIndex("elsewhere");
    other.start();
    es->SetConnect("other", other.baseUrl(), "", "", "", false, false);
    const auto names = spec.indexNames();
    EXPECT_TRUE(has(*names, "elsewhere"));
    EXPECT_FALSE(has(*names, "books"));
    // a cluster that fails the request leaves the remembered names
    fakecluster::FaultRule failing;
    failing.path = "/_alias";
    failing.status = 500;
    other.addFault(failing);
    remember(QStringLiteral(R"(["kept"])"));
    es->SetConnect("failing", other.baseUrl(), "", "", "", false, false);
    EXPECT_EQ(*spec.indexNames(), std::vector<std::string>{"kept"});
    // a stored value that is not a list of names is no names
    remember(QStringLiteral("{not a list"));
    EXPECT_TRUE(spec.indexNames()->empty());
}

TEST_F(ApiSpecTest, AnUnreadableDataFileIsAnErrorForEveryQuestion) {
    const std::string broken = home.filePath(QStringLiteral("broken.json")).toStdString();
    for (const std::string content : {"", "{\"apis\": 3}", "[1,2", "{\"apis\":[]}"}) {
        std::ofstream(broken, std::ios::trunc) << content;
        ApiSpecOptions o = options();
        o.dataFile = broken;
        ApiSpec spec(es, o);
        EXPECT_NE(spec.CompletePath("GET", "/_c").error, "") << content;
        EXPECT_NE(spec.CompleteBody("GET", "/_search", "{\"").error, "") << content;
        EXPECT_NE(spec.Describe("GET", "/_search").error, "") << content;
    }
    ApiSpecOptions missing = options();
    missing.dataFile = home.filePath(QStringLiteral("absent.json")).toStdString();
    EXPECT_NE(ApiSpec(es, missing).Describe("GET", "/").error.find("无法打开"), std::string::npos);
}

TEST_F(ApiSpecTest, TheBridgeAnswersUnderApiSpec) {
    bridge::Services services;
    services.esService = es;
    services.apiSpec = std::make_shared<ApiSpec>(es, options());
    const auto registry = bridge::makeRegistry(services);
    const auto path = registry->call("ApiSpec", "ApiSpec", "CompletePath", json::array({"GET", "/boo"}));
    ASSERT_FALSE(path.error.has_value());
    EXPECT_EQ(texts(path.result), std::vector<std::string>{"books"});
    const auto body = registry->call("ApiSpec", "ApiSpec", "CompleteBody",
                                     json::array({"POST", "/_search", "{\"query\":{\"match_a"}));
    ASSERT_FALSE(body.error.has_value());
    EXPECT_EQ(texts(body.result), std::vector<std::string>{"match_all"});
    const auto described = registry->call("ApiSpec", "ApiSpec", "Describe", json::array({"PUT", "/books"}));
    ASSERT_FALSE(described.error.has_value());
    EXPECT_EQ(described.result["api"], "indices.create");
}
