#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "backend/bridge/Registry.h"

namespace varnel::bridge {

// Runs every call on a worker thread of its own (a long export must not starve other
// calls) and delivers the reply on the runner's thread to a context object. A reply whose
// context is gone, or that comes after the runner stopped, is dropped.
//
// The runner owns its workers: finished ones are joined as replies arrive and calls start;
// stopping (or destroying) the runner sets every worker's stop token, which the operation
// sees through StopScope (HTTP transfers and the export's page loop give up on it), and
// joins them within a bound. A worker still running after the bound is reported in the
// diagnostics and left to end on its own: it shares ownership of the registry, the services
// and its mailbox, so it never touches a destroyed object of ours; a program exiting with
// one left ends without static destruction (Startup::run does). Use the runner from its own
// thread only.
class AsyncRunner : public QObject {
    Q_OBJECT

public:
    using ReplyHandler = std::function<void(const Reply&)>;

    // How long stopping waits for all workers together. A stopped transfer ends within about
    // a second, so this leaves room for one more page of an export to be written.
    static constexpr std::chrono::milliseconds kStopBound{3000};

    explicit AsyncRunner(std::shared_ptr<const Registry> registry, QObject* parent = nullptr);
    // Stops, as stop() does.
    ~AsyncRunner() override;
    AsyncRunner(const AsyncRunner&) = delete;
    AsyncRunner& operator=(const AsyncRunner&) = delete;

    // After stop, a call starts nothing and its handler is never called. A worker that cannot
    // be started answers with an error.
    void call(std::string group, std::string service, std::string operation, nlohmann::json args,
              QObject* context, ReplyHandler onReply);

    // Drops every reply not yet delivered, sets every worker's stop token and joins the
    // workers, waiting at most `bound` in all. Returns how many were still running then (they
    // are left behind, see above); 0 when every worker was joined. Repeating it is harmless.
    int stop(std::chrono::milliseconds bound = kStopBound);

    // Calls whose worker has not finished yet, abandoned ones included.
    int inFlight() const;

Q_SIGNALS:
    // From a worker: a reply waits in the mailbox. Queued to the runner's own thread; the
    // reply itself travels under the mailbox's lock, never inside the queued event.
    void replyWaiting(QPrivateSignal);

private:
    struct Mailbox;
    struct Job;
    struct Worker {
        std::string operation;  // "group.service.operation", for the diagnostics
        std::jthread thread;
    };

    // A worker's whole life: the call under its stop token, then the reply posted.
    static void work(std::stop_token stop, const std::shared_ptr<const Registry>& registry,
                     const std::shared_ptr<Mailbox>& mailbox, const std::shared_ptr<const Job>& job);
    // Joins the workers that have posted their reply (or dropped it).
    void reapFinished();
    // Hands the waiting replies to their handlers.
    void deliverWaiting();

    std::shared_ptr<const Registry> registry_;
    std::shared_ptr<Mailbox> mailbox_;
    std::map<std::uint64_t, Worker> workers_;
    std::uint64_t nextWorker_ = 0;
    bool stopped_ = false;
};

}  // namespace varnel::bridge
