#include "backend/config/KeychainCredentialStore.h"

#include <qt6keychain/keychain.h>

#include <QThread>
#include <future>
#include <mutex>

namespace varnel {

namespace {

// Lives until the process ends: stopping it would strand the store's D-Bus client.
QObject* keychainWorker() {
    static QObject* worker = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("credential-store"));
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return worker;
}

// Qt's event queue synchronises through futexes that ThreadSanitizer cannot see. The poster
// holds this lock while the call is built and queued, and the call takes it before reading
// what it was given, so the hand-off is one the checker can follow. It is never contended
// for long: the worker holds it only for that first moment.
std::mutex& handOffLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(std::string service, std::chrono::milliseconds timeout)
    : service_(std::move(service)), timeout_(timeout) {}

KeychainCredentialStore::Outcome KeychainCredentialStore::run(Kind kind, const std::string& account,
                                                              const std::string& secret) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    // Only the store's thread makes Qt strings of these, so no string data is shared between
    // the caller's thread and the store's library, whose releases the checker cannot see.
    std::unique_lock handOff(handOffLock());
    bool posted = QMetaObject::invokeMethod(
        keychainWorker(),
        [promise, kind, serviceName = service_, account, secret]() {
            { const std::lock_guard received(handOffLock()); }
            const QString service = QString::fromStdString(serviceName);
            const QString key = QString::fromStdString(account);
            const QByteArray data = QByteArray::fromStdString(secret);
            QKeychain::Job* job = nullptr;
            switch (kind) {
                case Kind::Read:
                    job = new QKeychain::ReadPasswordJob(service);
                    break;
                case Kind::Write: {
                    auto* write = new QKeychain::WritePasswordJob(service);
                    write->setBinaryData(data);
                    job = write;
                    break;
                }
                case Kind::Remove:
                    job = new QKeychain::DeletePasswordJob(service);
                    break;
            }
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            job->setKey(key);
            QObject::connect(job, &QKeychain::Job::finished, job, [promise, kind](QKeychain::Job* finished) {
                Outcome outcome;
                const auto code = finished->error();
                if (code == QKeychain::NoError) {
                    outcome.found = true;
                    if (kind == Kind::Read) {
                        outcome.secret =
                            static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData().toStdString();
                    }
                } else if (code == QKeychain::NoBackendAvailable && kind == Kind::Remove) {
                    // Without a store there is no entry to remove. A read is an error: the
                    // store may only be absent for now, and its entry must not pass for none.
                } else if (code != QKeychain::EntryNotFound) {
                    outcome.error = "credential store: " + finished->errorString().toStdString();
                }
                promise->set_value(std::move(outcome));
            });
            job->start();
        },
        Qt::QueuedConnection);
    handOff.unlock();
    if (!posted) {
        return {false, {}, "credential store: not running"};
    }
    if (future.wait_for(timeout_) != std::future_status::ready) {
        return {false,
                {},
                "credential store: no answer within " + std::to_string(timeout_.count() / 1000) + " s"};
    }
    return future.get();
}

std::optional<std::string> KeychainCredentialStore::read(const std::string& account, std::string& error) {
    Outcome outcome = run(Kind::Read, account, {});
    error = outcome.error;
    if (!outcome.error.empty() || !outcome.found) {
        return std::nullopt;
    }
    return outcome.secret;
}

std::string KeychainCredentialStore::write(const std::string& account, const std::string& secret) {
    return run(Kind::Write, account, secret).error;
}

std::string KeychainCredentialStore::remove(const std::string& account) {
    return run(Kind::Remove, account, {}).error;
}

}  // namespace varnel
