#include "frontend/helpers/LoadSequence.h"

#include <QTimer>

namespace varnel::frontend {

LoadSequence::LoadSequence(std::function<void(int ticket)> start, QObject* parent)
    : QObject(parent), start_(std::move(start)) {}

void LoadSequence::request() {
    if (queued_) {
        return;
    }
    queued_ = true;
    QTimer::singleShot(0, this, &LoadSequence::startNow);
}

void LoadSequence::startNow() {
    queued_ = false;
    const int ticket = ++latest_;
    setRunning(true);
    start_(ticket);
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
