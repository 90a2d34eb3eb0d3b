#pragma once

#include <QList>
#include <QWidget>

#include "frontend/shell/ViewContext.h"

class QLabel;
class QPushButton;

namespace varnel::frontend {

// Three links, each opened in the default browser: the project's home page, the sibling tool
// and the chat group. Calls no service.
//
// Object names: "aboutView", "homePageButton", "siblingButton", "chatGroupButton".
class About : public QWidget {
    Q_OBJECT

public:
    About(const ViewContext& context, QWidget* parent = nullptr);

private:
    void addLink(const QString& label, const QString& caption, const QString& icon, const QString& url,
                 const QString& objectName);
    void restyle();

    ViewContext context_;
    QWidget* form_;
    QList<QLabel*> labels_;
    QList<QPair<QPushButton*, QString>> iconButtons_;
};

}  // namespace varnel::frontend
