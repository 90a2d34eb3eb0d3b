#include "frontend/helpers/LoadSequence.h"

#include <QTimer>

namespace varnel::frontend {

LoadSequence::LoadSequence(std::function<void(int ticket)> start, QObject* parent)
    : QObject(parent), start_(std::move(start)) {}

// The ticket is taken when the load is asked for, not when it starts: a reply arriving in
// between belongs to an older load and must not count as the newest.
void LoadSequence::request() {
    if (queued_) {
        return;
    }
    queued_ = true;
    ++latest_;
    setRunning(true);
    QTimer::singleShot(0, this, &LoadSequence::startNow);
}

void LoadSequence::startNow() {
    queued_ = false;
    start_(latest_);
}

bool LoadSequence::settle(int ticket) {
    if (ticket != latest_) {
        return false;
    }
    setRunning(false);
    return true;
}

void LoadSequence::setRunning(bool running) {
    if (running_ != running) {
        running_ = running;
        Q_EMIT runningChanged(running);
    }
}

}  // namespace varnel::frontend
