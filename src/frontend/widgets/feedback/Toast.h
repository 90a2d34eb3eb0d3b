#pragma once

#include <QString>

class QWidget;

namespace varnel::frontend {

enum class ToastKind { Success, Error, Warning, Info };

// A message at the top centre of the window that holds `anyWidget`, gone after 3 s. Long
// texts break anywhere, even inside a word.
void showToast(QWidget* anyWidget, ToastKind kind, const QString& text);

}  // namespace varnel::frontend
