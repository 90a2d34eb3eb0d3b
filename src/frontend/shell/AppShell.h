#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include "frontend/shell/ViewContext.h"

class QFrame;
class QScrollArea;
class QVBoxLayout;

namespace varnel::frontend {

class Aside;
class Header;

// The layout root: title bar across the top, the side menu at the left, and the content
// area that shows one view at a time. Views are created the first time they are shown and
// kept, with all their state, for the rest of the run. Applies the stored theme once the
// settings are read, and follows update_theme and menu_select.
class AppShell : public QWidget {
    Q_OBJECT

public:
    AppShell(const ViewContext& context, ViewFactories views, QWidget* parent = nullptr);

    QString currentKey() const { return currentKey_; }
    // The view of a menu key, or null when it has not been shown yet.
    QWidget* view(const QString& key) const;
    QWidget* currentView() const;
    Header* header() const { return header_; }
    Aside* aside() const { return aside_; }

    // Makes the first entry with this key current; an unknown key changes nothing.
    void selectMenu(const QString& key);
    void applyTheme(const QString& name);

Q_SIGNALS:
    void viewShown(const QString& key);
    void storedThemeApplied();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    QWidget* createView(const QString& key);

    ViewContext context_;
    ViewFactories views_;
    QFrame* titleBar_;
    QFrame* sideColumn_;
    Header* header_;
    Aside* aside_;
    QScrollArea* contentArea_;
    QWidget* viewHost_;
    QVBoxLayout* viewLayout_;
    QHash<QString, QWidget*> created_;
    QString currentKey_;
    bool themeChosenByUser_ = false;
};

}  // namespace varnel::frontend
