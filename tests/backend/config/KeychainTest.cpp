// Against a real Secret Service: the CTest entry runs in a private D-Bus session with an
// unlocked gnome-keyring of its own (tests/support/run-isolated --secret-service).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "SecretService.h"
#include "TempHome.h"
#include "backend/config/AppConfig.h"
#include "backend/config/KeychainCredentialStore.h"

namespace varnel {
namespace {

class KeychainTest : public testing::Test {
protected:
    void SetUp() override { VARNEL_REQUIRE_SECRET_SERVICE(); }
};

TEST_F(KeychainTest, WriteReadReplaceRemove) {
    KeychainCredentialStore store(test::kTestCredentialService);
    std::string error;
    store.remove("901");
    EXPECT_FALSE(store.read("901", error).has_value());
    EXPECT_EQ(error, "");

    ASSERT_EQ(store.write("901", "pässwörd with spaces"), "");
    EXPECT_EQ(store.read("901", error).value_or("<none>"), "pässwörd with spaces");
    ASSERT_EQ(store.write("901", "second"), "");
    EXPECT_EQ(store.read("901", error).value_or("<none>"), "second");

    EXPECT_EQ(store.remove("901"), "");
    EXPECT_FALSE(store.read("901", error).has_value());
    EXPECT_EQ(error, "");
    EXPECT_EQ(store.remove("901"), "");  // already gone: not a failure
}

TEST_F(KeychainTest, UsableFromManyWorkerThreads) {
    KeychainCredentialStore store(test::kTestCredentialService);
    std::vector<std::thread> workers;
    std::vector<std::string> results(8);
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&, i] {
            const std::string account = std::to_string(910 + i);
            std::string error = store.write(account, "secret-" + std::to_string(i));
            auto read = store.read(account, error);
            results[static_cast<std::size_t>(i)] = read.value_or("error: " + error);
            store.remove(account);
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(results[static_cast<std::size_t>(i)], "secret-" + std::to_string(i));
    }
}

TEST_F(KeychainTest, SettingsKeepPasswordsInTheKeyring) {
    test::TempHome home;
    auto store = std::make_shared<KeychainCredentialStore>(test::kTestCredentialService);
    AppConfig config(store);
    Config saved = defaultConfig();
    Connect prod;
    prod.id = 41;
    prod.name = "prod";
    prod.host = "https://127.0.0.1:9200";
    prod.username = "elastic";
    prod.password = "kc-secret";
    saved.connects = {prod};
    ASSERT_EQ(config.SaveConfig(saved), "");

    EXPECT_EQ(test::TempHome::read(home.settingsFolder() + "/config.yaml").find("kc-secret"),
              std::string::npos);
    std::string error;
    EXPECT_EQ(KeychainCredentialStore(test::kTestCredentialService).read("41", error).value_or("<none>"),
              "kc-secret");
    EXPECT_EQ(AppConfig(store).GetConfig(), saved);

    saved.connects.clear();
    ASSERT_EQ(config.SaveConfig(saved), "");
    EXPECT_FALSE(store->read("41", error).has_value());
    EXPECT_EQ(error, "");
}

TEST_F(KeychainTest, EverySecretKindComesBackFromTheKeyring) {
    test::TempHome home;
    auto store = std::make_shared<KeychainCredentialStore>(test::kTestCredentialService);
    Config saved = defaultConfig();
    Connect keyed;
    keyed.id = 61;
    keyed.name = "keyed";
    keyed.host = "https://127.0.0.1:9200";
    keyed.authType = "apikey";
    keyed.apiKey = "kc-apikey";
    keyed.clientCert = "-----BEGIN CERTIFICATE-----\nQ0VSVA==\n-----END CERTIFICATE-----\n";
    keyed.clientKey = "kc-clientkey";
    keyed.readOnly = true;
    Connect bearer = keyed;
    bearer.id = 62;
    bearer.authType = "bearer";
    bearer.apiKey.clear();
    bearer.token = "kc-token";
    bearer.clientCert.clear();
    bearer.clientKey.clear();
    saved.connects = {keyed, bearer};
    ASSERT_EQ(AppConfig(store).SaveConfig(saved), "");

    const std::string file = test::TempHome::read(home.settingsFolder() + "/config.yaml");
    EXPECT_EQ(file.find("kc-"), std::string::npos) << file;
    std::string error;
    EXPECT_EQ(store->read("61/apikey", error).value_or("<none>"), "kc-apikey");
    EXPECT_EQ(store->read("61/clientkey", error).value_or("<none>"), "kc-clientkey");
    EXPECT_EQ(store->read("62/token", error).value_or("<none>"), "kc-token");
    EXPECT_EQ(AppConfig(store).GetConfig(), saved);

    saved.connects.clear();
    ASSERT_EQ(AppConfig(store).SaveConfig(saved), "");
    for (const char* account : {"61/apikey", "61/clientkey", "62/token"}) {
        EXPECT_FALSE(store->read(account, error).has_value()) << account;
    }
}

// The keyring daemon on this entry's private bus (0 when it cannot be told).
pid_t keyringDaemon() {
    FILE* pipe = ::popen(
        "dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets",
        "r");
    if (pipe == nullptr) {
        return 0;
    }
    char reply[128] = {};
    const bool answered = std::fgets(reply, sizeof reply, pipe) != nullptr;
    ::pclose(pipe);
    const std::string text = answered ? reply : "";
    const auto digits = text.find_last_not_of(" \n");
    const auto start = text.find_last_of(' ', digits);
    return digits == std::string::npos ? 0 : std::atoi(text.substr(start + 1, digits - start).c_str());
}

// A stalled daemon: its secret reads as unavailable, not as none, and a save meanwhile
// leaves it in the keyring.
TEST_F(KeychainTest, StalledDaemonLosesNoPassword) {
    const pid_t daemon = keyringDaemon();
    ASSERT_GT(daemon, 0);
    test::TempHome home;
    auto store =
        std::make_shared<KeychainCredentialStore>(test::kTestCredentialService, std::chrono::seconds(2));
    AppConfig config(store);
    Config saved = defaultConfig();
    Connect prod;
    prod.id = 51;
    prod.name = "prod";
    prod.host = "https://127.0.0.1:9200";
    prod.password = "kc-kept";
    saved.connects = {prod};
    ASSERT_EQ(config.SaveConfig(saved), "");

    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    // A later run, which has not read the password yet.
    AppConfig later(store);
    Config read = later.GetConfig();
    Connect added = prod;
    added.id = 52;
    added.password.clear();
    read.connects.push_back(added);
    const std::string error = later.SaveConfig(read);
    ::kill(daemon, SIGCONT);

    ASSERT_EQ(read.connects.size(), 2u);
    EXPECT_TRUE(read.connects[0].secretUnavailable);
    EXPECT_EQ(read.connects[0].password, "");
    EXPECT_NE(error.find("no answer"), std::string::npos) << error;
    std::string readError;
    EXPECT_EQ(KeychainCredentialStore(test::kTestCredentialService).read("51", readError).value_or("<none>"),
              "kc-kept");
    EXPECT_EQ(later.GetConfig().connects.size(), 2u);
    store->remove("51");
}

}  // namespace
}  // namespace varnel
