#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "TempHome.h"
#include "backend/config/AppConfig.h"
#include "backend/config/MemoryCredentialStore.h"
#include "backend/types/ConnectIds.h"
#include "backend/types/HostCredentials.h"

namespace varnel {

void PrintTo(const Connect& c, std::ostream* os) {
    *os << nlohmann::json(c).dump();
}
void PrintTo(const History& h, std::ostream* os) {
    *os << nlohmann::json(h).dump();
}

namespace {

using test::TempHome;

class AppConfigTest : public testing::Test {
protected:
    std::string configPath() const { return home.settingsFolder() + "/config.yaml"; }
    std::string historyPath() const { return home.settingsFolder() + "/history.yaml"; }
    void writeSettings(const std::string& text) {
        std::filesystem::create_directories(home.settingsFolder());
        TempHome::write(configPath(), text);
    }

    TempHome home;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    AppConfig config{store};
};

Connect connection(std::int64_t id, std::string name, std::string password = {}) {
    Connect c;
    c.id = id;
    c.name = std::move(name);
    c.host = "http://127.0.0.1:9200";
    c.password = std::move(password);
    return c;
}

TEST_F(AppConfigTest, FirstStartCreatesFolderAndGivesDefaults) {
    Config read = config.GetConfig();
    EXPECT_EQ(read, defaultConfig());
    EXPECT_EQ(nlohmann::json(read)["connects"], nlohmann::json::array());
    struct stat info {};
    ASSERT_EQ(::stat(home.settingsFolder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(AppConfigTest, ReadingForgivesWhatItCannotRead) {
    struct Case {
        const char* name;
        const char* file;
        Config expected;
    };
    auto with = [](auto change) {
        Config c = defaultConfig();
        change(c);
        return c;
    };
    Connect useSslWrongCase = connection(1, "a");
    Connect fromOlderRelease = connection(2, "old", "hunter2");
    const std::vector<Case> cases = {
        {"only theme", "theme: light\n", with([](Config& c) { c.theme = "light"; })},
        {"width of wrong type", "width: abc\nheight: 700\nlanguage: en\n", with([](Config& c) {
             c.height = 700;
             c.language = "en";
         })},
        {"not yaml", "width: [1600\n", defaultConfig()},
        {"a list, not a mapping", "- 1\n- 2\n", defaultConfig()},
        {"null document", "null\n", defaultConfig()},
        {"connects null", "theme: light\nconnects:\n", with([](Config& c) { c.theme = "light"; })},
        {"connects a mapping", "connects:\n    id: 1\n", defaultConfig()},
        {"keys are lower case",
         "connects:\n    - id: 1\n      name: a\n      host: http://127.0.0.1:9200\n      useSSL: true\n",
         with([&](Config& c) { c.connects = {useSslWrongCase}; })},
        {"unreadable element left out",
         "connects:\n    - just text\n    - [1, 2]\n    - id: 2\n      name: old\n      host: "
         "http://127.0.0.1:9200\n"
         "      password: hunter2\n      unknown: 1\n",
         with([&](Config& c) { c.connects = {fromOlderRelease}; })},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        writeSettings(test.file);
        EXPECT_EQ(config.GetConfig(), test.expected);
    }
}

TEST_F(AppConfigTest, SettingsFolderThatIsAPlainFile) {
    TempHome::write(home.settingsFolder(), "not a folder");
    EXPECT_EQ(config.GetConfig(), defaultConfig());
    const std::string error = config.SaveConfig(defaultConfig());
    EXPECT_NE(error, "");
    EXPECT_NE(error.find(".varnel/config.yaml"), std::string::npos) << error;
    EXPECT_EQ(TempHome::read(home.settingsFolder()), "not a folder");
}

TEST_F(AppConfigTest, UnknownHomeFallsBackToWorkingDirectory) {
    const std::string savedHome = std::getenv("HOME");
    ::unsetenv("HOME");
    Config light = defaultConfig();
    light.theme = "light";
    EXPECT_EQ(config.SaveConfig(light), "");
    EXPECT_EQ(config.SaveHistory({{1, "GET", "/", ""}}), "");
    EXPECT_EQ(config.GetConfig().theme, "light");
    EXPECT_TRUE(std::filesystem::exists(home.file("config.yaml")));  // the working directory
    EXPECT_TRUE(std::filesystem::exists(home.file("history.yaml")));

    // A settings folder that cannot be created: the working directory too.
    ::setenv("HOME", home.file("missing/deeper").c_str(), 1);
    EXPECT_EQ(config.GetConfig().theme, "light");
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(AppConfigTest, PasswordsLiveInTheCredentialStoreOnly) {
    Config saved = defaultConfig();
    saved.connects = {connection(1, "prod", "s3cret"), connection(2, "dev"), connection(7, "ci", "tok")};
    store->write("2", "stale");
    ASSERT_EQ(config.SaveConfig(saved), "");

    const std::string file = TempHome::read(configPath());
    EXPECT_EQ(file.find("password"), std::string::npos);
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_EQ(store->entries(), (std::map<std::string, std::string>{{"1", "s3cret"}, {"7", "tok"}}));
    EXPECT_EQ(config.GetConfig(), saved);

    // Deleting a connection removes its entry; an id without an entry is no failure.
    saved.connects = {connection(2, "dev")};
    ASSERT_EQ(config.SaveConfig(saved), "");
    EXPECT_TRUE(store->entries().empty());

    struct stat info {};
    ASSERT_EQ(::stat(configPath().c_str(), &info), 0);
    EXPECT_EQ(
        info.st_mode & 0777, 0644 & ~[] {
            mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
}

TEST_F(AppConfigTest, PasswordFromOlderFileMovesToStoreOnNextSave) {
    writeSettings(
        "connects:\n    - id: 4\n      name: old\n      host: http://h:9200\n      password: hunter2\n");
    store->write("4", "from-store");
    Config read = config.GetConfig();
    ASSERT_EQ(read.connects.size(), 1u);
    EXPECT_EQ(read.connects[0].password, "hunter2");  // the file's password wins

    ASSERT_EQ(config.SaveConfig(read), "");
    EXPECT_EQ(TempHome::read(configPath()).find("hunter2"), std::string::npos);
    EXPECT_EQ(store->entries().at("4"), "hunter2");

    // SaveTheme migrates it the same way.
    writeSettings(
        "connects:\n    - id: 5\n      name: old\n      host: http://h:9200\n      password: pw5\n");
    ASSERT_EQ(config.SaveTheme("light"), "");
    EXPECT_EQ(store->entries().at("5"), "pw5");
    EXPECT_EQ(config.GetConfig().theme, "light");
    EXPECT_EQ(TempHome::read(configPath()).find("pw5"), std::string::npos);
}

// A store that refuses a secret leaves nothing saved: neither the file nor any entry changes.
TEST_F(AppConfigTest, RefusedCredentialStoreSavesNothing) {
    store->write("2", "kept");
    const std::string before = "connects:\n    - id: 2\n      name: two\n      host: http://h:9200\n";
    writeSettings(before);
    store->setFailure("keyring locked");
    Config saved = defaultConfig();
    saved.connects = {connection(1, "prod", "pw")};
    EXPECT_EQ(config.SaveConfig(saved), "凭据存储未能保存密码，设置未改动：keyring locked");
    store->setFailure({});
    EXPECT_EQ(store->entries(), (std::map<std::string, std::string>{{"2", "kept"}}));
    EXPECT_EQ(TempHome::read(configPath()), before);
}

// The secrets are written before the file; a file that then cannot be written puts every
// replaced secret back and removes every added one.
TEST_F(AppConfigTest, UnwritableFileTakesBackTheNewSecrets) {
    Config saved = defaultConfig();
    saved.connects = {connection(1, "prod", "old")};
    ASSERT_EQ(config.SaveConfig(saved), "");
    const std::string before = TempHome::read(configPath());
    ASSERT_EQ(::chmod(configPath().c_str(), 0444), 0);
    for (AppConfig* run : {&config, static_cast<AppConfig*>(nullptr)}) {
        AppConfig fresh(store);  // a later run, which asks the store what it held
        AppConfig& saving = run ? *run : fresh;
        Config changed = saved;
        changed.connects[0].password = "new";
        changed.connects.push_back(connection(2, "dev", "added"));
        EXPECT_NE(saving.SaveConfig(changed), "");
        EXPECT_EQ(store->entries(), (std::map<std::string, std::string>{{"1", "old"}}));
        EXPECT_EQ(saving.GetConfig().connects.at(0).password, "old");
    }
    ::chmod(configPath().c_str(), 0644);
    EXPECT_EQ(TempHome::read(configPath()), before);
}

// A store that cannot be read (locked, stalled, absent) is not a store without entries: the
// connections are marked, and no save that leaves their passwords alone touches them.
TEST_F(AppConfigTest, UnreadableSecretsAreMarkedAndNeverLostBySaves) {
    Config saved = defaultConfig();
    saved.connects = {connection(1, "prod", "p1"), connection(2, "dev", "p2"), connection(3, "ci")};
    ASSERT_EQ(config.SaveConfig(saved), "");
    const std::map<std::string, std::string> before{{"1", "p1"}, {"2", "p2"}};
    store->setReadFailure("collection is locked");
    // A later run: this one knows the passwords it saved.
    AppConfig later(store);

    Config read = later.GetConfig();
    ASSERT_EQ(read.connects.size(), 3u);
    for (const auto& connect : read.connects) {
        EXPECT_EQ(connect.password, "");
        EXPECT_TRUE(connect.secretUnavailable) << connect.id;
    }
    const nlohmann::json reply = read;
    EXPECT_EQ(reply["connects"][0]["secretUnavailable"], true);
    EXPECT_EQ(nlohmann::json(saved)["connects"][0].count("secretUnavailable"), 0u);

    // The reply goes back with an unrelated connection added, and by way of SaveTheme.
    read.connects.push_back(connection(4, "new"));
    ASSERT_EQ(later.SaveConfig(read), "");
    ASSERT_EQ(later.SaveTheme("light"), "");
    EXPECT_EQ(store->entries(), before);
    const std::string file = TempHome::read(configPath());
    EXPECT_EQ(file.find("unavailable"), std::string::npos) << file;

    // Only a new password, or deleting the connection, changes its entry.
    read = later.GetConfig();
    read.connects[0].password = "typed";
    read.connects.erase(read.connects.begin() + 1);
    ASSERT_EQ(later.SaveConfig(read), "");
    EXPECT_EQ(store->entries(), (std::map<std::string, std::string>{{"1", "typed"}}));

    store->setReadFailure({});
    read = later.GetConfig();
    EXPECT_EQ(read.connects[0].password, "typed");
    EXPECT_FALSE(read.connects[0].secretUnavailable);
    EXPECT_EQ(nlohmann::json(read)["connects"][0].count("secretUnavailable"), 0u);
}

// A store that failed is asked once per run, not once per read or per connection: a stalled
// daemon would make every view wait out its time-out, a locked one prompt again and again.
// Only the user's retry asks it again; passwords saved meanwhile are known without it.
TEST_F(AppConfigTest, FailedStoreIsAskedAgainOnlyOnRetry) {
    Config saved = defaultConfig();
    saved.connects = {connection(1, "prod", "p1"), connection(2, "dev", "p2")};
    ASSERT_EQ(config.SaveConfig(saved), "");
    AppConfig fresh(store);
    store->setReadFailure("prompt dismissed");
    const int before = store->readCount();

    for (int view = 0; view < 3; ++view) {
        const Config read = fresh.GetConfig();
        ASSERT_EQ(read.connects.size(), 2u);
        EXPECT_TRUE(read.connects[0].secretUnavailable && read.connects[1].secretUnavailable);
    }
    EXPECT_EQ(store->readCount(), before + 1);

    // A password typed meanwhile is the one read back, and the other stays unavailable.
    Config edited = fresh.GetConfig();
    edited.connects[1].password = "typed";
    ASSERT_EQ(fresh.SaveConfig(edited), "");
    edited = fresh.GetConfig();
    EXPECT_TRUE(edited.connects[0].secretUnavailable);
    EXPECT_EQ(edited.connects[1].password, "typed");
    EXPECT_EQ(store->readCount(), before + 1);

    store->setReadFailure({});
    EXPECT_EQ(fresh.RetryCredentialStore(), "");
    const Config again = fresh.GetConfig();
    EXPECT_EQ(again.connects[0].password, "p1");
    EXPECT_FALSE(again.connects[0].secretUnavailable);
    EXPECT_EQ(again.connects[1].password, "typed");
    EXPECT_EQ(store->readCount(), before + 3);
    // Read ones are remembered for the rest of the run.
    fresh.GetConfig();
    EXPECT_EQ(store->readCount(), before + 3);
}

// API keys, tokens and client keys are kept as passwords are: each in its own entry, read
// only when the connection uses it, kept when unreadable, gone when no longer used.
TEST_F(AppConfigTest, EverySecretKindLivesInTheStore) {
    Config saved = defaultConfig();
    Connect keyed = connection(5, "keyed");
    keyed.authType = "apikey";
    keyed.apiKey = "apikey-secret";
    keyed.clientCert = "-----BEGIN CERTIFICATE-----\nQ0VSVA==\n-----END CERTIFICATE-----\n";
    keyed.clientKey = "clientkey-secret";
    Connect bearer = connection(6, "bearer");
    bearer.authType = "bearer";
    bearer.token = "token-secret";
    saved.connects = {keyed, bearer, connection(7, "basic", "password-secret")};
    ASSERT_EQ(config.SaveConfig(saved), "");
    const std::map<std::string, std::string> stored{{"5/apikey", "apikey-secret"},
                                                    {"5/clientkey", "clientkey-secret"},
                                                    {"6/token", "token-secret"},
                                                    {"7", "password-secret"}};
    EXPECT_EQ(store->entries(), stored);
    const std::string file = TempHome::read(configPath());
    EXPECT_EQ(file.find("secret"), std::string::npos) << file;

    AppConfig later(store);
    const int readsBefore = store->readCount();
    Config read = later.GetConfig();
    EXPECT_EQ(read, saved);
    EXPECT_EQ(store->readCount(), readsBefore + 4);

    // Unreadable in a later run: marked, and every entry survives a save.
    store->setReadFailure("collection is locked");
    AppConfig locked(store);
    read = locked.GetConfig();
    for (const auto& connect : read.connects) {
        EXPECT_TRUE(connect.secretUnavailable) << connect.id;
        EXPECT_EQ(connect.apiKey + connect.token + connect.clientKey + connect.password, "");
    }
    ASSERT_EQ(locked.SaveConfig(read), "");
    EXPECT_EQ(store->entries(), stored);
    store->setReadFailure({});

    // Another authentication drops the secret of the old one; a removed connection goes whole.
    read = later.GetConfig();
    read.connects[0].authType = "bearer";
    read.connects[0].token = "new-token";
    read.connects.erase(read.connects.begin() + 1);
    ASSERT_EQ(later.SaveConfig(read), "");
    EXPECT_EQ(store->entries(),
              (std::map<std::string, std::string>{
                  {"5/clientkey", "clientkey-secret"}, {"5/token", "new-token"}, {"7", "password-secret"}}));

    // A refusing store: nothing is saved, and the error names the secret it refused.
    store->setFailure("denied");
    read.connects[0].name = "renamed";
    read.connects[0].token = "third-token";
    EXPECT_EQ(later.SaveConfig(read), "凭据存储未能保存令牌，设置未改动：denied");
    EXPECT_EQ(TempHome::read(configPath()).find("renamed"), std::string::npos);
}

// Saving the theme never asks the store, so a stalled one cannot hold the switch up, and it
// leaves every secret as it was.
TEST_F(AppConfigTest, ThemeSaveLeavesTheStoreAlone) {
    Config saved = defaultConfig();
    saved.connects = {connection(1, "prod", "p1")};
    ASSERT_EQ(config.SaveConfig(saved), "");
    AppConfig fresh(store);
    store->pauseReads();
    const int before = store->readCount();
    EXPECT_EQ(fresh.SaveTheme("light"), "");
    store->resumeReads();
    EXPECT_EQ(store->readCount(), before);
    EXPECT_EQ(store->entries(), (std::map<std::string, std::string>{{"1", "p1"}}));
    EXPECT_EQ(fresh.GetConfig().theme, "light");
}

TEST(ConnectIds, NewIdIsUnusedAndNeverOverflows) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::set<std::int64_t> used;
        std::int64_t expected;
    } cases[] = {
        {{}, 1},
        {{1, 2, 3}, 4},
        {{1, 2}, 3},
        {{5}, 6},
        {{0}, 1},
        {{-7, bottom}, 1},
        {{top - 1}, top},
        {{top}, 1},
        {{1, 2, 4, top}, 3},
        {{bottom, -1, 0, 1, top}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unusedConnectId(c.used), c.expected) << testing::PrintToString(c.used);
    }
}

// Two entries under one id would share one credential entry, so the second would send the
// first's password to its own host, and deleting either would delete both.
TEST_F(AppConfigTest, RepeatedIdsAreRenumberedWithoutTheFirstsPassword) {
    writeSettings(
        "connects:\n"
        "    - {id: 3, name: a, host: 'http://a:9200'}\n"
        "    - {id: 3, name: b, host: 'http://b:9200'}\n"
        "    - {id: 4, name: c, host: 'http://c:9200'}\n"
        "    - {id: 3, name: d, host: 'http://d:9200', password: own}\n"
        "    - {id: 9223372036854775807, name: e, host: 'http://e:9200'}\n"
        "    - {id: 9223372036854775807, name: f, host: 'http://f:9200'}\n");
    store->write("3", "secret-a");
    store->write("4", "secret-c");
    store->write("1", "stale");  // left over from a connection deleted long ago

    const Config read = config.GetConfig();
    ASSERT_EQ(read.connects.size(), 6u);
    const std::vector<std::int64_t> ids{3, 1, 4, 2, std::numeric_limits<std::int64_t>::max(), 5};
    const std::vector<std::string> passwords{"secret-a", "", "secret-c", "own", "", ""};
    const std::vector<bool> renumbered{false, true, false, true, false, true};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(read.connects[i].id, ids[i]) << i;
        EXPECT_EQ(read.connects[i].password, passwords[i]) << i;
        EXPECT_EQ(read.connects[i].idRenumbered, renumbered[i]) << i;
    }
    EXPECT_EQ(config.GetConfig(), read);  // every read renumbers alike until a save

    // Saved back, each has an entry of its own (or none); deleting b leaves a's.
    ASSERT_EQ(config.SaveConfig(read), "");
    EXPECT_EQ(store->entries(),
              (std::map<std::string, std::string>{{"2", "own"}, {"3", "secret-a"}, {"4", "secret-c"}}));
    Config saved = config.GetConfig();
    EXPECT_FALSE(saved.connects[1].idRenumbered);
    saved.connects.erase(saved.connects.begin() + 1);
    ASSERT_EQ(config.SaveConfig(saved), "");
    EXPECT_EQ(store->entries().at("3"), "secret-a");
    EXPECT_EQ(TempHome::read(configPath()).find("enumbered"), std::string::npos);
}

// What the HTTP client would have sent stays what is sent: the host's pair when the record
// lacked one of its own, the record's pair otherwise.
TEST(HostCredentials, MovedOutOfTheHost) {
    const struct {
        std::string host, username, password;
        bool secretUnavailable;
        std::string wantHost, wantUsername, wantPassword;
    } cases[] = {
        {"http://elastic:pw@h:9200", "", "", false, "http://h:9200", "elastic", "pw"},
        {"https://u:p%40ss%3A@h:9200/base?x=1", "", "", false, "https://h:9200/base?x=1", "u", "p@ss:"},
        {"http://u:a@b@h:9200", "", "", false, "http://h:9200", "u", "a@b"},
        {"http://elastic:pw@h", "admin", "", false, "http://h", "admin", "pw"},
        {"http://elastic:pw@h", "", "kept", false, "http://h", "elastic", "kept"},
        {"http://elastic:pw@h", "admin", "kept", false, "http://h", "admin", "kept"},
        {"http://elastic@h", "", "", false, "http://h", "elastic", ""},
        {"http://:pw@h", "", "", false, "http://h", "", "pw"},
        {"http://elastic:pw@h", "", "", true, "http://elastic:pw@h", "", ""},
        {"http://h:9200/a@b", "", "", false, "http://h:9200/a@b", "", ""},
        {"h:9200", "", "", false, "h:9200", "", ""},
        {"", "", "", false, "", "", ""},
        {"http://u:%zz%4@h", "", "", false, "http://h", "u", "%zz%4"},
    };
    for (const auto& c : cases) {
        Connect connect;
        connect.host = c.host;
        connect.username = c.username;
        connect.password = c.password;
        connect.secretUnavailable = c.secretUnavailable;
        moveHostCredentials(connect);
        EXPECT_EQ(connect.host, c.wantHost) << c.host;
        EXPECT_EQ(connect.username, c.wantUsername) << c.host;
        EXPECT_EQ(connect.password, c.wantPassword) << c.host;
    }
}

TEST_F(AppConfigTest, PasswordInTheHostGoesToTheStoreOnSave) {
    Config saved = defaultConfig();
    saved.connects = {connection(2, "typed")};
    saved.connects[0].host = "http://elastic:hunter2@127.0.0.1:9200";
    ASSERT_EQ(config.SaveConfig(saved), "");

    const std::string file = TempHome::read(configPath());
    EXPECT_EQ(file.find("hunter2"), std::string::npos) << file;
    EXPECT_EQ(store->entries(), (std::map<std::string, std::string>{{"2", "hunter2"}}));
    const Connect read = config.GetConfig().connects.at(0);
    EXPECT_EQ(read.host, "http://127.0.0.1:9200");
    EXPECT_EQ(read.username, "elastic");
    EXPECT_EQ(read.password, "hunter2");

    // A file written before holds the pair until the next save, whichever it is.
    writeSettings("connects:\n    - {id: 3, name: old, host: 'http://u:pw3@h:9200'}\n");
    ASSERT_EQ(config.SaveTheme("light"), "");
    EXPECT_EQ(TempHome::read(configPath()).find("pw3"), std::string::npos);
    EXPECT_EQ(store->entries().at("3"), "pw3");
}

// A save that cannot write the file changes no entry: none replaced, cleared or removed.
TEST_F(AppConfigTest, FailedSaveLeavesTheStoreUnchanged) {
    struct Case {
        const char* name;
        std::string readOnly;
    };
    for (const Case& test :
         {Case{"read-only file", configPath()}, Case{"read-only folder", home.settingsFolder()}}) {
        SCOPED_TRACE(test.name);
        Config saved = defaultConfig();
        saved.connects = {connection(1, "prod", "p1"), connection(2, "dev", "p2")};
        ASSERT_EQ(config.SaveConfig(saved), "");
        const std::string fileBefore = TempHome::read(configPath());
        const auto storeBefore = store->entries();

        ASSERT_EQ(::chmod(test.readOnly.c_str(), 0555), 0);
        Config changed = saved;
        changed.connects[0].password = "other";
        changed.connects[1].password = "";
        changed.connects.push_back(connection(3, "new", "p3"));
        const std::string error = config.SaveConfig(changed);
        saved.connects.pop_back();
        const std::string deleteError = config.SaveConfig(saved);
        ::chmod(test.readOnly.c_str(), test.readOnly == configPath() ? 0644 : 0755);

        EXPECT_NE(error.find(configPath()), std::string::npos) << error;
        EXPECT_NE(deleteError, "");
        EXPECT_EQ(store->entries(), storeBefore);
        EXPECT_EQ(TempHome::read(configPath()), fileBefore);
    }
}

TEST_F(AppConfigTest, ReadOnlySettingsFileIsRefusedAndKept) {
    writeSettings("theme: light\n");
    ASSERT_EQ(::chmod(configPath().c_str(), 0444), 0);
    const std::string error = config.SaveConfig(defaultConfig());
    EXPECT_NE(error.find(configPath()), std::string::npos) << error;
    EXPECT_EQ(TempHome::read(configPath()), "theme: light\n");
}

// A save that fails after writing began (the file-size limit stops the write midway)
// leaves the previous file byte for byte, and no temporary file behind.
TEST_F(AppConfigTest, FailedWriteLeavesPreviousFileIntact) {
    Config big = defaultConfig();
    for (int i = 1; i <= 200; ++i) {
        big.connects.push_back(connection(i, "cluster-" + std::to_string(i)));
    }
    ASSERT_EQ(config.SaveConfig(big), "");
    const std::string before = TempHome::read(configPath());
    std::vector<History> history(300, History{1, "POST", "/x/_search", std::string(200, 'q')});
    ASSERT_EQ(config.SaveHistory(history), "");
    const std::string historyBefore = TempHome::read(historyPath());

    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    big.connects.push_back(connection(999, "one more"));
    const std::string error = config.SaveConfig(big);
    const std::string historyError = config.SaveHistory({});
    history.push_back(history.front());
    const std::string historyError2 = config.SaveHistory(history);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_NE(error.find(configPath()), std::string::npos) << error;
    EXPECT_EQ(historyError, "");  // small enough to fit
    EXPECT_NE(historyError2, "");
    EXPECT_EQ(TempHome::read(configPath()), before);
    EXPECT_EQ(TempHome::read(historyPath()), "[]\n");
    for (const auto& entry : std::filesystem::directory_iterator(home.settingsFolder())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos) << entry.path();
    }
}

TEST_F(AppConfigTest, ReadersNeverSeeDefaultsWhileSavesRun) {
    Config a = defaultConfig();
    a.theme = "light";
    a.connects = {connection(1, "a", "pa")};
    Config b = a;
    b.width = 1200;
    b.connects.push_back(connection(2, "b"));
    ASSERT_EQ(config.SaveConfig(a), "");

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < 150; ++i) {
                if (!config.SaveConfig((i + w) % 2 ? a : b).empty()) {
                    bad++;
                }
            }
        });
    }
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&] {
            while (!stop) {
                Config read = config.GetConfig();
                if (!(read == a || read == b)) {
                    bad++;
                }
            }
        });
    }
    threads[0].join();
    threads[1].join();
    stop = true;
    for (std::size_t i = 2; i < threads.size(); ++i) {
        threads[i].join();
    }
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(AppConfigTest, HistoryRoundTripAndReadingRules) {
    EXPECT_EQ(nlohmann::json(config.GetHistory()), nlohmann::json::array());

    std::vector<History> entries{{1734567890123, "POST", "/logs-*/_search",
                                  "{\n\t\"query\": {\"match\": {\"msg\": \"错误 日志\"}}  \n}\n\n"},
                                 {1, "GET", "/_cat/indices", ""}};
    ASSERT_EQ(config.SaveHistory(entries), "");
    EXPECT_EQ(config.GetHistory(), entries);
    EXPECT_EQ(nlohmann::json(config.GetHistory())[1],
              (nlohmann::json{{"timestamp", 1}, {"method", "GET"}, {"path", "/_cat/indices"}, {"dsl", ""}}));

    struct Case {
        const char* name;
        std::string file;
        std::size_t count;
        std::int64_t firstTime;
    };
    std::string many;
    for (int i = 0; i < 300; ++i) {
        many += "- time: " + std::to_string(i) + "\n  method: GET\n  path: /\n  dsl: \"\"\n";
    }
    const std::vector<Case> cases = {
        {"timestamp instead of time", "- timestamp: 5\n  method: GET\n", 1, 0},
        {"mapping instead of sequence", "time: 5\nmethod: GET\n", 0, 0},
        {"only null", "null\n", 0, 0},
        {"empty file", "", 0, 0},
        {"not yaml", "- [unclosed\n", 0, 0},
        {"non-mapping element left out", "- text\n- time: 9\n  method: GET\n", 1, 9},
        {"wrong-typed time", "- time: soon\n  method: GET\n", 1, 0},
        {"300 entries", many, 300, 0},
    };
    std::filesystem::create_directories(home.settingsFolder());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempHome::write(historyPath(), test.file);
        auto read = config.GetHistory();
        ASSERT_EQ(read.size(), test.count);
        if (!read.empty()) {
            EXPECT_EQ(read.front().time, test.firstTime);
        }
    }
}

TEST_F(AppConfigTest, ErrorLogAppendsWithoutLineBreaks) {
    config.LogErrToFile("a");
    config.LogErrToFile("b");
    EXPECT_EQ(TempHome::read(home.file("error.log")), "ab");  // the working directory, not .varnel
    EXPECT_FALSE(std::filesystem::exists(home.settingsFolder() + "/error.log"));
}

TEST_F(AppConfigTest, NameVersionAndDialogWithoutWindow) {
    EXPECT_EQ(config.GetAppName(), "Varnel");
    EXPECT_EQ(config.GetVersion(), "v0.26");
    EXPECT_NE(config.OpenFileDialog({}).error, "");

    auto context = std::make_shared<AppContext>();
    context->openFileDialog = [](const OpenDialogOptions& options) {
        return OpenDialogResult{options.defaultDirectory + "/" + options.defaultFilename, {}};
    };
    config.Start(context);
    OpenDialogOptions options;
    options.defaultDirectory = "/tmp";
    options.defaultFilename = "a.json";
    EXPECT_EQ(config.OpenFileDialog(options).path, "/tmp/a.json");
}

}  // namespace
}  // namespace varnel
