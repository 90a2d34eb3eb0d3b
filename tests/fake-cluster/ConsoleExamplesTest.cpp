// Every built-in example of the REST console, read from the console's own list, sent the way the
// console sends it by default (GET /_search with the example as the body) to the demo cluster.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "FakeCluster.h"
#include "StandInClient.h"
#include "frontend/views/rest/RestExamples.h"

using nlohmann::json;

namespace {

// A metric answers with a value, a bucketing aggregation with at least one bucket.
bool answered(const json& result) {
    if (result.contains("buckets")) {
        return !result["buckets"].empty();
    }
    if (result.contains("value")) {
        return !result["value"].is_null();
    }
    return result.contains("hits") || result.contains("doc_count");
}

TEST(ConsoleExamplesTest, EveryExampleAnswersAgainstTheDemo) {
    fakecluster::FakeCluster cluster;
    cluster.seedDemo();
    cluster.start();
    StandInClient client(cluster);
    const auto& examples = varnel::frontend::restExamples();
    ASSERT_GE(examples.size(), 15);
    for (const auto& example : examples) {
        SCOPED_TRACE(example.title.toStdString());
        const std::string body = example.body.toStdString();
        const auto request = json::parse(body);
        const auto answer = client.send("GET", "/_search", body);
        ASSERT_GE(answer.status, 200) << answer.body;
        ASSERT_LT(answer.status, 300) << answer.body;
        const auto reply = answer.json();
        EXPECT_EQ(reply["timed_out"], false);
        EXPECT_EQ(reply["_shards"]["failed"], 0);
        ASSERT_TRUE(reply["hits"]["total"]["value"].is_number()) << answer.body;
        const auto size = request.value("size", 10);
        EXPECT_LE(reply["hits"]["hits"].size(), static_cast<std::size_t>(size));
        if (request.contains("track_total_hits")) {
            EXPECT_EQ(reply["hits"]["total"]["relation"], "eq");
        }
        // An example that finds nothing in the demo teaches nothing; one that asks only for
        // aggregations must at least answer them.
        if (size > 0) {
            EXPECT_GE(reply["hits"]["total"]["value"], 1) << answer.body;
            EXPECT_FALSE(reply["hits"]["hits"].empty()) << answer.body;
        }
        if (!request.contains("aggs")) {
            EXPECT_GT(size, 0);
            EXPECT_FALSE(reply.contains("aggregations"));
            continue;
        }
        ASSERT_TRUE(reply["aggregations"].is_object()) << answer.body;
        EXPECT_FALSE(reply["aggregations"].empty()) << answer.body;
        std::set<std::string> asked;
        for (const auto& [name, aggregation] : request["aggs"].items()) {
            asked.insert(name);
            ASSERT_TRUE(reply["aggregations"].contains(name)) << answer.body;
            EXPECT_TRUE(answered(reply["aggregations"][name]))
                << name << ": " << reply["aggregations"][name].dump();
        }
        std::set<std::string> given;
        for (const auto& [name, result] : reply["aggregations"].items()) {
            given.insert(name);
        }
        EXPECT_EQ(given, asked);
    }
}

}  // namespace
