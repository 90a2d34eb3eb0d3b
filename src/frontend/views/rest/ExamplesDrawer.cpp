#include "frontend/views/rest/ExamplesDrawer.h"

#include <QVBoxLayout>

#include "frontend/views/rest/RestExamples.h"
#include "frontend/widgets/CollapsePanel.h"
#include "frontend/widgets/code/CodeBlock.h"

namespace varnel::frontend {

ExamplesDrawer::ExamplesDrawer(QWidget* owner) : Drawer(owner) {
    setObjectName(QStringLiteral("examplesDrawer"));
    setTitle(QStringLiteral("ES DSL查询示例"));
    QVBoxLayout* layout = bodyLayout();
    layout->setSpacing(4);
    for (const RestExample& example : restExamples()) {
        auto* section = new CollapsePanel(example.title, body());
        section->setObjectName(QStringLiteral("exampleSection"));
        auto* code = new CodeBlock(example.body);
        code->setObjectName(QStringLiteral("exampleCode"));
        code->setFitToContent(true);
        section->setContent(code);
        layout->addWidget(section);
        sections_.append(section);
    }
    layout->addStretch(1);
}

}  // namespace varnel::frontend
