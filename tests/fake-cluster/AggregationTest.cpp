// Search bodies sent with GET, and the aggregations of the stand-in against replies worked out by hand
// in the shapes Elasticsearch writes them.
#include <gtest/gtest.h>

#include <string>

#include "FakeCluster.h"
#include "StandInClient.h"

using fakecluster::FakeCluster;
using fakecluster::IndexSpec;
using nlohmann::json;

namespace {

class AggregationTest : public ::testing::Test {
protected:
    void SetUp() override {
        cluster.createIndex(
            "shop", IndexSpec{2, 0, "",
                              R"({"properties":{"category":{"type":"keyword"},"price":{"type":"double"},)"
                              R"("qty":{"type":"integer"},"sold_at":{"type":"date"},"name":{"type":"text"},)"
                              R"("tags":{"type":"keyword"},"active":{"type":"boolean"}}})"});
        const char* docs[] = {
            R"({"category":"a","price":10,"qty":1,"sold_at":"2024-06-01T10:00:00Z","name":"red apple","tags":["x","y"],"active":true})",
            R"({"category":"a","price":20,"qty":2,"sold_at":"2024-06-01T23:59:59Z","tags":["x"],"active":false})",
            R"({"category":"b","price":30,"qty":3,"sold_at":"2024-06-03T00:00:00Z","tags":[],"active":true})",
            R"({"category":"b","price":45.5,"qty":4,"sold_at":"2024-06-03T08:00:00+08:00","active":true})",
            R"({"category":"c","price":100,"sold_at":"2024-07-15"})",
            R"({"name":"no category"})"};
        int id = 1;
        for (const char* doc : docs) {
            cluster.addDocument("shop", doc, std::to_string(id++));
        }
        cluster.start();
    }

    Answer search(const std::string& body, const std::string& path = "/shop/_search") {
        return client.send("GET", path, body);
    }

    FakeCluster cluster;
    StandInClient client{cluster};
};

TEST_F(AggregationTest, GetRequestsCarryTheirBody) {
    const auto hits = search(R"({"query":{"term":{"category":"a"}}})");
    ASSERT_EQ(hits.status, 200) << hits.body;
    EXPECT_EQ(hits.json()["hits"]["total"]["value"], 2);
    const auto counted = client.send("GET", "/shop/_count", R"({"query":{"range":{"price":{"gte":30}}}})");
    ASSERT_EQ(counted.status, 200) << counted.body;
    EXPECT_EQ(counted.json()["count"], 3);
    // A broken body on GET is refused like one on POST, and the next request is answered normally.
    EXPECT_EQ(search(R"({"query":)").status, 400);
    EXPECT_EQ(client.get("/shop/_count").json()["count"], 6);
}

TEST_F(AggregationTest, EachKindAnswersInTheClustersShape) {
    struct Case {
        const char* name;
        const char* aggregation;  // the body of aggs.r
        const char* expected;     // aggregations.r
    };
    // clang-format off
    // One row per aggregation kind: the request and its whole expected result read better unbroken.
    const Case cases[] = {
        {"terms", R"({"terms":{"field":"category"}})",
         R"({"doc_count_error_upper_bound":0,"sum_other_doc_count":0,"buckets":[{"key":"a","doc_count":2},{"key":"b","doc_count":2},{"key":"c","doc_count":1}]})"},
        {"terms size and missing", R"({"terms":{"field":"category","size":1,"missing":"N/A"}})",
         R"({"doc_count_error_upper_bound":0,"sum_other_doc_count":4,"buckets":[{"key":"a","doc_count":2}]})"},
        {"terms by key with a sub-aggregation", R"({"terms":{"field":"category","order":{"_key":"desc"}},"aggs":{"p":{"avg":{"field":"price"}}}})",
         R"({"doc_count_error_upper_bound":0,"sum_other_doc_count":0,"buckets":[{"key":"c","doc_count":1,"p":{"value":100.0}},{"key":"b","doc_count":2,"p":{"value":37.75}},{"key":"a","doc_count":2,"p":{"value":15.0}}]})"},
        {"terms by a sub-aggregation", R"({"terms":{"field":"category","order":{"q":"asc"}},"aggs":{"q":{"sum":{"field":"qty"}}}})",
         R"({"doc_count_error_upper_bound":0,"sum_other_doc_count":0,"buckets":[{"key":"c","doc_count":1,"q":{"value":0.0}},{"key":"a","doc_count":2,"q":{"value":3.0}},{"key":"b","doc_count":2,"q":{"value":7.0}}]})"},
        {"terms of a boolean", R"({"terms":{"field":"active"}})",
         R"({"doc_count_error_upper_bound":0,"sum_other_doc_count":0,"buckets":[{"key":1,"key_as_string":"true","doc_count":3},{"key":0,"key_as_string":"false","doc_count":1}]})"},
        {"terms of several values", R"({"terms":{"field":"tags"}})",
         R"({"doc_count_error_upper_bound":0,"sum_other_doc_count":0,"buckets":[{"key":"x","doc_count":2},{"key":"y","doc_count":1}]})"},
        {"histogram fills the gaps", R"({"histogram":{"field":"price","interval":25}})",
         R"({"buckets":[{"key":0.0,"doc_count":2},{"key":25.0,"doc_count":2},{"key":50.0,"doc_count":0},{"key":75.0,"doc_count":0},{"key":100.0,"doc_count":1}]})"},
        {"date_histogram by month", R"({"date_histogram":{"field":"sold_at","calendar_interval":"month","format":"yyyy-MM"}})",
         R"({"buckets":[{"key_as_string":"2024-06","key":1717200000000,"doc_count":4},{"key_as_string":"2024-07","key":1719792000000,"doc_count":1}]})"},
        {"date_histogram in a time zone", R"({"date_histogram":{"field":"sold_at","fixed_interval":"1d","time_zone":"+08:00","min_doc_count":1}})",
         R"({"buckets":[{"key_as_string":"2024-06-01T00:00:00.000+08:00","key":1717171200000,"doc_count":1},{"key_as_string":"2024-06-02T00:00:00.000+08:00","key":1717257600000,"doc_count":1},{"key_as_string":"2024-06-03T00:00:00.000+08:00","key":1717344000000,"doc_count":2},{"key_as_string":"2024-07-15T00:00:00.000+08:00","key":1720972800000,"doc_count":1}]})"},
        {"range", R"({"range":{"field":"price","ranges":[{"to":20},{"from":20,"to":50},{"from":50,"key":"high"}]}})",
         R"({"buckets":[{"key":"*-20.0","to":20.0,"doc_count":1},{"key":"20.0-50.0","from":20.0,"to":50.0,"doc_count":3},{"key":"high","from":50.0,"doc_count":1}]})"},
        {"avg", R"({"avg":{"field":"price"}})", R"({"value":41.1})"},
        {"sum", R"({"sum":{"field":"qty"}})", R"({"value":10.0})"},
        {"min of a date", R"({"min":{"field":"sold_at"}})", R"({"value":1717236000000.0,"value_as_string":"2024-06-01T10:00:00.000Z"})"},
        {"max", R"({"max":{"field":"price"}})", R"({"value":100.0})"},
        {"max of nothing", R"({"max":{"field":"absent"}})", R"({"value":null})"},
        {"value_count", R"({"value_count":{"field":"category"}})", R"({"value":5})"},
        {"cardinality", R"({"cardinality":{"field":"category","precision_threshold":100}})", R"({"value":3})"},
        {"stats", R"({"stats":{"field":"price"}})", R"({"count":5,"min":10.0,"max":100.0,"avg":41.1,"sum":205.5})"},
        {"missing", R"({"missing":{"field":"category"}})", R"({"doc_count":1})"},
        {"filter with a sub-aggregation", R"({"filter":{"term":{"category":"b"}},"aggs":{"m":{"max":{"field":"qty"}}}})",
         R"({"doc_count":2,"m":{"value":4.0}})"},
        {"top_hits", R"({"top_hits":{"size":1,"sort":[{"price":"desc"}],"_source":["category"]}})",
         R"({"hits":{"total":{"value":6,"relation":"eq"},"max_score":null,"hits":[{"_index":"shop","_id":"5","_score":null,"_source":{"category":"c"},"sort":[100]}]}})"},
        {"dates past any calendar are left out", R"({"date_histogram":{"field":"qty","calendar_interval":"year","extended_bounds":{"min":1e300,"max":-1e300}}})",
         R"({"buckets":[{"key_as_string":"1970-01-01T00:00:00.000Z","key":0,"doc_count":4}]})"},
        {"meta comes back", R"({"value_count":{"field":"qty"},"meta":{"owner":"ops"}})", R"({"meta":{"owner":"ops"},"value":4})"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = search(std::string(R"({"size":0,"aggs":{"r":)") + c.aggregation + "}}");
        ASSERT_EQ(answer.status, 200) << answer.body;
        const auto reply = answer.json();
        EXPECT_TRUE(reply["hits"]["hits"].empty());
        EXPECT_EQ(reply["hits"]["total"]["value"], 6);
        EXPECT_EQ(reply["aggregations"]["r"], json::parse(c.expected)) << reply["aggregations"]["r"].dump();
    }
}

TEST_F(AggregationTest, RefusalsAreTheClustersErrorDocuments) {
    struct Case {
        const char* aggregation;
        int status;
        const char* type;       // error.type
        const char* rootCause;  // error.root_cause[0].type
    };
    const Case cases[] = {
        {R"({"terms":{"field":"name"}})", 400, "search_phase_execution_exception",
         "illegal_argument_exception"},
        {R"({"avg":{"field":"category"}})", 400, "search_phase_execution_exception",
         "illegal_argument_exception"},
        {R"({"nope":{"field":"category"}})", 400, "x_content_parse_exception", "x_content_parse_exception"},
        {R"({"terms":{"field":"category","colour":1}})", 400, "x_content_parse_exception",
         "x_content_parse_exception"},
        {R"({"histogram":{"field":"price"}})", 400, "illegal_argument_exception",
         "illegal_argument_exception"},
        {R"({"histogram":{"field":"price","interval":0.0001}})", 400, "too_many_buckets_exception",
         "too_many_buckets_exception"},
        {R"({"date_histogram":{"field":"sold_at","calendar_interval":"2d"}})", 400,
         "illegal_argument_exception", "illegal_argument_exception"},
        {R"({"avg":{"field":"price"},"aggs":{"x":{"max":{"field":"price"}}}})", 400,
         "aggregation_initialization_exception", "aggregation_initialization_exception"},
        {R"({"terms":{"field":"category","order":{"absent":"asc"}}})", 400, "aggregation_execution_exception",
         "aggregation_execution_exception"},
        {R"({"range":{"field":"price"}})", 400, "illegal_argument_exception", "illegal_argument_exception"},
        {R"({})", 400, "parsing_exception", "parsing_exception"},
        {R"([])", 400, "parsing_exception", "parsing_exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aggregation);
        const auto answer = search(std::string(R"({"aggs":{"r":)") + c.aggregation + "}}");
        ASSERT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(answer.errorType(), c.type) << answer.body;
        EXPECT_EQ(answer.json()["error"]["root_cause"][0]["type"], c.rootCause) << answer.body;
    }
}

TEST_F(AggregationTest, AScrollCarriesTheAggregationsOnItsFirstPage) {
    const auto first =
        client.post("/shop/_search?scroll=1m", R"({"size":4,"aggs":{"c":{"cardinality":{"field":"tags"}}}})");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json()["aggregations"]["c"]["value"], 2);
    const auto next = client.post("/_search/scroll", json{{"scroll_id", first.json()["_scroll_id"]}}.dump());
    ASSERT_EQ(next.status, 200) << next.body;
    EXPECT_FALSE(next.json().contains("aggregations"));
    EXPECT_EQ(next.json()["hits"]["hits"].size(), 2u);
}

}  // namespace
