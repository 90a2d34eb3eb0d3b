#pragma once

#include <QString>

class QPixmap;
class QWidget;

namespace varnel::test {

// The folder VARNEL_SCREENSHOTS names (an absolute path), or empty when no pictures were asked for.
QString screenshotFolder();

// Writes <screenshotFolder()>/<name>.png (`name` may hold sub-folders) and returns its path, or
// nothing when pictures are off; a relative folder or a failed write fails the test function.
QString saveScreenshot(const QPixmap& picture, const QString& name);
// Lets pending layout and paint events run first, then takes the widget as it is on screen.
QString saveScreenshot(QWidget* widget, const QString& name);

}  // namespace varnel::test

// The first line of a test function that only takes pictures: without a folder to put them in
// it is skipped, so the ordinary test runs stay fast.
#define VARNEL_SCREENSHOTS_ONLY()                                                          \
    do {                                                                                   \
        if (varnel::test::screenshotFolder().isEmpty()) {                                  \
            QSKIP("takes pictures only; set VARNEL_SCREENSHOTS to a folder to have them"); \
        }                                                                                  \
    } while (false)
