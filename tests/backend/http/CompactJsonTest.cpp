// The compact text made without building a value is exactly the text of the value, and its
// indented layout exactly the value's indented text.
#include <gtest/gtest.h>

#include <random>

#include "backend/common/JsonText.h"
#include "backend/http/ReplyDecoding.h"
#include "backend/types/ResultResp.h"

using namespace varnel;
using nlohmann::json;

namespace {

std::string indented(std::string_view compact, int indent) {
    std::string out;
    const std::size_t length =
        writeIndentedJson(compact, indent, [&](std::string_view piece) { out += piece; });
    EXPECT_EQ(length, out.size());
    return out;
}

// A reply of many shapes at once, larger than the piece size of the indented writer.
std::string mixedReply() {
    std::mt19937 random(5);
    std::string text = R"({"z":1,"hits":[)";
    for (int i = 0; i < 3000; ++i) {
        text += i == 0 ? "" : ",";
        text += R"({"_source":{"b":)" + std::to_string(random() % 1000) +
                R"(.25,"a":"x\"y\\z\u00e9\n","n":null,)" +
                R"("t":true,"e":{},"l":[],"m":[-1,18446744073709551615,1e3,-0.0]},"_id":")" +
                std::to_string(random()) + R"("})";
    }
    return text + R"(],"a":{"b":{"c":[{"d":"深"}]}}})";
}

}  // namespace

TEST(CompactJsonTest, WritesExactlyTheTextOfTheValue) {
    const std::vector<std::string> texts = {
        R"({})",
        R"([])",
        R"("text")",
        R"(0)",
        R"(null)",
        R"( {"b" : 1 , "a" : [ 1 , 2 ] } )",
        R"({"k":1,"k":2,"a":0,"k":3})",       // the last of repeated keys
        R"({"é":1,"e":2,"E":3,"~":4,"":5})",  // byte order of keys
        R"([1.0,1e2,1E-7,0.1e1,-0,-0.0,123456789012345678901234567890,-9223372036854775808])",
        R"(["\u0000\u001f\u007f\/\b\f\n\r\t\"\\","\ud83d\ude00","混合 text"])",
        R"({"a":{"c":{},"b":[]},"A":[{"y":1,"x":2}]})",
        mixedReply(),
    };
    for (const std::string& text : texts) {
        const http::CompactJson compact = http::compactJson(text);
        ASSERT_EQ(compact.error, "") << text.substr(0, 80);
        const json value = json::parse(text);
        EXPECT_EQ(compact.text, jsonText(value)) << text.substr(0, 80);
        EXPECT_EQ(indented(compact.text, 2), jsonText(value, 2)) << text.substr(0, 80);
        EXPECT_EQ(indented(compact.text, 0), jsonText(value, 0)) << text.substr(0, 80);
    }
}

TEST(CompactJsonTest, LargeObjectsAreReorderedInPlaceToTheSameText) {
    // Past the size reordered through a copy: few members, one of them large, out of order.
    std::string text = R"({"z":")" + std::string(3u << 20, 'x') + R"(","m":1,"a":[)";
    for (int i = 0; i < 100000; ++i) {
        text += (i ? "," : "") + std::to_string(i);
    }
    text += R"(],"m":"again"})";
    const http::CompactJson compact = http::compactJson(text);
    ASSERT_EQ(compact.error, "");
    EXPECT_EQ(compact.text, jsonText(json::parse(text)));
}

TEST(CompactJsonTest, FailsWithTheDecodersOwnError) {
    const std::vector<std::string> texts = {
        "",      "{",     "[1,]",     "{\"a\" 1}",   "nul",
        "1e400", "[1] 2", "\"\xff\"", "\"\\ud800\"", std::string(600, '[') + std::string(600, ']')};
    for (const std::string& text : texts) {
        const http::CompactJson compact = http::compactJson(text);
        const http::DecodedReply decoded = http::parseJson(text);
        EXPECT_FALSE(compact.error.empty()) << text;
        EXPECT_EQ(compact.error, decoded.error) << text;
        EXPECT_EQ(compact.text, "");
    }
}

TEST(CompactJsonTest, ReplyTextIsJudgedAsTheReplyValue) {
    const struct {
        http::HttpReply reply;
        http::ResultTarget target;
    } cases[] = {
        {{200, "", "application/json", R"({"b":1,"a":2})"}, http::ResultTarget::Object},
        {{200, "", "application/json", "[1]"}, http::ResultTarget::Object},
        {{200, "", "application/json", "\"s\""}, http::ResultTarget::Object},
        {{200, "", "application/json", "{}"}, http::ResultTarget::List},
        {{200, "", "text/plain", "{}"}, http::ResultTarget::Object},
        {{204, "", "application/json", ""}, http::ResultTarget::Object},
        {{404, "", "application/json", "{}"}, http::ResultTarget::Object},
        {{200, "", "application/json", "{"}, http::ResultTarget::Object},
    };
    for (const auto& c : cases) {
        const http::CompactJson text = http::decodeReplyText(c.reply, c.target);
        const http::DecodedReply value = http::decodeReply(c.reply, c.target);
        EXPECT_EQ(text.error, value.error) << c.reply.body;
        EXPECT_EQ(text.text, value.value.is_null() ? "" : jsonText(value.value)) << c.reply.body;
    }
}

TEST(CompactJsonTest, TheRecordTextSplitsBackIntoItsMembers) {
    for (const TextResultResp& record :
         {TextResultResp{R"({"a":[1,"}"]})", "", 200}, TextResultResp{"", "坏 \"x\"\\", 404},
          TextResultResp{"", ""}, TextResultResp{R"({"status":201})", "", 201},
          TextResultResp{"42", "", 200}}) {
        const std::string text = toJsonText(TextResultResp(record));
        EXPECT_EQ(text,
                  jsonText(json{{"err", record.err}, {"result", record.value()}, {"status", record.status}}));
        const std::optional<TextResultParts> parts = textResultParts(text);
        ASSERT_TRUE(parts.has_value()) << text;
        EXPECT_EQ(parts->err, record.err);
        EXPECT_EQ(parts->status, record.status);
        EXPECT_EQ(parts->result, record.result.empty() ? "null" : record.result);
    }
    for (const char* other :
         {"", "{}", R"({"err":"x"})", R"({"err":1,"result":{}})", R"({"result":{},"err":""})"}) {
        EXPECT_FALSE(textResultParts(other).has_value()) << other;
    }
}
