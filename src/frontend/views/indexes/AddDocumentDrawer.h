#pragma once

#include "frontend/widgets/Drawer.h"

class QLabel;
class QPlainTextEdit;

namespace varnel::bridge {
class AsyncRunner;
}

namespace varnel::frontend {

class BusyButton;
class FormField;

// "添加文档": one JSON document for the index the drawer was opened for. Emptied after every
// attempt that reached the cluster.
//
// Child object names: "addDocTarget", "addDocContent", "addDocContentMessage", "addDocCancel",
// "addDocSave".
class AddDocumentDrawer : public Drawer {
    Q_OBJECT

public:
    AddDocumentDrawer(bridge::AsyncRunner* runner, QWidget* owner);

    void openFor(const QString& index);
    QString index() const { return index_; }

    static QString documentPlaceholder();

Q_SIGNALS:
    void documentAdded();

private:
    void save();

    bridge::AsyncRunner* runner_;
    QString index_;
    QLabel* target_;
    QPlainTextEdit* doc_;
    FormField* docField_;
    BusyButton* save_;
};

}  // namespace varnel::frontend
