#pragma once

#include <QList>

#include "frontend/widgets/Drawer.h"

namespace varnel::frontend {

class CollapsePanel;

// "ES DSL查询示例": the example bodies as code blocks in collapsible sections, all closed at
// first, any number open. The user copies from them; nothing is put into the editor.
//
// Child object names: "exampleSection" (each section), "exampleCode" (each block).
class ExamplesDrawer : public Drawer {
    Q_OBJECT

public:
    explicit ExamplesDrawer(QWidget* owner);

    const QList<CollapsePanel*>& sections() const { return sections_; }

private:
    QList<CollapsePanel*> sections_;
};

}  // namespace varnel::frontend
