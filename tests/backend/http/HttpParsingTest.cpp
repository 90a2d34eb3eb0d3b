// What the client decides before and after the wire: URL checks, error texts, media types,
// reply decoding and CA text parsing.
#include <gtest/gtest.h>

#include "TestCertificates.h"
#include "backend/http/HttpMessage.h"
#include "backend/http/ReplyDecoding.h"
#include "backend/http/RequestUrl.h"
#include "backend/http/TrustedRoots.h"

using namespace varnel::http;
using varnel::testing::TestCertificate;

TEST(RequestUrlTest, AcceptsOrRejectsJoinedUrls) {
    struct Case {
        const char* joined;
        const char* defaultScheme;
        const char* text;   // expected normalised URL, or nullptr when rejected
        const char* error;  // part of the expected error text
    };
    const Case cases[] = {
        {"http://127.0.0.1:9200/_cluster/health", "", "http://127.0.0.1:9200/_cluster/health", nullptr},
        {"HTTPS://es.example:9200/x", "", "https://es.example:9200/x", nullptr},
        {"//127.0.0.1:9200/_cat/nodes", "https", "https://127.0.0.1:9200/_cat/nodes", nullptr},
        {"//127.0.0.1:9200/_cat/nodes", "", nullptr, "unsupported protocol scheme \"\""},
        {"127.0.0.1:9200/_cluster/health", "http", nullptr, "no scheme"},
        {"/_cluster/health", "http", nullptr, "no scheme"},
        {"localhost:9200/_cluster/health", "http", nullptr, "unsupported protocol scheme \"localhost\""},
        {"ftp://127.0.0.1/x", "", nullptr, "unsupported protocol scheme \"ftp\""},
        {"http:/127.0.0.1/x", "", nullptr, "no host"},
        {"http:///_cluster/health", "", nullptr, "no host"},
        {"http://:9200/x", "", nullptr, "invalid URL"},
        // Sent as written: no dot-segment removal, doubled slashes kept, blanks and
        // non-ASCII escaped, the fragment dropped.
        {"http://h:1/a/../b//_alias", "", "http://h:1/a/../b//_alias", nullptr},
        {"http://h:1/my index/_search", "", "http://h:1/my%20index/_search", nullptr},
        {"http://h:1/索引/_doc", "", "http://h:1/%e7%b4%a2%e5%bc%95/_doc", nullptr},
        {"http://h:1/_search#fragment", "", "http://h:1/_search", nullptr},
        {"http://h:1/_cat/indices?format=json&index=*a&b*", "",
         "http://h:1/_cat/indices?format=json&index=*a&b*", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joined);
        RequestUrl url = parseRequestUrl(c.joined, c.defaultScheme);
        if (c.text) {
            EXPECT_TRUE(url.ok()) << url.error;
            EXPECT_EQ(url.text, c.text);
        } else {
            EXPECT_FALSE(url.ok());
            EXPECT_NE(url.error.find(c.error), std::string::npos) << url.error;
        }
    }
}

TEST(RequestUrlTest, ErrorTextsNameMethodAndUrlButNeverThePassword) {
    EXPECT_EQ(transportError("GET", "http://127.0.0.1:9/_cluster/health", "Connection refused"),
              "Get \"http://127.0.0.1:9/_cluster/health\": Connection refused");
    EXPECT_EQ(transportError("DELETE", "http://h/i", "x"), "Delete \"http://h/i\": x");
    EXPECT_EQ(transportError("post", "http://h/i", "x"), "Post \"http://h/i\": x");
    EXPECT_EQ(redactUrl("https://elastic:s3cret@h:9200/_cluster/health"),
              "https://elastic:xxxxx@h:9200/_cluster/health");
    EXPECT_EQ(redactUrl("http://elastic@h:9200/x"), "http://elastic@h:9200/x");
    EXPECT_EQ(redactUrl("http://h:9200/a@b:c"), "http://h:9200/a@b:c");
    EXPECT_TRUE(isValidMethod("PROPFIND"));
    EXPECT_FALSE(isValidMethod("GET /x HTTP/1.1\r\nHost: y"));
    EXPECT_FALSE(isValidMethod(""));
}

TEST(ReplyDecodingTest, DecodesOnlyJsonSuccessRepliesIntoTheirTarget) {
    struct Case {
        long status;
        const char* contentType;
        const char* body;
        ResultTarget target;
        const char* value;  // expected decoded value as JSON text, "" for not decoded
        const char* error;  // part of the expected error, nullptr for none
    };
    static const std::string deep(100000, '[');
    const Case cases[] = {
        {200, "application/json", R"({"b":1,"a":[1.5,2]})", ResultTarget::Object, R"({"a":[1.5,2],"b":1})",
         nullptr},
        {200, "application/json; charset=UTF-8", "[1]", ResultTarget::List, "[1]", nullptr},
        {200, "application/vnd.elasticsearch+json;compatible-with=8", "{}", ResultTarget::Object, "{}",
         nullptr},
        {200, "TEXT/JSON", "{}", ResultTarget::Object, "{}", nullptr},
        {200, "application/problem+json", "{}", ResultTarget::Object, "{}", nullptr},
        {201, "application/json", R"({"_id":"x"})", ResultTarget::Object, R"({"_id":"x"})", nullptr},
        // A success that is not JSON is no result: what came back is named.
        {200, "text/plain; charset=UTF-8", "green 1 1", ResultTarget::Object, "",
         "reply is not JSON (Content-Type: text/plain; charset=UTF-8): green 1 1"},
        {200, "", "{}", ResultTarget::List, "", "reply is not JSON (Content-Type: none): {}"},
        {200, "image/json", "{}", ResultTarget::Object, "",
         "reply is not JSON (Content-Type: image/json): {}"},
        {204, "application/json", "", ResultTarget::Object, "", nullptr},
        {404, "application/json", "[1]", ResultTarget::Object, "", nullptr},
        {200, "application/json", "{}", ResultTarget::None, "", nullptr},
        {200, "application/json", "[1,2]", ResultTarget::Object, "", "cannot decode array into object"},
        {200, "application/json", "{}", ResultTarget::List, "", "cannot decode object into list"},
        {200, "application/json", "", ResultTarget::Object, "", "unexpected end of input"},
        {202, "application/json", "not json", ResultTarget::Object, "", "parse error"},
        {200, "application/json", "\"\xff\"", ResultTarget::Object, "", "UTF-8"},
        {200, "application/json", deep.c_str(), ResultTarget::Object, "", "nested deeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.contentType) + " " + std::string(c.body).substr(0, 20));
        HttpReply reply{c.status, "", c.contentType, c.body};
        DecodedReply decoded = decodeReply(reply, c.target);
        if (c.error) {
            EXPECT_NE(decoded.error.find(c.error), std::string::npos) << decoded.error;
            EXPECT_TRUE(decoded.value.is_null());
        } else {
            EXPECT_EQ(decoded.error, "");
            EXPECT_EQ(decoded.value.is_null() ? std::string() : decoded.value.dump(), c.value);
        }
    }
}

TEST(ReplyDecodingTest, StatusTextFallsBackToTheStandardReason) {
    EXPECT_EQ((HttpReply{503, "", "", ""}.statusText()), "503 Service Unavailable");
    EXPECT_EQ((HttpReply{503, "Busy", "", ""}.statusText()), "503 Busy");
    EXPECT_EQ((HttpReply{599, "", "", ""}.statusText()), "599");
}

TEST(TrustedRootsTest, TakesEveryReadableCertificateBlockAndNothingElse) {
    TestCertificate first = TestCertificate::authority("First CA");
    TestCertificate second = TestCertificate::authority("Second CA");
    const std::string a = first.certificatePem();
    const std::string b = second.certificatePem();
    std::string brokenBody = a;
    brokenBody.replace(brokenBody.find('\n') + 10, 8, "!!!!!!!!");
    std::string withHeaders = a;
    withHeaders.insert(withHeaders.find('\n') + 1, "Proc-Type: 4,ENCRYPTED\n\n");
    std::string truncatedDer = a;
    truncatedDer.erase(truncatedDer.find('\n') + 1, 64);
    std::string unterminated = a.substr(0, a.find("-----END"));

    struct Case {
        const char* name;
        std::string pem;
        std::vector<const std::string*> expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"not PEM", "hello\nworld\n", {}},
        {"one", a, {&a}},
        {"two with text around", "# bundle\n" + a + "\ncomment\n" + b + "trailing", {&a, &b}},
        {"private key skipped", first.privateKeyPem() + b, {&b}},
        {"bad base64 skipped", brokenBody + b, {&b}},
        {"headers skipped", withHeaders + b, {&b}},
        {"unparsable certificate skipped", truncatedDer + b, {&b}},
        {"unterminated block skipped", unterminated + b, {&b}},
        {"CRLF line ends",
         [&] {
             std::string crlf;
             for (char ch : a) {
                 if (ch == '\n')
                     crlf += '\r';
                 crlf += ch;
             }
             return crlf;
         }(),
         {&a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto roots = TrustedRoots::fromPem(c.pem);
        ASSERT_EQ(roots->size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(roots->der(i), TrustedRoots::fromPem(*c.expected[i])->der(0));
        }
    }
    EXPECT_EQ(TrustedRoots::fromPem(a + b)->fingerprint(),
              TrustedRoots::fromPem("x" + a + "\n" + b)->fingerprint());
    EXPECT_NE(TrustedRoots::fromPem(a)->fingerprint(), TrustedRoots::fromPem(b)->fingerprint());
    EXPECT_NE(TrustedRoots::fromPem("")->fingerprint(), TrustedRoots::fromPem(a)->fingerprint());
}
