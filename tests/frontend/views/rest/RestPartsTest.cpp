#include <QProcess>
#include <QTest>

#include "frontend/views/rest/CurlCommand.h"
#include "frontend/views/rest/RestCompletion.h"

Q_DECLARE_METATYPE(varnel::Connect)

using namespace varnel;
using namespace varnel::frontend;

namespace {

QStringList strings(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts) {
        list.append(QString::fromUtf8(text));
    }
    return list;
}

QStringList wordsOf(const QList<Completion>& entries) {
    QStringList words;
    for (const Completion& entry : entries) {
        words.append(entry.word);
    }
    return words;
}

Connect connection(const char* host, const char* user = "", const char* password = "", bool ssl = false,
                   bool skipVerify = false) {
    Connect c;
    c.host = host;
    c.username = user;
    c.password = password;
    c.useSSL = ssl;
    c.skipSSLVerify = skipVerify;
    return c;
}

}  // namespace

class RestPartsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dslCompletion_data();
    void dslCompletion();
    void dslWordListIsTheFixedOne();
    void pathCompletion_data();
    void pathCompletion();
    void curlCommand_data();
    void curlCommand();
    void shellQuotingSurvivesARealShell_data();
    void shellQuotingSurvivesARealShell();
};

void RestPartsTest::dslCompletion_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("categories");
    QTest::newRow("agg") << QStringLiteral("agg") << strings({"aggregations", "aggs"})
                         << strings({"keyword", "keyword"});
    QTest::newRow("exact case: Agg") << QStringLiteral("Agg") << QStringList{} << QStringList{};
    QTest::newRow("terms once, as keyword")
        << QStringLiteral("ter") << strings({"term", "terms"}) << strings({"keyword", "keyword"});
    QTest::newRow("underscore word") << QStringLiteral("_") << strings({"_source"}) << strings({"keyword"});
    QTest::newRow("categories beside")
        << QStringLiteral("g") << strings({"gt", "gte"}) << strings({"range", "range"});
    QTest::newRow("no match") << QStringLiteral("zz") << QStringList{} << QStringList{};
}

void RestPartsTest::dslCompletion() {
    QFETCH(QString, word);
    QFETCH(QStringList, words);
    QFETCH(QStringList, categories);
    const QList<Completion> offered = dslCompletions(word);
    QCOMPARE(wordsOf(offered), words);
    QStringList offeredCategories;
    for (const Completion& entry : offered) {
        offeredCategories.append(entry.category);
    }
    QCOMPARE(offeredCategories, categories);
}

void RestPartsTest::dslWordListIsTheFixedOne() {
    QCOMPARE(dslWords().size(), 48);
    // Asked for with nothing typed: every word once, alphabetical by code point.
    const QStringList all = wordsOf(dslCompletions(QString()));
    QCOMPARE(all.size(), 47);
    QCOMPARE(all.first(), QStringLiteral("_source"));
    QCOMPARE(all.last(), QStringLiteral("wildcard"));
    QStringList sorted = all;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(all, sorted);
    QCOMPARE(pathWords().size(), 24);
    QCOMPARE(pathWords().first(), QStringLiteral("_search"));
    QCOMPARE(pathWords().last(), QStringLiteral("_snapshot"));
}

void RestPartsTest::pathCompletion_data() {
    QTest::addColumn<QStringList>("source");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("expected");
    const QStringList source =
        strings({"_search", "my_search", "sales", "Search-logs", "xsxexa", "_search", "orders"});
    // Search-logs begins with the word (case ignored); then by start plus gaps: _search 1,
    // sales and xsxexa 2 (alphabetical), my_search 3; orders lacks the letters.
    QTest::newRow("ranked") << source << QStringLiteral("se")
                            << strings({"Search-logs", "_search", "sales", "xsxexa", "my_search"});
    QTest::newRow("case ignored") << source << QStringLiteral("SE")
                                  << strings({"Search-logs", "_search", "sales", "xsxexa", "my_search"});
    QTest::newRow("nothing typed: all, alphabetical, once")
        << source << QString()
        << strings({"_search", "my_search", "orders", "sales", "Search-logs", "xsxexa"});
    QTest::newRow("letters in this order only")
        << source << QStringLiteral("es") << strings({"sales", "orders", "Search-logs"});
    QTest::newRow("closer letters first") << strings({"a_b_c_d", "xabcd", "abxcd"}) << QStringLiteral("bcd")
                                          << strings({"abxcd", "xabcd", "a_b_c_d"});
    QTest::newRow("index names after the path words") << (pathWords() + strings({"logs-2024.05", "_cat"}))
                                                      << QStringLiteral("logs") << strings({"logs-2024.05"});
    QTest::newRow("no match") << source << QStringLiteral("qq") << QStringList{};
}

void RestPartsTest::pathCompletion() {
    QFETCH(QStringList, source);
    QFETCH(QString, word);
    QFETCH(QStringList, expected);
    const QList<Completion> offered = pathCompletions(source, word);
    QCOMPARE(wordsOf(offered), expected);
    for (const Completion& entry : offered) {
        QVERIFY(entry.category.isEmpty());
    }
}

void RestPartsTest::curlCommand_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<Connect>("connect");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    const QString json = QStringLiteral(" -H 'Content-Type: application/json'");
    QTest::newRow("body with single quotes")
        << QStringLiteral("POST") << connection("http://127.0.0.1:9200") << QStringLiteral("/logs/_search")
        << QStringLiteral("{\"script\": \"doc['a'].value\"}")
        << QStringLiteral("curl -X POST 'http://127.0.0.1:9200/logs/_search'") + json +
               QStringLiteral(" -d '{\"script\": \"doc['\\''a'\\''].value\"}'");
    QTest::newRow("password stays out: curl asks")
        << QStringLiteral("PUT") << connection("https://es.local:9200", "elastic", "s3cr3t-pw", true)
        << QStringLiteral("/idx") << QStringLiteral("{}")
        << QStringLiteral("curl -X PUT 'https://es.local:9200/idx' -u 'elastic'") + json +
               QStringLiteral(" -d '{}'");
    QTest::newRow("user information in the host is left out")
        << QStringLiteral("DELETE") << connection("http://bob:s3cr3t-pw@es:9200") << QStringLiteral("/idx")
        << QString() << QStringLiteral("curl -X DELETE 'http://es:9200/idx' -u 'bob'") + json;
    QTest::newRow("GET sends its body, as the console")
        << QStringLiteral("GET") << connection("http://es:9200") << QStringLiteral("_search")
        << QStringLiteral("{\"query\":{}}")
        << QStringLiteral("curl -X GET 'http://es:9200/_search'") + json +
               QStringLiteral(" -d '{\"query\":{}}'");
    QTest::newRow("a blank body is none")
        << QStringLiteral("POST") << connection("http://es:9200") << QStringLiteral("/_refresh")
        << QStringLiteral(" \n") << QStringLiteral("curl -X POST 'http://es:9200/_refresh'") + json;
    QTest::newRow("bulk lines as NDJSON with the final newline")
        << QStringLiteral("POST") << connection("http://es:9200") << QStringLiteral("/_bulk")
        << QStringLiteral("{\"delete\":{\"_index\":\"a\",\"_id\":\"1\"}}")
        << QStringLiteral(
               "curl -X POST 'http://es:9200/_bulk' -H 'Content-Type: application/x-ndjson' -d "
               "'{\"delete\":{\"_index\":\"a\",\"_id\":\"1\"}}\n'");
    QTest::newRow("HEAD asks for headers only")
        << QStringLiteral("HEAD") << connection("http://es:9200") << QStringLiteral("/idx")
        << QStringLiteral("x") << QStringLiteral("curl -I 'http://es:9200/idx'") + json;
    QTest::newRow("skipped verification, blank in the path")
        << QStringLiteral("POST") << connection("https://es:9200", "", "", true, true)
        << QStringLiteral("/my idx/_doc") << QString()
        << QStringLiteral("curl -X POST 'https://es:9200/my%20idx/_doc' -k") + json;
    QTest::newRow("a body that curl would read as a file")
        << QStringLiteral("POST") << connection("http://es:9200") << QStringLiteral("/_bulk")
        << QStringLiteral("@/etc/passwd")
        << QStringLiteral("curl -X POST 'http://es:9200/_bulk' -H 'Content-Type: application/x-ndjson'") +
               QStringLiteral(" --data-raw '@/etc/passwd\n'");
    // The secrets of the other kinds are shell variables: the command can be shared as it is.
    Connect apiKey = connection("https://es:9200", "elastic", "s3cr3t-pw", true);
    apiKey.authType = "apikey";
    apiKey.apiKey = "s3cr3t-key";
    QTest::newRow("API key as a variable")
        << QStringLiteral("GET") << apiKey << QStringLiteral("/") << QString()
        << QStringLiteral("curl -X GET 'https://es:9200/' -H \"Authorization: ApiKey $ES_API_KEY\"") + json;
    Connect bearer = connection("https://es:9200", "", "", true);
    bearer.authType = "bearer";
    bearer.token = "s3cr3t-token";
    bearer.clientCert = "-----BEGIN CERTIFICATE-----";
    bearer.clientKey = "s3cr3t-client-key";
    QTest::newRow("token and client certificate as variables")
        << QStringLiteral("GET") << bearer << QStringLiteral("/") << QString()
        << QStringLiteral(
               "curl -X GET 'https://es:9200/' -H \"Authorization: Bearer $ES_TOKEN\" --cert "
               "\"$ES_CLIENT_CERT\" --key \"$ES_CLIENT_KEY\"") +
               json;
}

void RestPartsTest::curlCommand() {
    QFETCH(QString, method);
    QFETCH(Connect, connect);
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(QString, expected);
    const QString command = frontend::curlCommand(method, connect, path, body);
    QCOMPARE(command, expected);
    QVERIFY(!command.contains(QStringLiteral("s3cr3t")));
}

void RestPartsTest::shellQuotingSurvivesARealShell_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("quotes") << QStringLiteral("it's \"quoted\" ''");
    QTest::newRow("expansions") << QStringLiteral("$HOME `id` $(id) \\n \\ !x *");
    QTest::newRow("lines and Chinese") << QStringLiteral("{\n  \"名称\": \"日志\"\n}\n");
}

void RestPartsTest::shellQuotingSurvivesARealShell() {
    QFETCH(QString, text);
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("printf %s ") + shellQuoted(text)});
    QVERIFY(shell.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), text);
}

QTEST_MAIN(RestPartsTest)
#include "RestPartsTest.moc"
