#include "frontend/views/indexes/ResultDrawer.h"

#include "frontend/helpers/JsonTexts.h"
#include "frontend/widgets/code/CodeBlock.h"

namespace varnel::frontend {

ResultDrawer::ResultDrawer(QWidget* owner) : Drawer(owner), code_(new CodeBlock()) {
    setObjectName(QStringLiteral("resultDrawer"));
    code_->setObjectName(QStringLiteral("resultCode"));
    code_->setLineNumbersVisible(true);
    setBodyWidget(code_);
}

void ResultDrawer::showResult(const QString& index, const nlohmann::json& result) {
    setTitle(index);
    code_->setCode(prettyJson(result));
    openDrawer();
}

QString ResultDrawer::text() const {
    return code_->code();
}

}  // namespace varnel::frontend
