#include "frontend/views/indexes/FormText.h"

#include <QPlainTextEdit>

#include "frontend/shell/Theme.h"

namespace varnel::frontend {

void setUpTextArea(QPlainTextEdit* area, const QString& placeholder) {
    area->setPlaceholderText(placeholder);
    area->setMinimumHeight(300);
    area->setMaximumHeight(800);
    area->setTabChangesFocus(true);
    area->setFont(Theme::instance().codeFont());
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

}  // namespace varnel::frontend
