#pragma once

#include <functional>

#include "backend/common/AppContext.h"

class QWidget;

namespace varnel::frontend {

// A native open-file dialog attached to `parent`; must run on the UI thread.
OpenDialogResult showOpenFileDialog(QWidget* parent, const OpenDialogOptions& options);

// The application context's file dialog: callable from any thread (the bridge's workers), it
// shows the dialog on the UI thread and waits for the answer.
std::function<OpenDialogResult(const OpenDialogOptions&)> fileDialogOnUiThread(QWidget* window);

}  // namespace varnel::frontend
