#pragma once

#include <QObject>

class QWidget;

// The line a started window writes to its standard output once it is on screen.
inline constexpr char kFirstPaintLine[] = "painted\n";

// Writes kFirstPaintLine once the first paint of `window` has been handed to the window
// system, then ends the run.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    bool seen_ = false;
};
