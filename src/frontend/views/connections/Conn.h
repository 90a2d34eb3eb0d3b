#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "backend/types/Config.h"
#include "frontend/shell/ViewContext.h"

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;

namespace varnel::frontend {

class BusyButton;
class ConnectionCard;
class ConnectionForm;
class Drawer;
class LoadingOverlay;

// The saved cluster connections as cards, and the one place where a cluster becomes current.
// A card's click tests the cluster and only then makes the whole record current on the service,
// shows the distribution and version the service read on the card, switches to the nodes view
// and announces the selection. Adding, editing and deleting rewrite only the
// connections of the stored settings, read again right before each write. Connections whose
// password the credential store could not give are named in a warning; their records go back
// marked, so a save keeps the stored password unless a new one was typed. Connections the
// settings gave a repeated id, renumbered on reading, are named there too. The warning's
// button has the store asked again, after the user unlocked or restarted it.
//
// Object names: "connectionsView", "connectionCount", "addButton", "secretWarningBox",
// "secretWarning", "retrySecretsButton",
// "cardArea", "emptyCards"; in the drawer "testButton", "cancelButton", "saveButton".
class Conn : public QWidget {
    Q_OBJECT

public:
    Conn(const ViewContext& context, QWidget* parent = nullptr);

    QList<ConnectionCard*> cards() const;
    Drawer* drawer() const { return drawer_; }
    ConnectionForm* form() const { return form_; }
    bool isEditing() const { return editing_; }

Q_SIGNALS:
    void listLoaded();
    void selectionFinished();  // the selection's outcome has been shown
    void testFinished();
    void saveFinished();

private:
    void loadList();
    void retrySecrets();
    void showList(std::vector<Connect> listed);
    void openDrawer(const Connect& record, bool editing);
    void testForm();
    void saveForm();
    void deleteConnection(const Connect& connect);
    // Reads the stored settings, puts `connects` in and saves. `done` learns whether SaveConfig
    // was reached (a failed call has been shown already) and its text.
    void writeConnections(std::vector<Connect> connects,
                          std::function<void(bool written, const QString& saveError)> done);
    void select(const Connect& connect);
    ConnectionCard* cardOf(std::int64_t id) const;
    void setCardsBusy(bool busy);
    void restyle();

    ViewContext context_;
    std::vector<Connect> listed_;
    // The distribution and version read when a connection was selected in this run, by id.
    std::map<std::int64_t, QString> serverTexts_;
    QLabel* count_;
    QPushButton* add_;
    QFrame* warningBox_;
    QLabel* secretWarning_;
    QPushButton* retrySecrets_;
    QWidget* cardArea_;
    QGridLayout* grid_;
    QLabel* empty_;
    LoadingOverlay* overlay_;
    QList<ConnectionCard*> cards_;
    int busyCount_ = 0;

    Drawer* drawer_;
    ConnectionForm* form_;
    BusyButton* test_;
    QPushButton* cancel_;
    BusyButton* save_;
    bool editing_ = false;
};

}  // namespace varnel::frontend
