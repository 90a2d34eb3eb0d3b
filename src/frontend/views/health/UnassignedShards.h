#pragma once

#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

class QLabel;

namespace varnel::frontend {

class DataTable;

// The unassigned shard copies of a shard listing: index, shard number, primary or replica,
// the reason with its gloss and how long ago. A click on a row asks for its explanation.
//
// Object names: "unassignedShards", "unassignedTitle", "unassignedTable", "unassignedNone".
class UnassignedShards : public QWidget {
    Q_OBJECT

public:
    explicit UnassignedShards(QWidget* parent = nullptr);

    // The ShardCopy records of GetShards; only the unassigned ones are listed.
    void setShards(const nlohmann::json& shards);
    // Milliseconds since 1970 now; the system clock unless set.
    void setClock(std::function<qint64()> clock);

    DataTable* table() const { return table_; }

Q_SIGNALS:
    void explainRequested(const QString& index, qint64 shard, bool primary);

private:
    void restyle();

    std::function<qint64()> clock_;
    QLabel* title_;
    QLabel* none_;
    DataTable* table_;
};

}  // namespace varnel::frontend
