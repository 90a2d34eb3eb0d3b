#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <future>
#include <thread>

#include "FakeCluster.h"
#include "TempHome.h"
#include "backend/bridge/AsyncRunner.h"
#include "backend/bridge/Operations.h"
#include "backend/config/AppConfig.h"
#include "backend/config/MemoryCredentialStore.h"
#include "backend/service/ESService.h"
#include "backend/types/Tag.h"

namespace varnel::bridge {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A service with the kinds of signatures real ones have.
struct Probe {
    std::string Echo(std::string text, std::int64_t number, bool flag) {
        return text + "/" + std::to_string(number) + "/" + (flag ? "true" : "false");
    }
    Connect Host(Connect connect) { return connect; }
    std::optional<Tag> Latest(bool present) {
        if (!present) {
            return std::nullopt;
        }
        return Tag{"Release", " v1 ", "notes"};
    }
    json Nested() const { return json::parse(R"({"b":{"z":1,"a":2},"a":[{"y":1,"x":2}]})"); }
    Fallible<std::string> Dialog(bool fail) {
        return fail ? Fallible<std::string>{"", "no window"} : Fallible<std::string>{"/p", ""};
    }
    void Nothing() {}
    std::string Slow(std::int64_t ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return "slow " + std::to_string(ms);
    }
};

std::shared_ptr<Registry> probeRegistry() {
    auto registry = std::make_shared<Registry>();
    auto probe = std::make_shared<Probe>();
    registry->add("test", "Probe", "Echo", probe, &Probe::Echo);
    registry->add("test", "Probe", "Host", probe, &Probe::Host);
    registry->add("test", "Probe", "Latest", probe, &Probe::Latest);
    registry->add("test", "Probe", "Nested", probe, &Probe::Nested);
    registry->add("test", "Probe", "Dialog", probe, &Probe::Dialog);
    registry->add("test", "Probe", "Nothing", probe, &Probe::Nothing);
    registry->add("test", "Probe", "Slow", probe, &Probe::Slow);
    return registry;
}

TEST(Bridge, DecodesArgumentsAndEncodesResults) {
    auto registry = probeRegistry();
    struct Case {
        const char* op;
        json args;
        json expected;  // {"result":…} or {"error":…}
    };
    const std::vector<Case> cases = {
        {"Echo", json::parse(R"(["a", 7, true])"), json{{"result", "a/7/true"}}},
        {"Echo", json::parse(R"([null, null, null])"), json{{"result", "/0/false"}}},
        {"Echo", json::parse(R"(["a", 7.0, false])"), json{{"result", "a/7/false"}}},
        {"Host", json::parse(R"([{"name":"n","host":"h","port":9200,"useSSL":true,"extra":{"x":1}}])"),
         json{{"result",
               {{"id", 0},
                {"name", "n"},
                {"host", "h"},
                {"username", ""},
                {"password", ""},
                {"useSSL", true},
                {"skipSSLVerify", false},
                {"caCert", ""}}}}},
        {"Latest", json::parse("[false]"), json{{"result", nullptr}}},
        {"Latest", json::parse("[true]"),
         json{{"result", {{"name", "Release"}, {"tag_name", " v1 "}, {"body", "notes"}}}}},
        {"Dialog", json::parse("[false]"), json{{"result", "/p"}}},
        {"Dialog", json::parse("[true]"), json{{"error", "no window"}}},
        {"Nothing", json::array(), json{{"result", nullptr}}},
        {"Nothing", nullptr, json{{"result", nullptr}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.op) + " " + test.args.dump());
        EXPECT_EQ(registry->call("test", "Probe", test.op, test.args).toJson(), test.expected);
    }
    // Members sorted by key at every level, whatever order the operation built.
    EXPECT_EQ(registry->call("test", "Probe", "Nested", json::array()).toJson().dump(),
              R"({"result":{"a":[{"x":2,"y":1}],"b":{"a":2,"z":1}}})");
}

TEST(Bridge, BadCallsAreErrorValues) {
    auto registry = probeRegistry();
    struct Case {
        const char* group;
        const char* op;
        json args;
        const char* errorPart;
    };
    const std::vector<Case> cases = {
        {"test", "Missing", json::array(), "unknown operation test.Probe.Missing"},
        {"nope", "Echo", json::array(), "unknown operation nope.Probe.Echo"},
        {"test", "Echo", json::parse(R"(["a"])"), "received 1 arguments, expected 3"},
        {"test", "Echo", json::parse(R"({"text":"a"})"), "arguments must be a JSON array"},
        {"test", "Echo", json::parse(R"([1, 7, true])"), "cannot decode number into string"},
        {"test", "Echo", json::parse(R"(["a", "7", true])"), "cannot decode string into integer"},
        {"test", "Echo", json::parse(R"(["a", 7.5, true])"), "cannot decode number into integer"},
        {"test", "Echo", json::parse(R"(["a", 7, 1])"), "cannot decode number into bool"},
        {"test", "Host", json::parse(R"([[1]])"), "cannot decode array into record"},
        {"test", "Host", json::parse(R"([{"id":"1"}])"), "member \"id\""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.op) + " " + test.args.dump());
        Reply reply = registry->call(test.group, "Probe", test.op, test.args);
        ASSERT_FALSE(reply.ok());
        EXPECT_NE(reply.error->find(test.errorPart), std::string::npos) << *reply.error;
        EXPECT_TRUE(reply.result.is_null());
    }
}

TEST(Bridge, AppConfigOperationsAreRegistered) {
    test::TempHome home;
    Services services;
    services.appConfig = std::make_shared<AppConfig>(std::make_shared<MemoryCredentialStore>());
    auto registry = makeRegistry(services);
    EXPECT_EQ(registry->call("config", "AppConfig", "GetVersion", json::array()).toJson(),
              (json{{"result", "v0.26"}}));
    json saved = json::parse(R"({"width":1200,"height":800,"language":"en","theme":"light",
        "connects":[{"id":3,"name":"c","host":"http://h:1","port":1}]})");
    EXPECT_EQ(registry->call("config", "AppConfig", "SaveConfig", json::array({saved})).toJson(),
              (json{{"result", ""}}));
    json read = registry->call("config", "AppConfig", "GetConfig", json::array()).result;
    EXPECT_EQ(read["width"], 1200);
    EXPECT_EQ(read["connects"][0]["name"], "c");
    EXPECT_FALSE(read["connects"][0].contains("port"));
    EXPECT_EQ(registry->call("config", "AppConfig", "OpenFileDialog", json::array({json::object()}))
                  .error.value_or(""),
              "no window to attach the dialog to");
}

class AsyncRunnerTest : public testing::Test {
protected:
    static bool waitFor(const std::function<bool()>& done, int ms = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    }
};

TEST_F(AsyncRunnerTest, RepliesArriveOnTheCallersThreadAndCallsOverlap) {
    AsyncRunner runner(probeRegistry());
    QObject context;
    std::vector<std::string> order;
    bool onUiThread = true;
    auto handler = [&](const Reply& reply) {
        onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        order.push_back(reply.result.get<std::string>());
    };
    runner.call("test", "Probe", "Slow", json::array({400}), &context, handler);
    runner.call("test", "Probe", "Slow", json::array({10}), &context, handler);
    ASSERT_TRUE(waitFor([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"slow 10",
                                               "slow 400"}));  // the long call does not block the short one
    EXPECT_TRUE(onUiThread);
}

TEST_F(AsyncRunnerTest, ReplyForAGoneContextOrRunnerIsDropped) {
    auto runner = std::make_unique<AsyncRunner>(probeRegistry());
    int delivered = 0;
    auto context = std::make_unique<QObject>();
    runner->call("test", "Probe", "Slow", json::array({100}), context.get(),
                 [&](const Reply&) { delivered++; });
    context.reset();
    QObject alive;
    runner->call("test", "Probe", "Slow", json::array({100}), &alive, [&](const Reply&) { delivered += 10; });
    ASSERT_TRUE(waitFor([&] { return delivered == 10; }));
    EXPECT_EQ(delivered, 10);

    runner->call("test", "Probe", "Slow", json::array({100}), &alive,
                 [&](const Reply&) { delivered += 100; });
    runner.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 10);
}

// Stopping the runner while calls still run, as quitting the window does.
class RunnerStopTest : public AsyncRunnerTest {
protected:
    void SetUp() override {
        cluster.start();
        auto service = std::make_shared<ESService>();  // the 30 s request bound, as in the window
        service->SetConnect("test", cluster.baseUrl(), "", "", "", false, false);
        Services services;
        services.esService = service;
        std::shared_ptr<const Registry> registry = makeRegistry(services);
        registryAlive = registry;
        runner = std::make_unique<AsyncRunner>(std::move(registry));
    }

    // Replies that came in anyway, once the event loop has had its chance.
    int deliveredAfterAWhile() {
        waitFor([] { return false; }, 200);
        return delivered;
    }

    // The runner alone holds the registry and through it the service: once its workers are
    // joined, nothing does.
    bool workersReleasedTheServices() const { return registryAlive.expired(); }

    void call(const std::string& operation, json args) {
        runner->call("service", "ESService", operation, std::move(args), &context,
                     [this](const Reply&) { ++delivered; });
    }

    test::TempHome home;
    fakecluster::FakeCluster cluster;
    std::weak_ptr<const Registry> registryAlive;
    std::unique_ptr<AsyncRunner> runner;
    QObject context;
    int delivered = 0;
};

TEST_F(RunnerStopTest, QuitDuringABigExportJoinsItsWorkerAndLeavesAnIncompleteFile) {
    cluster.createIndex("big");
    cluster.addDocuments("big", 100000, [](std::size_t i) { return "{\"n\":" + std::to_string(i) + "}"; });
    // Ten pages, each scroll held back a little, so the stop lands while the export is under way.
    cluster.addFault({.method = "POST", .path = "/_search/scroll", .delay = 100ms});
    const std::string path = home.file("big.json");
    call("DownloadESIndex", {"big", "", path});
    ASSERT_TRUE(waitFor([&] { return cluster.requestCount() >= 3; }));

    EXPECT_EQ(runner->stop(), 0);
    EXPECT_EQ(runner->inFlight(), 0);
    runner.reset();
    EXPECT_TRUE(workersReleasedTheServices());
    EXPECT_EQ(deliveredAfterAWhile(), 0);

    // The remaining pages would have taken well under the bound: only the stop ended it early.
    const std::string written = test::TempHome::read(path);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), '[');
    EXPECT_NE(written.back(), ']');
    EXPECT_FALSE(json::accept(written));
    EXPECT_LT(cluster.requestCount(), 11u);
}

TEST_F(RunnerStopTest, DestroyingTheRunnerAbortsAHangingRequest) {
    cluster.addFault({.method = "GET", .path = "/_cluster/health", .delay = 10min});
    call("GetHealth", json::array());
    call("GetHealth", json::array());
    ASSERT_TRUE(waitFor([&] { return cluster.requestCount() == 2; }));

    // Without the stop reaching the transfers the bound would run out with both still waiting.
    runner.reset();
    EXPECT_TRUE(workersReleasedTheServices());
    EXPECT_EQ(deliveredAfterAWhile(), 0);
}

TEST_F(RunnerStopTest, AWorkerDeafToItsStopIsReportedAndLeftBehindSafely) {
    auto registry = std::make_shared<Registry>();
    std::promise<void> release;
    registry->add("test", "Probe", "Deaf", 0, [released = release.get_future().share()](const json&) {
        released.wait();
        return Reply{"late", std::nullopt};
    });
    std::weak_ptr<const Registry> deafAlive = registry;
    runner = std::make_unique<AsyncRunner>(std::move(registry));
    runner->call("test", "Probe", "Deaf", json::array(), &context, [this](const Reply&) { ++delivered; });

    testing::internal::CaptureStderr();
    const int left = runner->stop(100ms);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(left, 1);
    EXPECT_NE(diagnostics.find("test.Probe.Deaf did not end within 100 ms"), std::string::npos)
        << diagnostics;

    // A stopped runner starts nothing more.
    runner->call("test", "Probe", "Deaf", json::array(), &context, [this](const Reply&) { ++delivered; });
    EXPECT_EQ(runner->inFlight(), 1);

    // The worker ends after its runner is gone; it still holds the registry it uses, and its
    // reply goes nowhere.
    runner.reset();
    EXPECT_FALSE(deafAlive.expired());
    release.set_value();
    EXPECT_TRUE(waitFor([&] { return deafAlive.expired(); }, 10000));
    EXPECT_EQ(deliveredAfterAWhile(), 0);
}

}  // namespace
}  // namespace varnel::bridge
