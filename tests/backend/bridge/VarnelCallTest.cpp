#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>

#include "FakeCluster.h"
#include "SecretService.h"
#include "TempHome.h"

namespace {

using nlohmann::json;
using varnel::test::kTestCredentialService;
using varnel::test::TempHome;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// Runs varnel-call in the temporary home on in.jsonl; replies in out.txt, diagnostics in err.txt.
int runCall(const TempHome& home, const std::string& credentialService = kTestCredentialService) {
    const std::string command = std::string("cd '") + home.path() + "' && HOME='" + home.path() + "' '" +
                                VARNEL_CALL_BINARY + "' --credential-service '" + credentialService +
                                "' < in.jsonl > out.txt 2> err.txt";
    return std::system(command.c_str());
}

TEST(VarnelCall, RunsLinesInOrderInOneProcess) {
    VARNEL_REQUIRE_SECRET_SERVICE();
    TempHome home;
    TempHome::write(
        home.file("in.jsonl"),
        R"({"group":"config","service":"AppConfig","op":"GetConfig","args":[]})"
        "\n\n"
        R"({"group":"config","service":"AppConfig","op":"SaveConfig","args":[{"width":1000,"height":700,"language":"en","theme":"light","connects":[{"id":1,"name":"local","host":"http://127.0.0.1:9200","password":"call-secret"}]}]})"
        "\n"
        R"({"group":"config","service":"AppConfig","op":"GetConfig","args":[]})"
        "\n"
        R"({"group":"config","service":"AppConfig","op":"Frobnicate","args":[]})"
        "\n"
        "not json\n");
    ASSERT_EQ(runCall(home), 0);

    auto out = lines(TempHome::read(home.file("out.txt")));
    ASSERT_EQ(out.size(), 5u) << TempHome::read(home.file("out.txt"));
    EXPECT_EQ(out[0],
              R"({"result":{"connects":[],"height":870,"language":"zh-CN","theme":"dark","width":1600}})");
    EXPECT_EQ(out[1], R"({"result":""})");
    json reread = json::parse(out[2]);
    EXPECT_EQ(reread["result"]["width"], 1000);
    EXPECT_EQ(reread["result"]["connects"][0]["host"], "http://127.0.0.1:9200");
    EXPECT_EQ(reread["result"]["connects"][0]["password"], "call-secret");
    EXPECT_EQ(json::parse(out[3]), json({{"error", "unknown operation config.AppConfig.Frobnicate"}}));
    EXPECT_TRUE(json::parse(out[4]).contains("error"));

    // The settings path printed on save went to standard error, not among the replies.
    EXPECT_NE(TempHome::read(home.file("err.txt")).find(".varnel/config.yaml"), std::string::npos);
    struct stat info {};
    EXPECT_EQ(::stat(home.settingsFolder().c_str(), &info), 0);

    // The password went to the service it was told, and only there.
    TempHome::write(home.file("in.jsonl"),
                    R"({"group":"config","service":"AppConfig","op":"GetConfig","args":[]})"
                    "\n");
    const std::string otherService = std::string(kTestCredentialService) + "-other";
    for (const auto& [service, password] :
         {std::pair{std::string(kTestCredentialService), "call-secret"}, std::pair{otherService, ""}}) {
        SCOPED_TRACE(service);
        ASSERT_EQ(runCall(home, service), 0);
        auto connects = json::parse(TempHome::read(home.file("out.txt")))["result"]["connects"];
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects[0]["password"], password);
    }
}

TEST(VarnelCall, SelectsAStandInAndListsItsNodesAndShards) {
    TempHome home;
    fakecluster::FakeCluster cluster;
    cluster.seedDemo();
    cluster.start();
    TempHome::write(home.file("in.jsonl"),
                    R"({"group":"service","service":"ESService","op":"GetNodes","args":[]})"
                    "\n"
                    R"({"group":"service","service":"ESService","op":"SetConnect","args":["demo",")" +
                        cluster.baseUrl() +
                        R"(","","","",false,false]})"
                        "\n"
                        R"({"group":"service","service":"ESService","op":"GetNodes","args":[]})"
                        "\n"
                        R"({"group":"service","service":"ESService","op":"GetShards","args":[]})"
                        "\n"
                        R"({"group":"service","service":"ESService","op":"ExplainAllocation",)"
                        R"("args":["inventory-legacy",0,true]})"
                        "\n");
    ASSERT_EQ(runCall(home), 0);
    auto out = lines(TempHome::read(home.file("out.txt")));
    ASSERT_EQ(out.size(), 5u) << TempHome::read(home.file("out.txt"));
    EXPECT_EQ(json::parse(out[0])["result"]["err"], "请先选择一个集群");
    EXPECT_EQ(json::parse(out[1]), json({{"result", nullptr}}));
    json nodes = json::parse(out[2])["result"];
    EXPECT_EQ(nodes["err"], "");
    ASSERT_EQ(nodes["results"].size(), 3u);
    EXPECT_TRUE(nodes["results"][0].contains("name"));
    json shards = json::parse(out[3])["result"];
    EXPECT_EQ(shards["err"], "");
    const auto unassignedPrimary =
        std::find_if(shards["results"].begin(), shards["results"].end(), [](const json& s) {
            return s["index"] == "inventory-legacy" && s["primary"] == true && s["state"] == "UNASSIGNED";
        });
    ASSERT_NE(unassignedPrimary, shards["results"].end()) << out[3].substr(0, 2000);
    EXPECT_TRUE((*unassignedPrimary)["unassignedReason"].is_string());
    json explained = json::parse(out[4])["result"];
    EXPECT_EQ(explained["err"], "");
    EXPECT_EQ(explained["result"]["index"], "inventory-legacy");
    EXPECT_EQ(explained["result"]["currentState"], "unassigned");
    EXPECT_EQ(explained["result"]["nodes"].size(), 3u);
    // The connect line is a diagnostic, not a reply.
    EXPECT_NE(TempHome::read(home.file("err.txt")).find(cluster.baseUrl()), std::string::npos);
}

// A protected connection with an API key, driven line by line: saved, made current, tested,
// refused a change, allowed one; its key comes back in a new process and never reaches the file.
TEST(VarnelCall, DrivesAProtectedConnectionWithAnApiKey) {
    VARNEL_REQUIRE_SECRET_SERVICE();
    TempHome home;
    fakecluster::FakeCluster cluster;
    cluster.createIndex("logs");
    cluster.start();
    const json record = {{"id", 8},
                         {"name", "prod"},
                         {"host", cluster.baseUrl()},
                         {"authType", "apikey"},
                         {"apiKey", "Y2FsbC1hcGlrZXk="},
                         {"readOnly", true},
                         {"color", "#e5484d"}};
    const auto line = [](const std::string& service, const std::string& op, const json& args) {
        const std::string group = service == "AppConfig" ? "config" : "service";
        return json({{"group", group}, {"service", service}, {"op", op}, {"args", args}}).dump() + "\n";
    };
    json config = {{"width", 1000}, {"height", 700}, {"language", "zh-CN"}, {"theme", "dark"}};
    config["connects"] = json::array({record});
    TempHome::write(home.file("in.jsonl"),
                    line("AppConfig", "SaveConfig", json::array({config})) +
                        line("ESService", "UseConnect", json::array({record})) +
                        line("ESService", "TestConnect", json::array({record})) +
                        line("ESService", "DeleteIndex", json::array({"logs"})) +
                        line("ESService", "Search", json::array({"POST", "/logs/_search", json::object()})) +
                        line("ESService", "AllowWrites", json::array({10})) +
                        line("ESService", "Search", json::array({"PUT", "/made-by-call", json::object()})) +
                        line("ESService", "GetServerInfo", json::array()));
    ASSERT_EQ(runCall(home), 0) << TempHome::read(home.file("err.txt"));
    auto out = lines(TempHome::read(home.file("out.txt")));
    ASSERT_EQ(out.size(), 8u) << TempHome::read(home.file("out.txt"));
    EXPECT_EQ(json::parse(out[0])["result"], "");
    const json used = json::parse(out[1])["result"];
    EXPECT_EQ(used["err"], "");
    EXPECT_EQ(used["result"]["label"], "Elasticsearch 8.7.1");
    EXPECT_EQ(json::parse(out[2])["result"]["err"], "");
    const std::string refused = json::parse(out[3])["result"]["err"];
    EXPECT_EQ(refused.rfind("只读连接", 0), 0u) << refused;
    EXPECT_NE(refused.find("DELETE /logs"), std::string::npos) << refused;
    EXPECT_EQ(json::parse(out[4])["result"]["err"], "");
    EXPECT_EQ(json::parse(out[5])["result"]["result"]["secondsLeft"], 600);
    EXPECT_EQ(json::parse(out[6])["result"]["err"], "");
    EXPECT_EQ(json::parse(out[7])["result"]["result"], used["result"]);

    for (const auto& request : cluster.requests()) {
        EXPECT_EQ(request.header("Authorization"), "ApiKey Y2FsbC1hcGlrZXk=") << request.path;
        EXPECT_NE(request.method, "DELETE");
    }
    EXPECT_EQ(cluster.lastRequest()->path, "/made-by-call");

    // A new process reads the key back from the keyring; the file never held it.
    TempHome::write(home.file("in.jsonl"), line("AppConfig", "GetConfig", json::array()));
    ASSERT_EQ(runCall(home), 0);
    const json connect = json::parse(TempHome::read(home.file("out.txt")))["result"]["connects"][0];
    ASSERT_TRUE(connect.is_object()) << TempHome::read(home.file("out.txt"))
                                     << TempHome::read(home.file("err.txt"));
    EXPECT_EQ(connect["apiKey"], "Y2FsbC1hcGlrZXk=");
    EXPECT_EQ(connect["readOnly"], true);
    EXPECT_EQ(connect["color"], "#e5484d");
    const std::string file = TempHome::read(home.settingsFolder() + "/config.yaml");
    EXPECT_EQ(file.find("Y2FsbC1hcGlrZXk"), std::string::npos) << file;
    EXPECT_NE(file.find("authtype: apikey"), std::string::npos) << file;
    EXPECT_EQ(TempHome::read(home.file("err.txt")).find("Y2FsbC1hcGlrZXk"), std::string::npos);
}

// A line nested too deep for the stack is answered with an error, and the next line still runs;
// brackets inside strings are no nesting.
TEST(VarnelCall, RefusesLinesNestedTooDeep) {
    TempHome home;
    const std::string getConfig = R"({"group":"config","service":"AppConfig","op":"GetConfig","args":[]})";
    const std::string deepArgs = R"({"group":"config","service":"AppConfig","op":"GetConfig","args":)" +
                                 std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::string bracketsInAString =
        R"({"note":"\")" + std::string(2000, '[') + R"(",)" + getConfig.substr(1);
    TempHome::write(home.file("in.jsonl"), deepArgs + "\n" + std::string(600, '{') + "\n" +
                                               bracketsInAString + "\n" + getConfig + "\n");
    ASSERT_EQ(runCall(home), 0) << TempHome::read(home.file("err.txt")).substr(0, 2000);

    auto out = lines(TempHome::read(home.file("out.txt")));
    ASSERT_EQ(out.size(), 4u);
    const json refused = {{"error", "invalid request: nested deeper than 512 levels"}};
    EXPECT_EQ(json::parse(out[0]), refused);
    EXPECT_EQ(json::parse(out[1]), refused);
    EXPECT_EQ(json::parse(out[2])["result"]["width"], 1600);
    EXPECT_EQ(out[3], out[2]);
}

TEST(VarnelCall, HelpListsOperationsAndUnknownOptionsFail) {
    TempHome home;
    const std::string binary = std::string("'") + VARNEL_CALL_BINARY + "'";
    ASSERT_EQ(std::system((binary + " --help > help.txt").c_str()), 0);
    const std::string help = TempHome::read(home.file("help.txt"));
    EXPECT_NE(help.find("config AppConfig GetConfig"), std::string::npos) << help;
    EXPECT_NE(help.find("--credential-service NAME"), std::string::npos) << help;
    for (const char* options : {" --port 1", " --credential-service", " --credential-service ''"}) {
        SCOPED_TRACE(options);
        EXPECT_NE(std::system((binary + options + " > /dev/null 2>&1 < /dev/null").c_str()), 0);
    }
}

// The REST API knowledge answers from the embedded data, with the stand-in's names once one is
// selected.
TEST(VarnelCall, AnswersApiSpecQuestions) {
    TempHome home;
    fakecluster::FakeCluster cluster;
    cluster.createIndex("products");
    cluster.start();
    TempHome::write(
        home.file("in.jsonl"),
        R"({"group":"ApiSpec","service":"ApiSpec","op":"Describe","args":["PUT","/products"]})"
        "\n"
        R"({"group":"service","service":"ESService","op":"SetConnect","args":["s",")" +
            cluster.baseUrl() +
            R"(","","","",false,false]})"
            "\n"
            R"({"group":"ApiSpec","service":"ApiSpec","op":"CompletePath","args":["GET","/pro"]})"
            "\n"
            R"({"group":"ApiSpec","service":"ApiSpec","op":"CompleteBody","args":["POST","/products/_search","{\"query\":{\"match_p"]})"
            "\n");
    ASSERT_EQ(runCall(home), 0);
    auto out = lines(TempHome::read(home.file("out.txt")));
    ASSERT_EQ(out.size(), 4u) << TempHome::read(home.file("out.txt"));
    EXPECT_EQ(json::parse(out[0])["result"]["api"], "indices.create");
    EXPECT_EQ(json::parse(out[2])["result"], json::parse(R"([{"kind":"index","text":"products"}])"));
    const json body = json::parse(out[3])["result"];
    ASSERT_EQ(body.size(), 2u) << out[3];
    EXPECT_EQ(body[0]["text"], "match_phrase");
    EXPECT_EQ(body[1]["text"], "match_phrase_prefix");
}

}  // namespace
