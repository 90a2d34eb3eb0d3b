#pragma once

#include <nlohmann/json.hpp>

#include "frontend/widgets/Drawer.h"

namespace varnel::frontend {

class CodeBlock;

// The one drawer the row actions answer in: the index name as title, the reply as pretty JSON
// (one space per level) in a code block with line numbers.
//
// Child object names: "resultCode".
class ResultDrawer : public Drawer {
    Q_OBJECT

public:
    explicit ResultDrawer(QWidget* owner);

    // Replaces title and text and opens the drawer; a null result gives an empty body.
    void showResult(const QString& index, const nlohmann::json& result);
    QString text() const;

private:
    CodeBlock* code_;
};

}  // namespace varnel::frontend
