#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TempHome.h"
#include "backend/bridge/Operations.h"
#include "backend/bridge/Registry.h"
#include "backend/config/AppConfig.h"
#include "backend/config/MemoryCredentialStore.h"

namespace varnel {
namespace {

using test::TempHome;

class UnreadableSettingsTest : public testing::Test {
protected:
    std::string pathOf(const std::string& name) const { return home.settingsFolder() + "/" + name; }
    void SetUp() override { std::filesystem::create_directories(home.settingsFolder()); }

    // Names of the files set aside beside `name`.
    std::vector<std::string> setAside(const std::string& name) const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(home.settingsFolder())) {
            const std::string file = entry.path().filename().string();
            if (file.rfind(name + ".unreadable-", 0) == 0) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    TempHome home;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<AppConfig> config = std::make_shared<AppConfig>(store);
};

struct Malformed {
    const char* name;
    std::string text;
    int line;  // 0: the reader's own message decides
};

Connect savedConnection() {
    Connect c;
    c.id = 7;
    c.name = "新集群";
    c.host = "http://127.0.0.1:9200";
    return c;
}

// Each case: the read reports the file and line, the reply shapes stay, and the save that
// follows keeps the unreadable bytes beside the new file.
TEST_F(UnreadableSettingsTest, MalformedConfigIsReportedAndKeptOnSave) {
    const std::vector<Malformed> cases = {
        {"unclosed quote", "width: 1600\ntheme: \"light\nlanguage: en\n", 2},
        {"tab in indentation", "connects:\n\t- id: 1\n", 2},
        {"NUL byte", std::string("theme: light\nlanguage: e\0n\n", 27), 2},
        {"binary data", "\x89PNG\r\n\x1a\n\xff\xfe\x00\x01", 1},
        {"connects not a list", "theme: light\nconnects: 5\n", 2},
        {"connects a mapping", "connects:\n    id: 1\n", 2},
        {"a list, not a mapping", "- 1\n- 2\n", 1},
        {"not yaml", "width: [1600\n", 0},
    };
    auto registry = bridge::makeRegistry({config, nullptr, nullptr, nullptr});
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove_all(home.settingsFolder());
        std::filesystem::create_directories(home.settingsFolder());
        TempHome::write(pathOf("config.yaml"), test.text);

        std::string error;
        EXPECT_EQ(config->loadConfig(error), defaultConfig());
        EXPECT_NE(error.find(pathOf("config.yaml")), std::string::npos) << error;
        if (test.line != 0) {
            EXPECT_NE(error.find("第 " + std::to_string(test.line) + " 行"), std::string::npos) << error;
        }
        const bridge::Reply reply =
            registry->call("config", "AppConfig", "GetConfig", nlohmann::json::array());
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply.result.value("loadError", ""), error);
        EXPECT_EQ(reply.result["connects"], nlohmann::json::array());

        Config saved = defaultConfig();
        saved.connects = {savedConnection()};
        ASSERT_EQ(config->SaveConfig(saved), "");
        const auto kept = setAside("config.yaml");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(TempHome::read(kept.front()), test.text);
        EXPECT_EQ(config->loadConfig(error), saved);
        EXPECT_EQ(error, "");
    }
}

TEST_F(UnreadableSettingsTest, MalformedHistoryIsReportedAndKeptOnSave) {
    const std::string entries = "- time: 1\n  method: GET\n  path: /a\n- time: 2\n  method: GET\n";
    const std::vector<Malformed> cases = {
        {"unclosed quote", entries + "  path: \"/b\n- time: 3\n  method: GET\n", 6},
        {"tab in indentation", entries + "\t- time: 3\n", 6},
        {"NUL byte", entries + std::string("  path: /\0b\n", 12), 6},
        {"binary data", "\x1f\x8b\x08\x00\xff", 1},
        {"mapping instead of sequence", "time: 5\nmethod: GET\n", 1},
    };
    auto registry = bridge::makeRegistry({config, nullptr, nullptr, nullptr});
    const std::vector<History> newer{{9, "GET", "/_cat/nodes", ""}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove_all(home.settingsFolder());
        std::filesystem::create_directories(home.settingsFolder());
        TempHome::write(pathOf("history.yaml"), test.text);

        std::string error;
        EXPECT_TRUE(config->loadHistory(error).empty());
        EXPECT_NE(error.find(pathOf("history.yaml")), std::string::npos) << error;
        EXPECT_NE(error.find("第 " + std::to_string(test.line) + " 行"), std::string::npos) << error;
        const bridge::Reply reply =
            registry->call("config", "AppConfig", "GetHistory", nlohmann::json::array());
        EXPECT_EQ(reply.error.value_or(""), error);

        ASSERT_EQ(config->SaveHistory(newer), "");
        const auto kept = setAside("history.yaml");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(TempHome::read(kept.front()), test.text);
        EXPECT_EQ(config->loadHistory(error), newer);
        EXPECT_EQ(error, "");
    }
}

// Files that would stall the start, take memory without bound or expand far beyond their
// size are refused like unreadable ones, and set aside by the next save.
TEST_F(UnreadableSettingsTest, ReadingIsBounded) {
    std::string aliases =
        "c: &c {id: 1, name: n, host: h, username: u, usessl: true, cacert: x}\nconnects: [";
    for (int i = 0; i < 4000; ++i) {
        aliases += "*c,";
    }
    aliases += "*c]\n";
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const std::string& path)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"FIFO", "config.yaml", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
         "不是普通文件"},
        {"link to /dev/zero", "history.yaml",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }, "不是普通文件"},
        {"config past 4 MB", "config.yaml",
         [](const std::string& path) {
             TempHome::write(path, "theme: light\n");
             std::filesystem::resize_file(path, (4u << 20) + 1);
         },
         "超过 4 MB"},
        {"history past 64 MB", "history.yaml",
         [](const std::string& path) {
             TempHome::write(path, "[]\n");
             std::filesystem::resize_file(path, (64u << 20) + 1);
         },
         "超过 64 MB"},
        {"aliases expanding to thousands of connections", "config.yaml",
         [&](const std::string& path) { TempHome::write(path, aliases); }, "节点过多"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove_all(home.settingsFolder());
        std::filesystem::create_directories(home.settingsFolder());
        const std::string path = pathOf(test.file);
        test.make(path);

        std::string error;
        const bool isConfig = std::string(test.file) == "config.yaml";
        if (isConfig) {
            EXPECT_EQ(config->loadConfig(error), defaultConfig());
            ASSERT_EQ(config->SaveConfig(defaultConfig()), "");
        } else {
            EXPECT_TRUE(config->loadHistory(error).empty());
            ASSERT_EQ(config->SaveHistory({}), "");
        }
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(test.reason), std::string::npos) << error;
        EXPECT_EQ(setAside(test.file).size(), 1u);
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
    }
}

}  // namespace
}  // namespace varnel
