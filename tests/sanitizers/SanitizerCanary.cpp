// Faults the sanitizers must report, with the suppressions CI runs under. Each slot ends the
// process in a sanitizer report, so ExpectSanitizerReport.cmake runs the slots and passes only
// when the report names them; run on its own, this program fails by design.

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include "backend/system/ProcessReport.h"

namespace canary {

// Volatile stores make a block escape, so the compiler keeps its allocation; the last store
// drops the reference and keeps each function's frame in the report (no tail call, and
// bodies that differ, so no two functions are folded into one).
int* volatile gLastBlock = nullptr;
volatile int gMarker = 0;

[[gnu::noinline]] void leakFromATestSlot() {
    gLastBlock = new int[64];
    gLastBlock = nullptr;
    gMarker = 1;
}

[[gnu::noinline]] void leakFromAQueuedCall() {
    gLastBlock = new int[64];
    gLastBlock = nullptr;
    gMarker = 2;
}

[[gnu::noinline]] int* allocateAnArray() {
    int* block = new int[64];
    gLastBlock = block;
    gMarker = 3;
    return block;
}

[[gnu::noinline]] void freeAnArrayWithScalarDelete(int* block) {
    // The mismatch is the fault under test; the compiler must not see both ends of it.
    delete block;
    gLastBlock = nullptr;
    gMarker = 4;
}

}  // namespace canary

class SanitizerCanary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A leak made straight in a slot, under QtTest and Qt Core frames.
    void leakInATestSlot() { canary::leakFromATestSlot(); }

    // A leak made in a queued call that the Qt event loop delivers, as a bridge reply is.
    void leakInAQueuedCall() {
        QObject receiver;
        bool delivered = false;
        QMetaObject::invokeMethod(
            &receiver,
            [&delivered] {
                canary::leakFromAQueuedCall();
                delivered = true;
            },
            Qt::QueuedConnection);
        QTRY_VERIFY(delivered);
    }

    // A new[] freed by delete, in a program linked with the back end: nothing there may
    // replace the global operators that catch it.
    void freeAnArrayWithDelete() {
        QVERIFY(!varnel::processreport::gather().runtimeName.empty());
        canary::freeAnArrayWithScalarDelete(canary::allocateAnArray());
    }
};

QTEST_GUILESS_MAIN(SanitizerCanary)

#include "SanitizerCanary.moc"
