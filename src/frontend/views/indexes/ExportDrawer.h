#pragma once

#include <functional>

#include "frontend/widgets/Drawer.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace varnel::bridge {
class AsyncRunner;
}

namespace varnel::frontend {

class BusyButton;

// "索引备份（预览）": writes the documents of one index (all, or those a query clause selects)
// into "<index>-<seconds>.json" in the downloads folder. The form keeps its values; the last
// outcome stays on the message line.
//
// Child object names: "exportIndexName", "exportDsl", "exportCancel", "exportStart",
// "exportMessage".
class ExportDrawer : public Drawer {
    Q_OBJECT

public:
    ExportDrawer(bridge::AsyncRunner* runner, QWidget* owner);

    bool isExporting() const { return exporting_; }
    QString message() const;

    // Seconds since the epoch; tests pin it.
    void setClock(std::function<qint64()> clock);

Q_SIGNALS:
    void exportingChanged(bool exporting);

private:
    void start();
    void setExporting(bool exporting);

    bridge::AsyncRunner* runner_;
    QLineEdit* indexName_;
    QPlainTextEdit* dsl_;
    BusyButton* start_;
    QLabel* message_;
    std::function<qint64()> clock_;
    bool exporting_ = false;
};

}  // namespace varnel::frontend
