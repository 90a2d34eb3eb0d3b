#pragma once

#include "frontend/widgets/Drawer.h"

class QLineEdit;
class QPlainTextEdit;

namespace varnel::bridge {
class AsyncRunner;
}

namespace varnel::frontend {

class BusyButton;
class FormField;

// "创建索引": name, shard and replica counts and an optional mapping. The form keeps its
// values for the whole run, also after a creation, so a failed one can be retried.
//
// Child object names: "createName", "createShards", "createReplicas", "createMapping",
// "createCancel", "createSave", and "<field>Message" for the rule messages.
class CreateIndexDrawer : public Drawer {
    Q_OBJECT

public:
    CreateIndexDrawer(bridge::AsyncRunner* runner, QWidget* owner);

    static QString mappingPlaceholder();

Q_SIGNALS:
    void indexCreated();

private:
    void save();

    bridge::AsyncRunner* runner_;
    QLineEdit* name_;
    QLineEdit* shards_;
    QLineEdit* replicas_;
    QPlainTextEdit* mapping_;
    FormField* nameField_;
    FormField* shardsField_;
    FormField* replicasField_;
    BusyButton* save_;
};

}  // namespace varnel::frontend
