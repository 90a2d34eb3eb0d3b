#pragma once

#include <QString>

class QPlainTextEdit;

namespace varnel::frontend {

// The multi-line text areas of the index forms: JSON typed by hand, in the code font, at least
// 300 and at most 800 pixels high, with an example as placeholder.
void setUpTextArea(QPlainTextEdit* area, const QString& placeholder);

}  // namespace varnel::frontend
