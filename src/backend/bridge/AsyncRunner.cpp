#include "backend/bridge/AsyncRunner.h"

#include <QPointer>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "backend/common/Diagnostics.h"
#include "backend/common/StopScope.h"

namespace varnel::bridge {

// One call. The worker reads the request, the runner's thread the context and the handler.
struct AsyncRunner::Job {
    std::uint64_t id = 0;
    std::string group;
    std::string service;
    std::string operation;
    nlohmann::json args;
    QPointer<QObject> target;
    ReplyHandler onReply;
};

// Shared with the workers. The runner clears `receiver` when it stops, under the lock, so a
// worker never signals a destroyed runner and a late reply finds nobody to take it.
struct AsyncRunner::Mailbox {
    struct Waiting {
        std::shared_ptr<const Job> job;
        Reply reply;
    };

    std::mutex mutex;
    std::condition_variable workerEnded;
    AsyncRunner* receiver = nullptr;
    std::vector<Waiting> replies;
    int running = 0;
    // Workers past their last use of anything but their own thread, to be joined.
    std::vector<std::uint64_t> ended;
};

void AsyncRunner::work(std::stop_token stop, const std::shared_ptr<const Registry>& registry,
                       const std::shared_ptr<Mailbox>& mailbox, const std::shared_ptr<const Job>& job) {
    Reply reply;
    {
        StopScope scope(std::move(stop));
        reply = registry->call(job->group, job->service, job->operation, job->args);
    }
    std::lock_guard lock(mailbox->mutex);
    if (AsyncRunner* runner = mailbox->receiver) {
        mailbox->replies.push_back({job, std::move(reply)});
        Q_EMIT runner->replyWaiting(QPrivateSignal{});
    }
    mailbox->ended.push_back(job->id);
    --mailbox->running;
    mailbox->workerEnded.notify_all();
}

AsyncRunner::AsyncRunner(std::shared_ptr<const Registry> registry, QObject* parent)
    : QObject(parent), registry_(std::move(registry)), mailbox_(std::make_shared<Mailbox>()) {
    connect(this, &AsyncRunner::replyWaiting, this, &AsyncRunner::deliverWaiting, Qt::QueuedConnection);
    mailbox_->receiver = this;
}

AsyncRunner::~AsyncRunner() {
    stop();
}

int AsyncRunner::inFlight() const {
    std::lock_guard lock(mailbox_->mutex);
    return mailbox_->running;
}

void AsyncRunner::call(std::string group, std::string service, std::string operation, nlohmann::json args,
                       QObject* context, ReplyHandler onReply) {
    reapFinished();
    if (stopped_) {
        return;
    }
    auto job =
        std::make_shared<Job>(Job{++nextWorker_, std::move(group), std::move(service), std::move(operation),
                                  std::move(args), QPointer<QObject>(context), std::move(onReply)});
    auto [slot, inserted] = workers_.try_emplace(job->id);
    slot->second.operation = job->group + "." + job->service + "." + job->operation;
    {
        std::lock_guard lock(mailbox_->mutex);
        ++mailbox_->running;
    }
    try {
        slot->second.thread =
            std::jthread([registry = registry_, mailbox = mailbox_, job](std::stop_token stop) {
                work(std::move(stop), registry, mailbox, job);
            });
    } catch (const std::system_error& e) {
        const std::string operation = slot->second.operation;
        workers_.erase(slot);
        diag::line("no worker thread for " + operation + ": " + e.what());
        Reply reply;
        reply.error = "could not start a worker thread for " + operation + ": " + e.what();
        {
            std::lock_guard lock(mailbox_->mutex);
            --mailbox_->running;
            mailbox_->replies.push_back({job, std::move(reply)});
        }
        Q_EMIT replyWaiting(QPrivateSignal{});
    }
}

void AsyncRunner::deliverWaiting() {
    std::vector<Mailbox::Waiting> waiting;
    {
        std::lock_guard lock(mailbox_->mutex);
        waiting.swap(mailbox_->replies);
    }
    reapFinished();
    // A handler may start calls, stop the runner or even destroy it.
    const QPointer<AsyncRunner> alive(this);
    for (const Mailbox::Waiting& next : waiting) {
        if (!alive || stopped_) {
            return;
        }
        if (next.job->target && next.job->onReply) {
            next.job->onReply(next.reply);
        }
    }
}

void AsyncRunner::reapFinished() {
    std::vector<std::uint64_t> ended;
    {
        std::lock_guard lock(mailbox_->mutex);
        ended.swap(mailbox_->ended);
    }
    for (std::uint64_t id : ended) {
        workers_.erase(id);  // joins a thread that is returning, or ignores an abandoned one
    }
}

int AsyncRunner::stop(std::chrono::milliseconds bound) {
    std::vector<Mailbox::Waiting> undelivered;
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->receiver = nullptr;
        undelivered.swap(mailbox_->replies);
    }
    stopped_ = true;
    for (auto& [id, worker] : workers_) {
        worker.thread.request_stop();
    }
    {
        std::unique_lock lock(mailbox_->mutex);
        mailbox_->workerEnded.wait_for(lock, bound, [this] {
            std::size_t ownedEnded = 0;
            for (std::uint64_t id : mailbox_->ended) {
                ownedEnded += workers_.count(id);
            }
            return ownedEnded == workers_.size();
        });
    }
    reapFinished();
    const int left = static_cast<int>(workers_.size());
    for (auto& [id, worker] : workers_) {
        diag::line("bridge call " + worker.operation + " did not end within " +
                   std::to_string(bound.count()) + " ms of the stop; it is left to end on its own");
        worker.thread.detach();
    }
    workers_.clear();
    return left;
}

}  // namespace varnel::bridge
