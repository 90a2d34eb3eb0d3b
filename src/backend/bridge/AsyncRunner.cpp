#include "backend/bridge/AsyncRunner.h"

#include <mutex>
#include <thread>

namespace varnel::bridge {

// Shared with the workers: the runner clears `receiver` when it dies, under the lock,
// so a worker never posts to a destroyed object.
struct AsyncRunner::Mailbox {
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::atomic<int> inFlight{0};
};

AsyncRunner::AsyncRunner(std::shared_ptr<const Registry> registry, QObject* parent)
    : QObject(parent), registry_(std::move(registry)), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->receiver = this;
}

AsyncRunner::~AsyncRunner() {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->receiver = nullptr;
}

int AsyncRunner::inFlight() const {
    return mailbox_->inFlight.load();
}

void AsyncRunner::call(std::string group, std::string service, std::string operation, nlohmann::json args,
                       QObject* context, ReplyHandler onReply) {
    mailbox_->inFlight.fetch_add(1);
    std::thread worker([registry = registry_, mailbox = mailbox_, group = std::move(group),
                        service = std::move(service), operation = std::move(operation),
                        args = std::move(args), target = QPointer<QObject>(context),
                        onReply = std::move(onReply)]() mutable {
        Reply reply = registry->call(group, service, operation, args);
        {
            std::lock_guard lock(mailbox->mutex);
            if (mailbox->receiver) {
                QMetaObject::invokeMethod(
                    mailbox->receiver,
                    [target = std::move(target), onReply = std::move(onReply), reply = std::move(reply)]() {
                        if (target && onReply) {
                            onReply(reply);
                        }
                    },
                    Qt::QueuedConnection);
            }
        }
        mailbox->inFlight.fetch_sub(1);
    });
    worker.detach();
}

}  // namespace varnel::bridge
