#pragma once

#include <QObject>
#include <functional>

namespace varnel::frontend {

// The loads of one view. Loads asked for within one turn of the event loop start as one: a
// view that a menu switch creates and that then hears of the new cluster loads once. Only the
// newest load's reply counts; a reply that a newer load has overtaken is dropped, so a slow
// cluster can never overwrite a newer one's data.
class LoadSequence : public QObject {
    Q_OBJECT

public:
    // `start` sends one load and hands `ticket` to its reply handler, which asks settle().
    LoadSequence(std::function<void(int ticket)> start, QObject* parent);

    void request();
    // True when the reply of `ticket` is the newest load's; the load is then over.
    bool settle(int ticket);
    bool isRunning() const { return running_; }

Q_SIGNALS:
    void runningChanged(bool running);

private:
    void startNow();
    void setRunning(bool running);

    std::function<void(int)> start_;
    int latest_ = 0;
    bool queued_ = false;
    bool running_ = false;
};

}  // namespace varnel::frontend
