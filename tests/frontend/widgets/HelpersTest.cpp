#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

#include "frontend/helpers/ByteSize.h"
#include "frontend/helpers/CsvText.h"
#include "frontend/helpers/DateTimeText.h"
#include "frontend/helpers/Download.h"
#include "frontend/helpers/Flatten.h"
#include "frontend/helpers/JsonSyntax.h"
#include "frontend/helpers/JsonTexts.h"
#include "frontend/helpers/LoadSequence.h"

using nlohmann::json;
using namespace varnel::frontend;

Q_DECLARE_METATYPE(json)

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class HelpersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void flattensObjects_data();
    void flattensObjects();
    void flattenSurvivesDeepNesting();
    void prettyJsonText_data();
    void prettyJsonText();
    void jsonValidity_data();
    void jsonValidity();
    void reformatsKeepingLiterals_data();
    void reformatsKeepingLiterals();
    void syntaxErrorPointsAtTheFault();
    void numberAndDisplayTexts_data();
    void numberAndDisplayTexts();
    void byteSizeText_data();
    void byteSizeText();
    void csvText_data();
    void csvText();
    void dateTimeTexts_data();
    void dateTimeTexts();
    void localeDateTimeText_data();
    void localeDateTimeText();
    void writesDownloadsWithoutOverwriting();
    void downloadNamesStayInsideTheFolder_data();
    void downloadNamesStayInsideTheFolder();
    void downloadReportsWriteFailures();
    void loadSequenceCountsOnlyTheNewestLoad();
};

void HelpersTest::initTestCase() {
    // Local-time texts are checked in a zone without daylight saving, away from UTC.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void HelpersTest::flattensObjects_data() {
    QTest::addColumn<json>("object");
    QTest::addColumn<json>("flat");  // array of [key, value] in order

    QTest::newRow("nested, empty object, array")
        << json::parse(R"({"a":{"b":1},"c":{},"d":[1,2]})") << json::parse(R"([["a.b",1],["d",[1,2]]])");
    QTest::newRow("null is a leaf") << json::parse(R"({"x":null,"y":{"z":{"w":"t"}}})")
                                    << json::parse(R"([["x",null],["y.z.w","t"]])");
    // Keys arrive sorted, so "a" (holding b) comes before the literal key "a.b", which replaces it.
    QTest::newRow("later duplicate replaces in place")
        << json::parse(R"({"a":{"b":1},"a.b":2,"c":3})") << json::parse(R"([["a.b",2],["c",3]])");
    QTest::newRow("not an object") << json::parse("[1,2]") << json::array();
    QTest::newRow("null") << json() << json::array();
}

void HelpersTest::flattensObjects() {
    QFETCH(json, object);
    QFETCH(json, flat);
    json actual = json::array();
    for (const auto& [key, value] : flatten(object)) {
        actual.push_back({key, value});
    }
    QCOMPARE(QString::fromStdString(actual.dump()), QString::fromStdString(flat.dump()));
}

void HelpersTest::flattenSurvivesDeepNesting() {
    json object;
    json* innermost = &object;
    for (int i = 0; i < 100000; ++i) {
        innermost = &(*innermost)["k"];
    }
    *innermost = 1;
    const FlatEntries entries = flatten(object);
    QCOMPARE(entries.size(), std::size_t{1});
    QCOMPARE(entries.front().first.size(), std::size_t{100000 * 2 - 1});
}

void HelpersTest::prettyJsonText_data() {
    QTest::addColumn<json>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << json(0) << QString();
    QTest::newRow("0.0") << json(0.0) << QString();
    QTest::newRow("empty text") << json("") << QString();
    QTest::newRow("false") << json(false) << QString();
    QTest::newRow("null") << json() << QString();
    QTest::newRow("one member") << json::parse(R"({"a":1})") << QStringLiteral("{\n \"a\": 1\n}");
    QTest::newRow("nested, one space per level")
        << json::parse(R"({"a":[1,{"b":null}]})")
        << QStringLiteral("{\n \"a\": [\n  1,\n  {\n   \"b\": null\n  }\n ]\n}");
    QTest::newRow("empty object") << json::object() << QStringLiteral("{}");
    QTest::newRow("true") << json(true) << QStringLiteral("true");
    QTest::newRow("text stays UTF-8") << json("索引") << QStringLiteral("\"索引\"");
    QTest::newRow("invalid UTF-8 does not throw")
        << json(std::string("a\xff")) << QStringLiteral("\"a\uFFFD\"");
}

void HelpersTest::prettyJsonText() {
    QFETCH(json, value);
    QFETCH(QString, text);
    QCOMPARE(prettyJson(value), text);
}

void HelpersTest::jsonValidity_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("null") << QStringLiteral("null") << true;
    QTest::newRow("12") << QStringLiteral("12") << true;
    QTest::newRow("key without quotes") << QStringLiteral("{a:1}") << false;
    QTest::newRow("empty text") << QString() << false;
    QTest::newRow("only spaces") << QStringLiteral("  \n ") << false;
    QTest::newRow("spaces around") << QStringLiteral(" \t{\"a\": [1, 2.5e-3, \"x\", true, false, null]}\r\n")
                                   << true;
    QTest::newRow("quoted string") << QStringLiteral("\"a\\u00e9\\n\"") << true;
    QTest::newRow("lone surrogate escape") << QStringLiteral("\"\\ud800\"") << true;
    QTest::newRow("huge exponent") << QStringLiteral("1e400") << true;
    QTest::newRow("two values") << QStringLiteral("1 2") << false;
    QTest::newRow("trailing comma") << QStringLiteral("[1,]") << false;
    QTest::newRow("trailing comma in object") << QStringLiteral("{\"a\":1,}") << false;
    QTest::newRow("leading zero") << QStringLiteral("01") << false;
    QTest::newRow("bare minus") << QStringLiteral("-") << false;
    QTest::newRow("dot without digits") << QStringLiteral("1.") << false;
    QTest::newRow("single quotes") << QStringLiteral("'a'") << false;
    QTest::newRow("bad escape") << QStringLiteral("\"\\x\"") << false;
    QTest::newRow("raw line break in string") << QStringLiteral("\"a\nb\"") << false;
    QTest::newRow("unterminated") << QStringLiteral("{\"a\":") << false;
    QTest::newRow("mismatched brackets") << QStringLiteral("[1}") << false;
    QTest::newRow("comment") << QStringLiteral("{} // x") << false;
    QTest::newRow("byte-order mark") << QStringLiteral("\uFEFF{}") << false;
    QTest::newRow("True") << QStringLiteral("True") << false;
    QTest::newRow("NaN") << QStringLiteral("NaN") << false;
    QTest::newRow("deep nesting") << QString(200000, QLatin1Char('[')) + QString(200000, QLatin1Char(']'))
                                  << true;
    QTest::newRow("deep nesting unclosed") << QString(200000, QLatin1Char('[')) << false;
}

void HelpersTest::jsonValidity() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isJson(text), valid);
}

void HelpersTest::reformatsKeepingLiterals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("indent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two spaces") << QStringLiteral("{\"a\":1}") << 2 << QStringLiteral("{\n  \"a\": 1\n}");
    QTest::newRow("key order, literals and duplicates kept")
        << QStringLiteral(" { \"z\" : 1.50 , \"a\":[ ], \"z\":{}, \"n\": 12345678901234567890123 } ") << 2
        << QStringLiteral(
               "{\n  \"z\": 1.50,\n  \"a\": [],\n  \"z\": {},\n  \"n\": 12345678901234567890123\n}");
    QTest::newRow("nested containers") << QStringLiteral("[{\"a\":[1,{\"b\":\"x, y\"}]},2]") << 2
                                       << QStringLiteral(
                                              "[\n  {\n    \"a\": [\n      1,\n      {\n        \"b\": \"x, "
                                              "y\"\n      }\n    ]\n  },\n  2\n]");
    QTest::newRow("compact") << QStringLiteral("{\n  \"a\": [ 1, 2 ],\n  \"b\": \"c d\"\n}") << -1
                             << QStringLiteral("{\"a\":[1,2],\"b\":\"c d\"}");
    QTest::newRow("scalar") << QStringLiteral("  \"s\"  ") << 2 << QStringLiteral("\"s\"");
    QTest::newRow("escapes kept") << QStringLiteral("[\"\\\"\\u0041\"]") << -1
                                  << QStringLiteral("[\"\\\"\\u0041\"]");
    QTest::newRow("invalid") << QStringLiteral("{a:1}") << 2 << QString();
}

void HelpersTest::reformatsKeepingLiterals() {
    QFETCH(QString, text);
    QFETCH(int, indent);
    QFETCH(QString, expected);
    const auto result = reformatJson(text.toStdString(), indent);
    QCOMPARE(result.has_value(), !expected.isEmpty());
    if (result) {
        QCOMPARE(QString::fromStdString(*result), expected);
    }
}

void HelpersTest::syntaxErrorPointsAtTheFault() {
    const auto error = jsonSyntaxError("{\n  \"a\": 1,\n  b: 2\n}");
    QVERIFY(error);
    QCOMPARE(error->offset, std::size_t{14});  // the b
    QVERIFY(!error->reason.isEmpty());
    QCOMPARE(jsonSyntaxError("[1, 2")->offset, std::size_t{5});  // the end of the text
    QVERIFY(!jsonSyntaxError("[1, 2]"));
}

void HelpersTest::numberAndDisplayTexts_data() {
    QTest::addColumn<json>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << json(42) << QStringLiteral("42");
    QTest::newRow("negative integer") << json(-7) << QStringLiteral("-7");
    QTest::newRow("big unsigned") << json(18446744073709551615ULL) << QStringLiteral("18446744073709551615");
    QTest::newRow("integral double") << json(100.0) << QStringLiteral("100");
    QTest::newRow("fraction") << json(0.1) << QStringLiteral("0.1");
    QTest::newRow("shortest") << json(59.95) << QStringLiteral("59.95");
    QTest::newRow("small") << json(0.000001) << QStringLiteral("0.000001");
    QTest::newRow("tiny") << json(1.5e-7) << QStringLiteral("1.5e-7");
    QTest::newRow("large") << json(1e20) << QStringLiteral("100000000000000000000");
    QTest::newRow("huge") << json(1.25e21) << QStringLiteral("1.25e+21");
    QTest::newRow("negative fraction") << json(-2.5) << QStringLiteral("-2.5");
    QTest::newRow("text") << json("a b") << QStringLiteral("a b");
    QTest::newRow("true") << json(true) << QStringLiteral("true");
    QTest::newRow("null") << json() << QString();
    QTest::newRow("array") << json::parse(R"(["8.1.0","7.17.0"])")
                           << QStringLiteral("[\"8.1.0\",\"7.17.0\"]");
    QTest::newRow("object") << json::parse(R"({"a":{"b":1}})") << QStringLiteral("{\"a\":{\"b\":1}}");
}

void HelpersTest::numberAndDisplayTexts() {
    QFETCH(json, value);
    QFETCH(QString, text);
    QCOMPARE(displayText(value), text);
}

void HelpersTest::byteSizeText_data() {
    QTest::addColumn<json>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << json() << 2 << QString();
    QTest::newRow("0") << json(0) << 2 << QStringLiteral("0 Bytes");
    QTest::newRow("text 0") << json("0") << 2 << QStringLiteral("0 Bytes");
    QTest::newRow("1023") << json(1023) << 2 << QStringLiteral("1023 B");
    QTest::newRow("1024") << json(1024) << 2 << QStringLiteral("1 KB");
    QTest::newRow("1536") << json(1536) << 2 << QStringLiteral("1.5 KB");
    QTest::newRow("1048576") << json(1048576) << 2 << QStringLiteral("1 MB");
    QTest::newRow("123456789") << json(123456789) << 2 << QStringLiteral("117.74 MB");
    QTest::newRow("text 2048") << json("2048") << 2 << QStringLiteral("2 KB");
    QTest::newRow("1536, 0 decimals") << json(1536) << 0 << QStringLiteral("2 KB");
    QTest::newRow("negative decimals count as 0") << json(1536) << -3 << QStringLiteral("2 KB");
    QTest::newRow("three decimals") << json(1234567) << 3 << QStringLiteral("1.177 MB");
    QTest::newRow("just below a unit rounds up") << json(1048575) << 2 << QStringLiteral("1024 KB");
    QTest::newRow("exabytes") << json(1152921504606846976.0) << 2 << QStringLiteral("1 EB");
    QTest::newRow("beyond the last unit") << json(1e30) << 2 << QStringLiteral("827180.61 YB");
    QTest::newRow("double") << json(1536.0) << 2 << QStringLiteral("1.5 KB");
    QTest::newRow("text with spaces") << json(" 1536 ") << 2 << QStringLiteral("1.5 KB");
    QTest::newRow("fraction of a byte") << json(0.5) << 2 << QStringLiteral("0.5 B");
    QTest::newRow("negative") << json(-1536) << 2 << QStringLiteral("-1.5 KB");
    QTest::newRow("not a number") << json("12kb") << 2 << QString();
    QTest::newRow("boolean") << json(true) << 2 << QString();
    QTest::newRow("infinite text") << json("inf") << 2 << QString();
}

void HelpersTest::byteSizeText() {
    QFETCH(json, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(varnel::frontend::byteSizeText(value, decimals), text);
}

void HelpersTest::csvText_data() {
    const QList<Column> nameAndAlias{{.title = QStringLiteral("名称"), .key = "name"},
                                     {.title = QStringLiteral("别名"), .key = "alias"}};
    QTest::addColumn<json>("rows");
    QTest::addColumn<QList<Column>>("columns");
    QTest::addColumn<QString>("csv");
    QTest::newRow("comma inside a field")
        << json::parse(R"([{"name":"i1","alias":"a,b"},{"name":"i2","alias":"c"}])") << nameAndAlias
        << QStringLiteral("名称,别名\ni1,\"a,b\"\ni2,c");
    QTest::newRow("quotes and line breaks")
        << json::parse(R"([{"name":"say \"hi\"","alias":"x\ny"},{"name":"cr\r","alias":"plain"}])")
        << nameAndAlias << QStringLiteral("名称,别名\n\"say \"\"hi\"\"\",\"x\ny\"\n\"cr\r\",plain");
    QTest::newRow("untitled columns left out, missing and null empty")
        << json::parse(R"([{"name":"n","sel":true,"alias":null},{"sel":false}])")
        << QList<Column>{{.key = "sel"},
                         nameAndAlias[0],
                         nameAndAlias[1],
                         {.title = QStringLiteral("操作"), .key = "actions"}}
        << QStringLiteral("名称,别名,操作\nn,,\n,,");
    QTest::newRow("raw values, not display texts")
        << json::parse(R"([{"size":"1536","ms":1714525387000,"ok":true,"ratio":0.5,"list":[1,"a"]}])")
        << QList<Column>{{.title = QStringLiteral("size"),
                          .key = "size",
                          .text = [](const json&, const json&) { return QStringLiteral("1.5 KB"); }},
                         {.title = QStringLiteral("ms"), .key = "ms"},
                         {.title = QStringLiteral("ok"), .key = "ok"},
                         {.title = QStringLiteral("ratio"), .key = "ratio"},
                         {.title = QStringLiteral("list"), .key = "list"}}
        << QStringLiteral("size,ms,ok,ratio,list\n1536,1714525387000,true,0.5,\"[1,\"\"a\"\"]\"");
    QTest::newRow("no rows") << json::array() << nameAndAlias << QStringLiteral("名称,别名\n");
    QTest::newRow("not an array") << json::parse(R"({"name":"x"})") << nameAndAlias
                                  << QStringLiteral("名称,别名\n");
}

void HelpersTest::csvText() {
    QFETCH(json, rows);
    QFETCH(QList<Column>, columns);
    QFETCH(QString, csv);
    QCOMPARE(varnel::frontend::csvText(rows, columns), csv);
}

void HelpersTest::dateTimeTexts_data() {
    // The test runs in Asia/Shanghai (UTC+8, no daylight saving).
    QTest::addColumn<json>("millis");
    QTest::addColumn<QString>("text");
    QTest::newRow("example") << json(1714525387000LL) << QStringLiteral("2024-05-01 09:03:07");
    QTest::newRow("epoch") << json(0) << QStringLiteral("1970-01-01 08:00:00");
    QTest::newRow("fraction of a second") << json(1714525387999.9) << QStringLiteral("2024-05-01 09:03:07");
    QTest::newRow("numeric text") << json("1714525387000") << QStringLiteral("2024-05-01 09:03:07");
    QTest::newRow("null") << json() << QString();
    QTest::newRow("not a number") << json("soon") << QString();
    QTest::newRow("out of range") << json(1e300) << QString();
}

void HelpersTest::dateTimeTexts() {
    QFETCH(json, millis);
    QFETCH(QString, text);
    QCOMPARE(dateTimeText(millis), text);
}

void HelpersTest::localeDateTimeText_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China)
                           << QStringLiteral("2024/5/1 09:03:07");
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                           << QStringLiteral("5/1/24 9:03:07 AM");
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany)
                           << QStringLiteral("01.05.24 09:03:07");
}

void HelpersTest::localeDateTimeText() {
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QCOMPARE(varnel::frontend::localeDateTimeText(1714525387000LL, locale), text);
}

void HelpersTest::writesDownloadsWithoutOverwriting() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("not yet there"));
    const QString text = QStringLiteral("名称,别名\ni1,\"a,b\"");
    const SavedDownload first = writeDownload(folder, QStringLiteral("节点列表.csv"), text);
    QVERIFY2(first.ok(), qPrintable(first.error));
    QCOMPARE(first.path, QDir(folder).filePath(QStringLiteral("节点列表.csv")));
    QCOMPARE(readAll(first.path), text.toUtf8());  // UTF-8, no byte-order mark

    QCOMPARE(writeDownload(folder, QStringLiteral("节点列表.csv"), QStringLiteral("2")).path,
             QDir(folder).filePath(QStringLiteral("节点列表 (1).csv")));
    QCOMPARE(writeDownload(folder, QStringLiteral("节点列表.csv"), QStringLiteral("3")).path,
             QDir(folder).filePath(QStringLiteral("节点列表 (2).csv")));
    QCOMPARE(readAll(first.path), text.toUtf8());
    QCOMPARE(writeDownload(folder, QStringLiteral("README"), {}).path,
             QDir(folder).filePath(QStringLiteral("README")));
    QCOMPARE(writeDownload(folder, QStringLiteral("README"), {}).path,
             QDir(folder).filePath(QStringLiteral("README (1)")));

    setDownloadsFolder(folder);
    QCOMPARE(downloadsFolder(), folder);
    setDownloadsFolder({});
    QVERIFY(downloadsFolder() != folder);
}

void HelpersTest::downloadNamesStayInsideTheFolder_data() {
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("written");
    QTest::newRow("parent folders") << QStringLiteral("../../evil.csv") << QStringLiteral("evil.csv");
    QTest::newRow("absolute path") << QStringLiteral("/etc/passwd") << QStringLiteral("passwd");
    QTest::newRow("windows path") << QStringLiteral("C:\\Windows\\x.json") << QStringLiteral("x.json");
    QTest::newRow("only dots") << QStringLiteral("..") << QStringLiteral("download");
    QTest::newRow("empty") << QString() << QStringLiteral("download");
    QTest::newRow("forbidden characters") << QStringLiteral("a:b*c?.csv") << QStringLiteral("a_b_c_.csv");
    QTest::newRow("reserved device name") << QStringLiteral("con.csv") << QStringLiteral("_con.csv");
}

void HelpersTest::downloadNamesStayInsideTheFolder() {
    QFETCH(QString, suggested);
    QFETCH(QString, written);
    QTemporaryDir dir;
    const SavedDownload saved = writeDownload(dir.path(), suggested, QStringLiteral("x"));
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    QCOMPARE(saved.path, QDir(dir.path()).filePath(written));
}

void HelpersTest::downloadReportsWriteFailures() {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A "folder" that is a file cannot hold a download.
    const SavedDownload saved =
        writeDownload(blocker.fileName(), QStringLiteral("a.csv"), QStringLiteral("x"));
    QVERIFY(!saved.ok());
    QVERIFY(saved.path.isEmpty());
    QVERIFY(!saved.error.isEmpty());
}

QTEST_GUILESS_MAIN(HelpersTest)
// A reply that arrives after a newer load was asked for, but before it started, is stale; so
// is any reply a started newer load has overtaken. Loads asked for in one turn start once.
void HelpersTest::loadSequenceCountsOnlyTheNewestLoad() {
    QList<int> started;
    QObject owner;
    varnel::frontend::LoadSequence loads([&started](int ticket) { started << ticket; }, &owner);
    loads.request();
    loads.request();
    QVERIFY(loads.isRunning());
    QTRY_COMPARE(started, QList<int>{1});

    loads.request();  // asked for, not yet started
    QVERIFY(!loads.settle(1));
    QVERIFY(loads.isRunning());
    QTRY_COMPARE(started, (QList<int>{1, 2}));
    QVERIFY(!loads.settle(1));
    QVERIFY(loads.settle(2));
    QVERIFY(!loads.isRunning());
}

#include "HelpersTest.moc"
