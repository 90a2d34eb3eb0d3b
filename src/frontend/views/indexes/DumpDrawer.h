#pragma once

#include <functional>

#include "frontend/widgets/Drawer.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace varnel::bridge {
class AsyncRunner;
}

namespace varnel::frontend {

class BusyButton;

// "转储" and "从转储恢复": dumps one index into a folder (index.json and documents.ndjson) or
// creates a new index from such a folder. The folder is typed or chosen; the form keeps its
// values for the run, and the last outcome stays on the message line.
//
// Child object names: "dumpIndexName", "dumpFolder", "dumpChooseFolder", "dumpStart",
// "dumpMessage".
class DumpDrawer : public Drawer {
    Q_OBJECT

public:
    DumpDrawer(bridge::AsyncRunner* runner, QWidget* owner);

    // Dumps `index`: the folder defaults to "<index>-dump-<seconds>" in the downloads folder.
    void openForDump(const QString& index);
    // Restores into a new index, whose name the user gives.
    void openForRestore();

    bool isRestoring() const { return restoring_; }
    bool isRunning() const { return running_; }
    QString message() const;

    // Seconds since the epoch; tests pin it.
    void setClock(std::function<qint64()> clock);

Q_SIGNALS:
    void runningChanged(bool running);
    void restored();

private:
    void chooseFolder();
    void start();
    void setRunning(bool running);

    bridge::AsyncRunner* runner_;
    QLabel* nameLabel_;
    QLineEdit* indexName_;
    QLabel* folderLabel_;
    QLineEdit* folder_;
    QPushButton* chooseFolder_;
    BusyButton* start_;
    QLabel* message_;
    std::function<qint64()> clock_;
    QString restoreFolder_;  // what the restore form held, kept while dumps use the field
    QString restoreName_;
    bool restoring_ = false;
    bool running_ = false;
};

}  // namespace varnel::frontend
