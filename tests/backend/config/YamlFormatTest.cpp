// The settings and history files: exact layout, and texts that read back unchanged.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>

#include "TempHome.h"
#include "backend/config/YamlCodec.h"
#include "backend/config/YamlWriter.h"

namespace varnel {
namespace {

Config representativeConfig() {
    Config config = defaultConfig();
    config.theme = "light";
    Connect local;
    local.id = 1;
    local.name = "true";
    local.host = "http://127.0.0.1:9200";
    local.password = "never-written";
    Connect secure;
    secure.id = 2;
    secure.name = "123";
    secure.host = "https://es.example.internal:9243";
    secure.username = "elastic";
    secure.password = "s3cret";
    secure.useSSL = true;
    secure.caCert =
        "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ\nZmFrZSBjZXJ0\n-----END CERTIFICATE-----\n";
    Connect odd;
    odd.id = 3;
    odd.name = "生产: 集群 #1";
    odd.host = "//10.0.0.7:9200";
    odd.username = "null";
    odd.skipSSLVerify = true;
    config.connects = {local, secure, odd};
    return config;
}

TEST(YamlFormat, ConfigMatchesGoldenFileByteForByte) {
    const std::string golden = test::TempHome::read(std::string(VARNEL_GOLDEN_DIR) + "/config.yaml");
    ASSERT_FALSE(golden.empty());
    const std::string written = yamlcodec::writeConfig(representativeConfig());
    EXPECT_EQ(written, golden);
    EXPECT_EQ(written.find("password"), std::string::npos);
}

TEST(YamlFormat, ConfigReadsBackWithoutPasswords) {
    Config expected = representativeConfig();
    for (auto& connect : expected.connects) {
        connect.password.clear();
    }
    EXPECT_EQ(yamlcodec::readConfig(yamlcodec::writeConfig(representativeConfig()), defaultConfig()),
              expected);
}

// The members of API keys, tokens, client certificates, pins and protection: written only
// when set, lower-case keys, and never a secret.
TEST(YamlFormat, ConnectionSecurityMembersWithoutSecrets) {
    Config config = defaultConfig();
    Connect connect;
    connect.id = 9;
    connect.name = "prod";
    connect.host = "https://10.0.0.9:9200";
    connect.useSSL = true;
    connect.authType = "apikey";
    connect.apiKey = "a2V5LXNlY3JldA==";
    connect.token = "token-secret";
    connect.clientCert = "-----BEGIN CERTIFICATE-----\nQ0VSVA==\n-----END CERTIFICATE-----\n";
    connect.clientKey = "-----BEGIN PRIVATE KEY-----\nS0VZLXNlY3JldA==\n-----END PRIVATE KEY-----\n";
    connect.caFingerprint = "AA:BB";
    connect.readOnly = true;
    connect.color = "#e5484d";
    config.connects = {connect};
    const std::string written = yamlcodec::writeConfig(config);
    EXPECT_EQ(written,
              "width: 1600\nheight: 870\nlanguage: zh-CN\ntheme: dark\nconnects:\n"
              "    - id: 9\n"
              "      name: prod\n"
              "      host: https://10.0.0.9:9200\n"
              "      username: \"\"\n"
              "      usessl: true\n"
              "      skipsslverify: false\n"
              "      cacert: \"\"\n"
              "      authtype: apikey\n"
              "      clientcert: |\n"
              "          -----BEGIN CERTIFICATE-----\n"
              "          Q0VSVA==\n"
              "          -----END CERTIFICATE-----\n"
              "      cafingerprint: AA:BB\n"
              "      readonly: true\n"
              "      color: \"#e5484d\"\n");
    for (const char* secret : {"a2V5LXNlY3JldA==", "token-secret", "S0VZLXNlY3JldA==", "PRIVATE"}) {
        EXPECT_EQ(written.find(secret), std::string::npos) << secret;
    }
    Connect expected = connect;
    expected.apiKey.clear();
    expected.token.clear();
    expected.clientKey.clear();
    EXPECT_EQ(yamlcodec::readConfig(written, defaultConfig()).connects, std::vector<Connect>{expected});

    // A file of an earlier release reads with the new members empty, and writes as it was.
    const std::string golden = test::TempHome::read(std::string(VARNEL_GOLDEN_DIR) + "/config.yaml");
    EXPECT_EQ(yamlcodec::writeConfig(yamlcodec::readConfig(golden, defaultConfig())), golden);
}

TEST(YamlFormat, ConnectJsonOmitsEmptySecurityMembers) {
    Connect plain;
    plain.id = 1;
    const nlohmann::json encoded = plain;
    for (const char* key :
         {"authType", "apiKey", "token", "clientCert", "clientKey", "caFingerprint", "readOnly", "color"}) {
        EXPECT_EQ(encoded.count(key), 0u) << key;
    }
    Connect full = plain;
    full.authType = "bearer";
    full.token = "t";
    full.readOnly = true;
    full.color = "#00ff00";
    const nlohmann::json again = full;
    EXPECT_EQ(again["authType"], "bearer");
    EXPECT_EQ(again["readOnly"], true);
    EXPECT_EQ(again.get<Connect>(), full);
    EXPECT_THROW(nlohmann::json({{"readOnly", "yes"}}).get<Connect>(), std::invalid_argument);
}

TEST(YamlFormat, EmptyListsAndTexts) {
    Config config = defaultConfig();
    config.language = "";
    EXPECT_EQ(yamlcodec::writeConfig(config),
              "width: 1600\nheight: 870\nlanguage: \"\"\ntheme: dark\nconnects: []\n");
    EXPECT_EQ(yamlcodec::writeHistory({}), "[]\n");
    EXPECT_TRUE(yamlcodec::readHistory("[]\n").empty());
}

TEST(YamlFormat, HistoryLayout) {
    std::vector<History> entries{{1700000000123, "GET", "/_cat/indices", ""},
                                 {5, "POST", "/a/_search", "{\n  \"size\": 1\n}"}};
    EXPECT_EQ(yamlcodec::writeHistory(entries),
              "- time: 1700000000123\n"
              "  method: GET\n"
              "  path: /_cat/indices\n"
              "  dsl: \"\"\n"
              "- time: 5\n"
              "  method: POST\n"
              "  path: /a/_search\n"
              "  dsl: |-\n"
              "      {\n"
              "        \"size\": 1\n"
              "      }\n");
}

// Every text goes through the writer and back through a general YAML reader unchanged.
TEST(YamlFormat, TextsReadBackExactly) {
    const std::vector<std::string> texts = {
        "",
        "plain",
        "true",
        "False",
        "yes",
        "off",
        "null",
        "~",
        "123",
        "-1.5e3",
        "0x1F",
        ".inf",
        "1:20",
        "2024-01-01",
        "10.0.0.1",
        " leading space",
        "trailing space ",
        "key: value",
        "# not a comment",
        "- not a list",
        "a #b",
        "'single'",
        "\"double\"",
        "tab\tinside",
        "\ttab first",
        "back\\slash",
        "中文 текст ✓",
        "line1\nline2",
        "line1\nline2\n",
        "line1\nline2\n\n\n",
        "\n\nleading breaks",
        "\n",
        "\n\n",
        "  indented first\nsecond",
        "\n   indented after break",
        "trailing spaces   \nnext  \n",
        "   \nonly spaces above",
        "{\n\t\"query\": {\"match_all\": {}}\t \n}\n查询 ",
        "carriage\r\nreturn",
        "bell\x07",
        "nel\xc2\x85here",
        "ls\xe2\x80\xa8here",
        "---\n...\n",
        "|\n>",
        "a\n\tb",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(testing::Message() << "text: [" << text << "]");
        std::string document;
        yaml::appendEntry(document, 0, "v", text);
        std::string nested;
        yaml::appendEntry(nested, 6, "v", text);
        nested.replace(0, 6, "    - ");
        try {
            EXPECT_EQ(YAML::Load(document)["v"].as<std::string>(""), text) << document;
            EXPECT_EQ(YAML::Load("list:\n" + nested)["list"][0]["v"].as<std::string>(""), text) << nested;
        } catch (const YAML::Exception& e) {
            ADD_FAILURE() << e.what() << "\n" << document;
        }
        History entry{42, "PUT", text, text};
        auto back = yamlcodec::readHistory(yamlcodec::writeHistory({entry}));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0], entry);
    }
}

}  // namespace
}  // namespace varnel
