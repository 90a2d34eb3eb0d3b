#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "frontend/shell/Theme.h"
#include "frontend/widgets/code/CodeBlock.h"
#include "frontend/widgets/code/CompletionPopup.h"
#include "frontend/widgets/code/FindBar.h"
#include "frontend/widgets/code/JsonEditor.h"

using namespace varnel::frontend;

namespace {

// Editors act on keys only with the focus, as in the window.
template <typename Editor>
struct Shown {
    QWidget window;
    Editor* editor;

    Shown() {
        window.resize(700, 500);
        auto* layout = new QVBoxLayout(&window);
        editor = new Editor(&window);
        layout->addWidget(editor);
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window)) {
            qWarning("window did not become active");
        }
        editor->setFocus();
    }
};

// Offers the words that start with the current word, as the REST console's body does.
QList<Completion> prefixed(const QString& word) {
    const QList<Completion> all{{QStringLiteral("aggregations"), QStringLiteral("keyword")},
                                {QStringLiteral("aggs"), QStringLiteral("keyword")},
                                {QStringLiteral("avg"), QStringLiteral("aggregation")},
                                {QStringLiteral("match_all"), QStringLiteral("keyword")}};
    QList<Completion> out;
    for (const Completion& entry : all) {
        if (entry.word.startsWith(word)) {
            out.append(entry);
        }
    }
    return out;
}

}  // namespace

class EditorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatKeysRewriteOnlyJson_data();
    void formatKeysRewriteOnlyJson();
    void formattingIsOneUndoStep();
    void invalidTextIsMarkedWhereItFails();
    void pasteFormatsWhenAsked();
    void completionOffersAndReplacesTheCurrentWord();
    void completionShortcutAndEscape();
    void findAndReplace();
    void tabInTheFindBarMovesBetweenItsFields();
    void singleLineEditorKeepsOneLine();
    void cursorHidesWithoutFocus();
    void codeBlockIsReadOnlyAndFitsItsText();
    void hugeTextsAreNotWrapped();
    void textInPiecesIsTheWholeTextOnce();
    void bracesBesideTheCursorKeepTheCodeFont();
    void entriesStartingWithPunctuationTakeItOver();
};

void EditorTest::formatKeysRewriteOnlyJson_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Ctrl+I") << QStringLiteral("{\"a\":1,\"b\":[true,null]}") << false
                            << QStringLiteral("{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ]\n}");
    QTest::newRow("Ctrl+Shift+I") << QStringLiteral("{\n  \"a\": 1,\n  \"b\": [ true ]\n}") << true
                                  << QStringLiteral("{\"a\":1,\"b\":[true]}");
    QTest::newRow("Ctrl+I keeps key order and number literals")
        << QStringLiteral("{\"z\":1.10,\"a\":2}") << false
        << QStringLiteral("{\n  \"z\": 1.10,\n  \"a\": 2\n}");
    QTest::newRow("Ctrl+I leaves invalid text")
        << QStringLiteral("{\"a\":1,}") << false << QStringLiteral("{\"a\":1,}");
    QTest::newRow("Ctrl+Shift+I leaves invalid text")
        << QStringLiteral("{a:1}") << true << QStringLiteral("{a:1}");
    QTest::newRow("empty text stays empty") << QString() << false << QString();
}

void EditorTest::formatKeysRewriteOnlyJson() {
    QFETCH(QString, text);
    QFETCH(bool, compact);
    QFETCH(QString, expected);
    Shown<JsonEditor> shown;
    shown.editor->setText(text);
    QTest::keyClick(shown.editor, Qt::Key_I,
                    compact ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    QCOMPARE(shown.editor->text(), expected);
}

void EditorTest::formattingIsOneUndoStep() {
    Shown<JsonEditor> shown;
    shown.editor->setText(QStringLiteral("[1,2]"));
    QVERIFY(shown.editor->formatText());
    QCOMPARE(shown.editor->text(), QStringLiteral("[\n  1,\n  2\n]"));
    shown.editor->undo();
    QCOMPARE(shown.editor->text(), QStringLiteral("[1,2]"));
}

void EditorTest::invalidTextIsMarkedWhereItFails() {
    Shown<JsonEditor> shown;
    QSignalSpy checked(shown.editor, &JsonEditor::syntaxChecked);
    shown.editor->setText(QStringLiteral("{\n  \"a\": 1,\n  b: 2\n}"));
    QTRY_COMPARE(checked.count(), 1);  // checked by itself shortly after the change
    QCOMPARE(checked.last().at(0).toBool(), false);
    QCOMPARE(shown.editor->errorLine(), 2);
    QVERIFY(shown.editor->markersAtLine(2) != 0);
    QCOMPARE(shown.editor->markersAtLine(0), 0u);

    shown.editor->setText(QStringLiteral("{\"a\": 1}"));
    shown.editor->validateNow();
    QVERIFY(!shown.editor->syntaxError());
    QCOMPARE(shown.editor->errorLine(), -1);
    QCOMPARE(shown.editor->markersAtLine(0), 0u);

    shown.editor->setText(QStringLiteral("  \n "));  // blank is not an error
    shown.editor->validateNow();
    QVERIFY(!shown.editor->syntaxError());
}

void EditorTest::pasteFormatsWhenAsked() {
    Shown<JsonEditor> shown;
    shown.editor->setFormatOnPaste(true);
    QApplication::clipboard()->setText(QStringLiteral("{\"a\":1}"));
    QTest::keyClick(shown.editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(shown.editor->text(), QStringLiteral("{\n  \"a\": 1\n}"));

    shown.editor->setText({});
    QApplication::clipboard()->setText(QStringLiteral("{\"a\":"));
    QTest::keyClick(shown.editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(shown.editor->text(), QStringLiteral("{\"a\":"));
}

void EditorTest::completionOffersAndReplacesTheCurrentWord() {
    Shown<JsonEditor> shown;
    QStringList asked;
    shown.editor->setCompletionSource([&asked](const QString& word) {
        asked.append(word);
        return prefixed(word);
    });
    QTest::keyClicks(shown.editor, QStringLiteral("{\"ag"));
    QVERIFY(shown.editor->isCompletionVisible());
    QCOMPARE(asked.last(), QStringLiteral("ag"));
    CompletionPopup* popup = shown.editor->completionPopup();
    QCOMPARE(popup->entries().size(), 2);
    QCOMPARE(popup->entries().first().category, QStringLiteral("keyword"));

    QTest::keyClick(shown.editor, Qt::Key_G);  // narrows as the word grows
    QCOMPARE(asked.last(), QStringLiteral("agg"));
    QTest::keyClick(shown.editor, Qt::Key_Down);
    QCOMPARE(popup->currentWord(), QStringLiteral("aggs"));
    QTest::keyClick(shown.editor, Qt::Key_Return);
    QVERIFY(!shown.editor->isCompletionVisible());
    QCOMPARE(shown.editor->text(), QStringLiteral("{\"aggs"));

    // A word nothing matches shows no list; a non-word character closes it.
    QTest::keyClicks(shown.editor, QStringLiteral("\": x"));
    QVERIFY(!shown.editor->isCompletionVisible());
    QTest::keyClicks(shown.editor, QStringLiteral(" a"));
    QVERIFY(shown.editor->isCompletionVisible());
    QTest::keyClick(shown.editor, Qt::Key_Colon);
    QVERIFY(!shown.editor->isCompletionVisible());
}

void EditorTest::completionShortcutAndEscape() {
    Shown<JsonEditor> shown;
    shown.editor->setCompletionSource(prefixed);
    shown.editor->setCompletionWhileTyping(false);
    QTest::keyClicks(shown.editor, QStringLiteral("a"));
    QVERIFY(!shown.editor->isCompletionVisible());
    QTest::keyClick(shown.editor, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(shown.editor->isCompletionVisible());
    QCOMPARE(shown.editor->completionPopup()->entries().size(), 3);
    QTest::keyClick(shown.editor, Qt::Key_Escape);
    QVERIFY(!shown.editor->isCompletionVisible());
    QCOMPARE(shown.editor->text(), QStringLiteral("a"));

    // Asked for with nothing typed, the source gets the empty word.
    shown.editor->setText({});
    QTest::keyClick(shown.editor, Qt::Key_Space, Qt::AltModifier);
    QCOMPARE(shown.editor->completionPopup()->entries().size(), 4);
    QTest::keyClick(shown.editor, Qt::Key_Tab);
    QCOMPARE(shown.editor->text(), QStringLiteral("aggregations"));
}

void EditorTest::findAndReplace() {
    Shown<JsonEditor> shown;
    shown.editor->setText(QStringLiteral("{\"a\": \"cat\", \"b\": \"Cat\", \"c\": \"cat\"}"));
    QTest::keyClick(shown.editor, Qt::Key_F, Qt::ControlModifier);
    FindBar* bar = shown.editor->findBar();
    QVERIFY(bar->isVisible());
    QVERIFY(!bar->replaceVisible());
    QTest::keyClicks(bar->findEdit(), QStringLiteral("cat"));
    QCOMPARE(shown.editor->selectedText(), QStringLiteral("cat"));
    QCOMPARE(bar->countMatches(), 3);  // case folded unless asked
    QTest::keyClick(bar->findEdit(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QVERIFY(shown.editor->hasFocus());

    QTest::keyClick(shown.editor, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(bar->replaceVisible());
    bar->findChild<QWidget*>(QStringLiteral("findCase"))->setProperty("checked", true);
    QCOMPARE(bar->countMatches(), 2);
    bar->replaceEdit()->setText(QStringLiteral("dog"));
    QCOMPARE(bar->replaceAll(), 2);
    QCOMPARE(shown.editor->text(), QStringLiteral("{\"a\": \"dog\", \"b\": \"Cat\", \"c\": \"dog\"}"));
    shown.editor->undo();  // one step for all of them
    QCOMPARE(shown.editor->text(), QStringLiteral("{\"a\": \"cat\", \"b\": \"Cat\", \"c\": \"cat\"}"));

    // A regular expression that matches nothing wide still ends.
    bar->findChild<QWidget*>(QStringLiteral("findRegex"))->setProperty("checked", true);
    bar->findEdit()->setText(QStringLiteral("^"));
    bar->replaceEdit()->setText(QStringLiteral("> "));
    QCOMPARE(bar->replaceAll(), 1);
    QCOMPARE(shown.editor->text().left(3), QStringLiteral("> {"));
}

void EditorTest::tabInTheFindBarMovesBetweenItsFields() {
    Shown<JsonEditor> shown;
    const QString text = QStringLiteral("{\"a\": \"cat\"}");
    shown.editor->setText(text);
    FindBar* bar = shown.editor->findBar();

    // Find only: Tab has nowhere to go and leaves the selected match alone.
    QTest::keyClick(shown.editor, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(bar->findEdit(), QStringLiteral("cat"));
    QCOMPARE(shown.editor->selectedText(), QStringLiteral("cat"));
    QTest::keyClick(bar->findEdit(), Qt::Key_Tab);
    QCOMPARE(shown.editor->text(), text);
    QVERIFY(bar->findEdit()->hasFocus());
    QTest::keyClick(bar->findEdit(), Qt::Key_Escape);

    // Find and replace: Tab and Shift+Tab go round the two fields, the document untouched.
    QTest::keyClick(shown.editor, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(bar->replaceVisible());
    QCOMPARE(shown.editor->selectedText(), QStringLiteral("cat"));
    const struct {
        QLineEdit* from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QLineEdit* to;
    } moves[] = {
        {bar->findEdit(), Qt::Key_Tab, Qt::NoModifier, bar->replaceEdit()},
        {bar->replaceEdit(), Qt::Key_Tab, Qt::NoModifier, bar->findEdit()},
        {bar->findEdit(), Qt::Key_Backtab, Qt::ShiftModifier, bar->replaceEdit()},
        {bar->replaceEdit(), Qt::Key_Backtab, Qt::ShiftModifier, bar->findEdit()},
    };
    for (const auto& move : moves) {
        QTest::keyClick(move.from, move.key, move.modifiers);
        QTRY_VERIFY(move.to->hasFocus());
        QCOMPARE(shown.editor->text(), text);
        QCOMPARE(shown.editor->selectedText(), QStringLiteral("cat"));
    }
    QCOMPARE(bar->findEdit()->text(), QStringLiteral("cat"));
    QVERIFY(bar->replaceEdit()->text().isEmpty());
}

void EditorTest::singleLineEditorKeepsOneLine() {
    Shown<CodeEditor> shown;
    shown.editor->setSingleLine(true);
    shown.editor->setFixedHeight(34);
    shown.editor->setPlaceholderText(QStringLiteral("输入url path，以/开头"));
    QSignalSpy returns(shown.editor, &CodeEditor::returnPressed);
    QTest::keyClicks(shown.editor, QStringLiteral("_cat"));
    QTest::keyClick(shown.editor, Qt::Key_Return);
    QCOMPARE(returns.count(), 1);
    QCOMPARE(shown.editor->text(), QStringLiteral("_cat"));
    QApplication::clipboard()->setText(QStringLiteral("/health\n?v"));
    QTest::keyClick(shown.editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(shown.editor->text(), QStringLiteral("_cat/health ?v"));
    QCOMPARE(shown.editor->lines(), 1);
}

void EditorTest::cursorHidesWithoutFocus() {
    Shown<JsonEditor> shown;
    auto* other = new QLineEdit(&shown.window);
    shown.window.layout()->addWidget(other);
    QTRY_VERIFY(shown.editor->hasFocus());
    QCOMPARE(shown.editor->SendScintilla(QsciScintillaBase::SCI_GETCARETSTYLE),
             long(QsciScintillaBase::CARETSTYLE_LINE));
    other->setFocus();
    QTRY_VERIFY(!shown.editor->hasFocus());
    QCOMPARE(shown.editor->SendScintilla(QsciScintillaBase::SCI_GETCARETSTYLE),
             long(QsciScintillaBase::CARETSTYLE_INVISIBLE));
}

void EditorTest::codeBlockIsReadOnlyAndFitsItsText() {
    Shown<CodeBlock> shown;
    shown.editor->setCode(QStringLiteral("{\n \"a\": 1\n}"));
    QVERIFY(shown.editor->isReadOnly());
    QTest::keyClicks(shown.editor, QStringLiteral("x"));
    QCOMPARE(shown.editor->code(), QStringLiteral("{\n \"a\": 1\n}"));
    shown.editor->setFitToContent(true, 400);
    const int lineHeight = int(shown.editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
    QTRY_VERIFY(shown.editor->height() >= 3 * lineHeight && shown.editor->height() < 5 * lineHeight);
    QString many;
    for (int i = 0; i < 200; ++i) {
        many += QStringLiteral("line\n");
    }
    shown.editor->setCode(many);
    QTRY_COMPARE(shown.editor->height(), 400);
}

void EditorTest::hugeTextsAreNotWrapped() {
    Shown<JsonEditor> shown;
    QCOMPARE(shown.editor->wrapMode(), QsciScintilla::WrapWord);
    QString huge = QStringLiteral("[");
    for (int i = 0; i < 60000; ++i) {
        huge += QStringLiteral("\"value %1\",\n").arg(i);
    }
    huge += QStringLiteral("0]");
    QVERIFY(huge.size() > CodeEditor::largeTextBytes);
    shown.editor->setText(huge);
    QCOMPARE(shown.editor->wrapMode(), QsciScintilla::WrapNone);
    QCOMPARE(shown.editor->requestedWrapMode(), QsciScintilla::WrapWord);
    QVERIFY(shown.editor->compactText());
    QVERIFY(shown.editor->formatText());
    shown.editor->setText(QStringLiteral("{}"));
    QCOMPARE(shown.editor->wrapMode(), QsciScintilla::WrapWord);

    // A huge reply pasted on one line is formatted before it is ever laid out as that line.
    shown.editor->setFormatOnPaste(true);
    shown.editor->setText({});
    QApplication::clipboard()->setText(QString(huge).remove(QLatin1Char('\n')));
    QTest::keyClick(shown.editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(shown.editor->lines(), 60003);
}

void EditorTest::textInPiecesIsTheWholeTextOnce() {
    Shown<JsonEditor> shown;
    shown.editor->setText(QStringLiteral("{\"before\": 1}"));
    // More than one batch of appends, in pieces that split a character.
    std::string whole = "[";
    while (whole.size() < (std::size_t{9} << 20)) {
        whole += "\"数据 " + std::to_string(whole.size()) + "\",\n";
    }
    whole += "0]";
    shown.editor->setUtf8Text(whole.size(), [&](const auto& put) {
        for (std::size_t at = 0; at < whole.size(); at += 7001) {
            put(std::string_view(whole).substr(at, 7001));
        }
    });
    QVERIFY(shown.editor->utf8View() == whole);
    QCOMPARE(shown.editor->wrapMode(), QsciScintilla::WrapNone);
    QVERIFY(!shown.editor->isUndoAvailable());
    int line = -1;
    int index = -1;
    shown.editor->getCursorPosition(&line, &index);
    QCOMPARE(line, 0);
    shown.editor->setUtf8Text(2, [](const auto& put) { put("{}"); });
    QCOMPARE(shown.editor->text(), QStringLiteral("{}"));
    QCOMPARE(shown.editor->wrapMode(), QsciScintilla::WrapWord);
}

void EditorTest::bracesBesideTheCursorKeepTheCodeFont() {
    Shown<JsonEditor> shown;
    const auto size = [&](int style) {
        return shown.editor->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL,
                                           static_cast<unsigned long>(style));
    };
    QCOMPARE(size(QsciScintillaBase::STYLE_BRACELIGHT), size(QsciScintillaBase::STYLE_DEFAULT));
    QCOMPARE(size(QsciScintillaBase::STYLE_BRACEBAD), size(QsciScintillaBase::STYLE_DEFAULT));
    Theme::instance().setName(Theme::instance().name() == ThemeName::Light ? ThemeName::Dark
                                                                           : ThemeName::Light);
    QCOMPARE(size(QsciScintillaBase::STYLE_BRACELIGHT), size(QsciScintillaBase::STYLE_DEFAULT));
}

void EditorTest::entriesStartingWithPunctuationTakeItOver() {
    Shown<CodeEditor> shown;
    shown.editor->setSingleLine(true);
    shown.editor->setCompletionSource([](const QString& word) {
        QList<Completion> out;
        for (const QString& entry : {QStringLiteral("?format=json&pretty"), QStringLiteral("_search")}) {
            if (entry.contains(word)) {
                out.append({entry});
            }
        }
        return out;
    });
    QTest::keyClicks(shown.editor, QStringLiteral("/_cat/health?form"));
    QVERIFY(shown.editor->isCompletionVisible());
    QTest::keyClick(shown.editor, Qt::Key_Return);
    QCOMPARE(shown.editor->text(), QStringLiteral("/_cat/health?format=json&pretty"));
    shown.editor->setText({});
    QTest::keyClicks(shown.editor, QStringLiteral("/logs/sea"));
    QTest::keyClick(shown.editor, Qt::Key_Tab);
    QCOMPARE(shown.editor->text(), QStringLiteral("/logs/_search"));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Theme::instance();
    EditorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "EditorTest.moc"
