#pragma once

#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "frontend/shell/ViewContext.h"
#include "frontend/shell/WindowFrame.h"

class QLabel;

namespace varnel::frontend {

class Tag;

// A flat title-bar button: no border or background until the pointer is over it; its icon
// is redrawn in the hover colour while it is.
class TitleButton : public QPushButton {
    Q_OBJECT

public:
    TitleButton(const QString& objectName, QWidget* parent);

    // An icon of the compiled-in set, drawn in the text colour (or `hoverColour` under the pointer).
    void setIconName(const QString& name, int size = 18);
    QString iconName() const { return iconName_; }
    void setHoverColour(const QColor& colour);
    void restyle();

protected:
    bool event(QEvent* event) override;

private:
    QString iconName_;
    QColor hoverColour_;
    bool hovered_ = false;
};

// The title bar: icon, name, the subtitle tag, and the chat-group, home, update and window
// buttons. Checks for a newer release at creation and on the update button. After a cluster
// selection the tag names the cluster and, once the service has it, its distribution and
// version; a protected connection gets a lock before the tag, in the connection's colour (a
// dot of that colour marks an unprotected one with a colour).
//
// Object names: "subtitleTag", "subtitleMark" and the buttons.
class Header : public QWidget {
    Q_OBJECT

public:
    static inline const QString kSlogan = QStringLiteral("更人性化的ES GUI ");

    explicit Header(const ViewContext& context, QWidget* parent = nullptr);

    bool checking() const { return checking_; }
    bool maximised() const { return maximised_; }
    QString subtitleText() const { return subtitleText_; }
    QString healthKind() const { return healthKind_; }
    bool showsLock() const { return markIcon_ == QLatin1String("lock"); }
    QString updateText() const { return updateText_; }

    // Does nothing while a check runs.
    void runUpdateCheck();

Q_SIGNALS:
    void updateCheckFinished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setChecking(bool checking);
    void showSubtitle();
    void refreshSubtitleTooltip();
    void showMark();
    void refreshUpdateTooltip();
    void toggleMaximised();
    void advanceSpinner();
    void restyle();

    ViewContext context_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* slogan_;
    QLabel* subtitleMark_;
    Tag* subtitleTag_;
    TitleButton* chatGroup_;
    TitleButton* home_;
    TitleButton* update_;
    TitleButton* minimise_;
    TitleButton* maximise_;
    TitleButton* close_;
    QTimer spinner_;
    int spinnerAngle_ = 0;
    WindowDrag drag_;

    QString versionText_;
    QString subtitleText_;
    QString markIcon_;
    QColor markColour_;
    int selections_ = 0;  // a server text only belongs to the selection that asked for it
    QString healthKind_ = QStringLiteral("success");
    QString updateText_;
    bool checking_ = false;
    bool maximised_ = false;
};

}  // namespace varnel::frontend
