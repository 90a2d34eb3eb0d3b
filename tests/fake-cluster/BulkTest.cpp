// _bulk takes a document that fits the mapping without building it; whatever the document, the item it
// answers and the mapping it leaves must be those of the single-document API, which always builds it.
#include <gtest/gtest.h>

#include <string>

#include "FakeCluster.h"
#include "StandInClient.h"

using fakecluster::FakeCluster;
using fakecluster::IndexSpec;
using nlohmann::json;

namespace {

constexpr const char* kMapping =
    R"({"properties":{"n":{"type":"integer"},"f":{"type":"double"},"b":{"type":"boolean"},"d":{"type":"date"},)"
    R"("k":{"type":"keyword"},"t":{"type":"text"},"o":{"properties":{"x":{"type":"long"}}},)"
    R"("s":{"dynamic":"strict","properties":{"y":{"type":"keyword"}}},)"
    R"("q":{"dynamic":"false","properties":{"z":{"type":"keyword"}}}}})";

TEST(BulkTest, AnItemIsWhatTheDocumentApiAnswers) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    const std::string documents[] = {
        R"({"n":1,"f":2.5,"b":true,"d":"2024-06-01T10:00:00Z","k":"a","t":"some words","o":{"x":3}})",
        R"({"n":[1,2,3],"k":["a","b"],"o":[{"x":1},{"x":2}],"d":1717200000000})",
        R"({"n":null,"k":null,"fresh":null})",
        R"({"fresh":"a new field"})",
        R"({"o":{"fresh":1}})",
        R"({"n":"12"})",
        R"({"n":"twelve"})",
        R"({"f":true})",
        R"({"b":"true"})",
        R"({"b":"maybe"})",
        R"({"d":"yesterday"})",
        R"({"d":"2024-06-01"})",
        R"({"k":{"inner":1}})",
        R"({"o":5})",
        R"({"s":{"y":"kept"}})",
        R"({"s":{"other":"refused"}})",
        R"({"q":{"z":"kept","other":{"deep":[1,{"x":2}]}}})",
        R"({"k":"a"} trailing)",
        R"({"k":)",
        R"([1,2])",
        R"("text")",
        R"({"k":)" + deep + "}",
        "{}",
    };
    FakeCluster cluster;
    cluster.createIndex("single", IndexSpec{1, 0, "", kMapping});
    cluster.createIndex("bulk", IndexSpec{1, 0, "", kMapping});
    cluster.start();
    StandInClient client(cluster);
    int id = 0;
    for (const auto& document : documents) {
        SCOPED_TRACE(document.substr(0, 80));
        const std::string docId = std::to_string(++id);
        const auto single = client.put("/single/_doc/" + docId, document);
        const auto bulk =
            client.send("POST", "/bulk/_bulk", R"({"index":{"_id":")" + docId + "\"}}\n" + document + "\n",
                        {{"Content-Type", "application/x-ndjson"}});
        ASSERT_EQ(bulk.status, 200) << bulk.body;
        const auto item = bulk.json()["items"][0]["index"];
        EXPECT_EQ(item["status"], single.status) << bulk.body << "\n" << single.body;
        EXPECT_EQ(bulk.json()["errors"], single.status >= 400);
        if (single.status >= 400) {
            EXPECT_EQ(item["error"]["type"], single.errorType()) << bulk.body << "\n" << single.body;
            EXPECT_EQ(item["error"]["reason"], single.json()["error"]["reason"]);
        } else {
            EXPECT_EQ(item["result"], single.json()["result"]);
            EXPECT_EQ(item["_version"], single.json()["_version"]);
        }
        EXPECT_EQ(client.get("/bulk/_mapping").json()["bulk"],
                  client.get("/single/_mapping").json()["single"]);
    }
    EXPECT_EQ(cluster.documentCount("bulk"), cluster.documentCount("single"));

    // A second write of an id replaces the document in both; a create of an existing id conflicts in both.
    const auto again =
        client.send("POST", "/bulk/_bulk",
                    "{\"index\":{\"_id\":\"1\"}}\n{\"k\":\"b\"}\n"
                    "{\"create\":{\"_id\":\"1\"}}\n{\"k\":\"c\"}\n{\"index\":{}}\n{\"k\":\"d\"}\n",
                    {{"Content-Type", "application/x-ndjson"}});
    ASSERT_EQ(again.status, 200) << again.body;
    const auto items = again.json()["items"];
    EXPECT_EQ(items[0]["index"]["result"], "updated");
    EXPECT_EQ(items[0]["index"]["_version"], 2);
    EXPECT_EQ(items[1]["create"]["status"], 409);
    EXPECT_EQ(items[1]["create"]["error"]["type"], "version_conflict_engine_exception");
    EXPECT_EQ(items[2]["index"]["status"], 201);
    EXPECT_EQ(items[2]["index"]["_id"].get<std::string>().size(), 20u);
    EXPECT_EQ(client.get("/bulk/_doc/1").json()["_source"], json::parse(R"({"k":"b"})"));

    // A malformed line anywhere refuses the whole request before anything is written.
    const auto before = cluster.documentCount("bulk");
    for (const char* body : {"{\"index\":{}}\n{\"k\":\"e\"}\n{\"index\":\n{\"k\":\"f\"}\n",
                             "{\"index\":{}}\n{\"k\":\"e\"}\n{\"upsert\":{}}\n{\"k\":\"f\"}\n",
                             "{\"index\":{}}\n{\"k\":\"e\"}\n{\"index\":{}}\n"}) {
        SCOPED_TRACE(body);
        const auto refused =
            client.send("POST", "/bulk/_bulk", body, {{"Content-Type", "application/x-ndjson"}});
        EXPECT_EQ(refused.status, 400) << refused.body;
        EXPECT_EQ(refused.errorType(), "illegal_argument_exception");
    }
    EXPECT_EQ(cluster.documentCount("bulk"), before);
}

}  // namespace
