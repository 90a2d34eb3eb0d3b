#pragma once

#include <QWidget>
#include <nlohmann/json.hpp>

#include "frontend/shell/ViewContext.h"

namespace varnel::frontend {

class DataTable;
class LoadingOverlay;
class LoadSequence;

// The health figures of the current cluster, one row each, and the status colour for the
// title bar after every successful read. Loads at creation, on "refresh" and on every cluster
// selection (shown or not); a failed load keeps the figures shown before and tells nobody.
//
// Object names: "healthView", "refreshButton", "healthTable".
class Health : public QWidget {
    Q_OBJECT

public:
    Health(const ViewContext& context, QWidget* parent = nullptr);

    DataTable* table() const { return table_; }

Q_SIGNALS:
    void loaded();  // a reply was applied or shown as an error

private:
    void load(int ticket);
    void showRecord(const nlohmann::json& record);

    ViewContext context_;
    DataTable* table_;
    LoadingOverlay* overlay_;
    LoadSequence* loads_;
};

}  // namespace varnel::frontend
