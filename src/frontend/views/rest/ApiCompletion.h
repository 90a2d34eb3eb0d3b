#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

#include "frontend/widgets/code/Completion.h"

class QComboBox;

namespace varnel::bridge {
class AsyncRunner;
}

namespace varnel::frontend {

class CodeEditor;

// The console's path and body completion from the ApiSpec service. An editor's source is
// synchronous and the service answers on a worker, so the first question for a text starts the
// call and offers nothing; when the answer comes for the text still before the cursor, the
// editor is asked again and gets it. Once the service cannot read its data, the built-in
// lists (`fallback`) answer instead.
class ApiCompletion : public QObject {
    Q_OBJECT

public:
    using Fallback = std::function<QList<Completion>(const QString& word)>;

    ApiCompletion(bridge::AsyncRunner* runner, QComboBox* method, CodeEditor* path, CodeEditor* body,
                  QObject* parent = nullptr);

    QList<Completion> pathEntries(const QString& word, const Fallback& fallback);
    QList<Completion> bodyEntries(const QString& word, const Fallback& fallback);

    // Asks for the endpoint the path matches and hands its documentation page to `open`.
    void openDocumentation(std::function<void(const QString& url)> open);
    // Asks for the endpoint the path matches: its API name and documentation page, both
    // empty when the path names none.
    void describe(std::function<void(const QString& api, const QString& url)> done);

    bool dataUnavailable() const { return unavailable_; }

private:
    struct Pending {
        QString key;  // the question: method, path and the text before the cursor
        bool answered = false;
        nlohmann::json candidates;
    };

    QList<Completion> entries(CodeEditor* editor, Pending& slot, const char* operation, nlohmann::json args,
                              const QString& key, const QString& token, const QString& word,
                              const Fallback& fallback);
    QString pathBeforeCursor() const;
    QString bodyBeforeCursor() const;
    QString method() const;

    bridge::AsyncRunner* runner_;
    QComboBox* method_;
    CodeEditor* path_;
    CodeEditor* body_;
    Pending pathSlot_;
    Pending bodySlot_;
    bool unavailable_ = false;
};

}  // namespace varnel::frontend
