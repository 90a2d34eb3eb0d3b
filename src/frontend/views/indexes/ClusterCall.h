#pragma once

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

class QObject;

namespace varnel::bridge {
class AsyncRunner;
}

namespace varnel::frontend {

// What the index view uses of a cluster operation's reply: the failure as text (the call
// mechanism's message or the record's `err`, shown alike), else the record's `result` or
// `results`.
struct ClusterReply {
    QString error;
    nlohmann::json value;
    bool ok() const { return error.isEmpty(); }
};

// Calls service/ESService/`operation` with positional arguments; `done` runs on the UI thread
// while `context` lives.
void callCluster(bridge::AsyncRunner* runner, const std::string& operation, nlohmann::json args,
                 QObject* context, std::function<void(ClusterReply)> done);

}  // namespace varnel::frontend
