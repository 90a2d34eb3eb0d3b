// Scroll searches page through a frozen view of the matching documents, as the index export uses them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "FakeCluster.h"
#include "StandInClient.h"

using fakecluster::FakeCluster;
using nlohmann::json;

namespace {

class ScrollTest : public ::testing::Test {
protected:
    void SetUp() override { cluster.start(); }

    std::string openScroll(const std::string& index, const std::string& query, std::size_t& firstPage) {
        const auto answer =
            client.post("/" + index + "/_search?scroll=3m", "{\"size\": 10000, \"query\": " + query + "}");
        EXPECT_EQ(answer.status, 200) << answer.body;
        const auto doc = answer.json();
        firstPage = doc["hits"]["hits"].size();
        return doc["_scroll_id"];
    }

    Answer nextPage(const std::string& scrollId) {
        return client.post("/_search/scroll", json{{"scroll", "3m"}, {"scroll_id", scrollId}}.dump());
    }

    FakeCluster cluster;
    StandInClient client{cluster};
};

TEST_F(ScrollTest, PagesOfTenThousandThenAnEmptyPage) {
    cluster.addDocuments("big", 25000, [](std::size_t i) { return "{\"n\":" + std::to_string(i) + "}"; });
    std::size_t first = 0;
    const std::string scrollId = openScroll("big", R"({"match_all": {}})", first);
    EXPECT_EQ(first, 10000u);
    std::set<long long> seen;
    std::vector<std::size_t> pages;
    for (int i = 0; i < 4; ++i) {
        const auto answer = nextPage(scrollId);
        ASSERT_EQ(answer.status, 200) << answer.body;
        const auto doc = answer.json();
        EXPECT_EQ(doc["_scroll_id"], scrollId);
        EXPECT_EQ(doc["hits"]["total"], json::parse(R"({"value":25000,"relation":"eq"})"));
        pages.push_back(doc["hits"]["hits"].size());
        for (const auto& hit : doc["hits"]["hits"]) {
            seen.insert(hit["_source"]["n"].get<long long>());
        }
    }
    EXPECT_EQ(pages, (std::vector<std::size_t>{10000, 5000, 0, 0}));
    EXPECT_EQ(seen.size(), 15000u);
    EXPECT_EQ(*seen.begin(), 10000);
    EXPECT_EQ(*seen.rbegin(), 24999);
}

TEST_F(ScrollTest, EmptyIndexAndSelectiveQuery) {
    cluster.createIndex("empty", fakecluster::IndexSpec{1, 0});
    std::size_t first = 1;
    const std::string emptyId = openScroll("empty", R"({"match_all": {}})", first);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(nextPage(emptyId).json()["hits"]["hits"].size(), 0u);

    std::vector<std::string> sources;
    for (int i = 0; i < 10; ++i) {
        sources.push_back("{\"k\":" + std::to_string(i % 5) + ",\"text\":\"第 " + std::to_string(i) +
                          " 条\"}");
    }
    cluster.addDocuments("ten", sources);
    const std::string scrollId = openScroll("ten", R"({"term":{"k":3}})", first);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(nextPage(scrollId).json()["hits"]["hits"].size(), 0u);
}

TEST_F(ScrollTest, ScrollSeesTheDocumentsAsTheyWereWhenItOpened) {
    cluster.addDocuments("live", 3, [](std::size_t i) { return "{\"i\":" + std::to_string(i) + "}"; });
    const auto opened = client.post("/live/_search?scroll=1m&size=2");
    const std::string scrollId = opened.json()["_scroll_id"];
    cluster.addDocuments("live", 5, [](std::size_t) { return std::string("{}"); });
    client.del("/live");
    const auto page = nextPage(scrollId).json();
    EXPECT_EQ(page["hits"]["hits"].size(), 1u);
    EXPECT_EQ(page["hits"]["total"]["value"], 3);
}

TEST_F(ScrollTest, ClearedExpiredAndForeignIdsAnswerLikeTheCluster) {
    cluster.addDocuments("docs", 5, [](std::size_t) { return std::string(R"({"a":1})"); });
    std::size_t first = 0;
    const std::string scrollId = openScroll("docs", R"({"match_all": {}})", first);
    EXPECT_EQ(cluster.openScrollCount(), 1u);

    const auto cleared = client.del("/_search/scroll", json{{"scroll_id", scrollId}}.dump());
    EXPECT_EQ(cleared.status, 200);
    EXPECT_EQ(cleared.json(), json::parse(R"({"succeeded":true,"num_freed":1})"));
    const auto again = client.del("/_search/scroll", json{{"scroll_id", scrollId}}.dump());
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.json()["num_freed"], 0);

    const auto missing = nextPage(scrollId);
    ASSERT_EQ(missing.status, 404);
    const auto doc = missing.json();
    EXPECT_EQ(doc["error"]["type"], "search_phase_execution_exception");
    EXPECT_EQ(doc["error"]["root_cause"][0]["type"], "search_context_missing_exception");
    EXPECT_EQ(doc["status"], 404);

    const std::string second = openScroll("docs", R"({"match_all": {}})", first);
    cluster.expireScrolls();
    EXPECT_EQ(nextPage(second).status, 404);

    const auto garbage = nextPage("not-a-scroll-id");
    EXPECT_EQ(garbage.status, 400);
    EXPECT_EQ(garbage.errorType(), "illegal_argument_exception");
    EXPECT_EQ(client.post("/_search/scroll", R"({"scroll":"3m"})").errorType(),
              "action_request_validation_exception");
    EXPECT_EQ(client.post("/_search/scroll", R"({"scroll":"soon","scroll_id":"x"})").errorType(),
              "parse_exception");
}

TEST_F(ScrollTest, RefusedScrollRequests) {
    cluster.addDocuments("docs", 2, [](std::size_t) { return std::string(R"({"a":1})"); });
    struct Case {
        std::string path;
        std::string body;
        int status;
        std::string type;
    };
    const std::vector<Case> cases = {
        {"/docs/_search?scroll=3m", R"({"size":10001})", 400, "search_phase_execution_exception"},
        {"/docs/_search?scroll=3m", R"({"from":5})", 400, "action_request_validation_exception"},
        {"/docs/_search?scroll=3", "", 400, "parse_exception"},
        {"/docs/_search?scroll=2d", "", 400, "illegal_argument_exception"},
        {"/nope/_search?scroll=1m", "", 404, "index_not_found_exception"},
    };
    for (const auto& c : cases) {
        const auto answer = client.post(c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body;
        EXPECT_EQ(answer.errorType(), c.type) << answer.body;
    }
    EXPECT_EQ(cluster.openScrollCount(), 0u);
}

}  // namespace
