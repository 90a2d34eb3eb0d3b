#include "frontend/views/rest/ApiCompletion.h"

#include <QComboBox>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/widgets/code/CodeEditor.h"

namespace varnel::frontend {
namespace {

QString beforeCursor(CodeEditor* editor) {
    const long position = editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    return QString::fromUtf8(editor->text().toUtf8().left(static_cast<qsizetype>(position)));
}

// The token the service completes: the text after the last of `delimiters`.
QString lastToken(const QString& text, const QString& delimiters) {
    qsizetype i = text.size();
    while (i > 0 && !delimiters.contains(text[i - 1])) {
        --i;
    }
    return text.mid(i);
}

}  // namespace

ApiCompletion::ApiCompletion(bridge::AsyncRunner* runner, QComboBox* method, CodeEditor* path,
                             CodeEditor* body, QObject* parent)
    : QObject(parent), runner_(runner), method_(method), path_(path), body_(body) {}

QString ApiCompletion::method() const {
    return method_->currentText();
}

QString ApiCompletion::pathBeforeCursor() const {
    return beforeCursor(path_);
}

QString ApiCompletion::bodyBeforeCursor() const {
    return beforeCursor(body_);
}

QList<Completion> ApiCompletion::pathEntries(const QString& word, const Fallback& fallback) {
    const QString text = pathBeforeCursor();
    return entries(
        path_, pathSlot_, "CompletePath", nlohmann::json::array({method().toStdString(), text.toStdString()}),
        method() + QLatin1Char('\n') + text, lastToken(text, QStringLiteral("/?&=,")), word, fallback);
}

QList<Completion> ApiCompletion::bodyEntries(const QString& word, const Fallback& fallback) {
    const QString text = bodyBeforeCursor();
    const QString path = path_->text();
    return entries(body_, bodySlot_, "CompleteBody",
                   nlohmann::json::array({method().toStdString(), path.toStdString(), text.toStdString()}),
                   method() + QLatin1Char('\n') + path + QLatin1Char('\n') + text,
                   lastToken(text, QStringLiteral("\"{}[],: \t\r\n")), word, fallback);
}

QList<Completion> ApiCompletion::entries(CodeEditor* editor, Pending& slot, const char* operation,
                                         nlohmann::json args, const QString& key, const QString& token,
                                         const QString& word, const Fallback& fallback) {
    if (unavailable_) {
        return fallback(word);
    }
    if (slot.key != key) {
        slot = Pending{key, false, {}};
        runner_->call("ApiSpec", "ApiSpec", operation, std::move(args), this,
                      [this, editor, &slot, key](const bridge::Reply& reply) {
                          if (slot.key != key) {
                              return;  // overtaken by a newer question
                          }
                          if (!reply.ok()) {
                              unavailable_ = true;
                          } else {
                              slot.answered = true;
                              slot.candidates =
                                  reply.result.is_array() ? reply.result : nlohmann::json::array();
                          }
                          if (editor->hasFocus()) {
                              editor->showCompletions();
                          }
                      });
        return {};
    }
    if (!slot.answered) {
        return {};
    }
    // A candidate replaces the whole token; the editor replaces only its word, the token's end.
    const qsizetype lead = std::max<qsizetype>(0, token.size() - word.size());
    QList<Completion> out;
    for (const auto& candidate : slot.candidates) {
        if (!candidate.is_object() || !candidate.contains("text") || !candidate["text"].is_string()) {
            continue;
        }
        QString text = QString::fromStdString(candidate["text"].get<std::string>());
        if (lead > 0 && text.startsWith(token, Qt::CaseInsensitive)) {
            text = text.mid(lead);
        }
        const std::string kind = candidate.value("kind", std::string());
        const std::string category =
            kind == "key" || kind == "value" ? candidate.value("valueType", kind) : kind;
        out.append({text, QString::fromStdString(category)});
    }
    return out;
}

void ApiCompletion::openDocumentation(std::function<void(const QString& url)> open) {
    describe([open = std::move(open)](const QString&, const QString& url) {
        if (!url.isEmpty()) {
            open(url);
        }
    });
}

void ApiCompletion::describe(std::function<void(const QString& api, const QString& url)> done) {
    runner_->call("ApiSpec", "ApiSpec", "Describe",
                  nlohmann::json::array({method().toStdString(), path_->text().toStdString()}), this,
                  [done = std::move(done)](const bridge::Reply& reply) {
                      if (!reply.ok() || !reply.result.is_object()) {
                          done({}, {});
                          return;
                      }
                      const auto text = [&reply](const char* key) {
                          const auto found = reply.result.find(key);
                          return found != reply.result.end() && found->is_string()
                                     ? QString::fromStdString(found->get<std::string>())
                                     : QString();
                      };
                      done(text("api"), text("docUrl"));
                  });
}

}  // namespace varnel::frontend
