#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/bridge/Registry.h"

namespace varnel::bridge {

// Runs every call on a worker thread of its own (a long export must not starve other
// calls) and delivers the reply on the runner's thread to a context object. A reply whose
// context is gone, or whose runner is gone, is dropped.
class AsyncRunner : public QObject {
    Q_OBJECT

public:
    using ReplyHandler = std::function<void(const Reply&)>;

    explicit AsyncRunner(std::shared_ptr<const Registry> registry, QObject* parent = nullptr);
    ~AsyncRunner() override;

    void call(std::string group, std::string service, std::string operation, nlohmann::json args,
              QObject* context, ReplyHandler onReply);

    // Calls whose worker has not finished yet.
    int inFlight() const;

private:
    struct Mailbox;

    std::shared_ptr<const Registry> registry_;
    std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace varnel::bridge
