#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace varnel::frontend {

// A panel that slides in from the right edge of the window over a dimmed backdrop, 38.2 % of
// the window wide, with a title, a scrolling body and an optional footer of buttons. A click
// on the backdrop, the close button or Escape closes it. Create it with any widget of the view
// as owner; when opened it covers the owner's whole window.
//
// Child object names: "drawerPanel", "drawerTitle", "drawerClose", "drawerBody", "drawerFooter".
class Drawer : public QWidget {
    Q_OBJECT

public:
    explicit Drawer(QWidget* owner);

    void setTitle(const QString& title);
    QString title() const;

    // The body: lay widgets out in bodyLayout(), or give one widget that fills it.
    QWidget* body() const { return body_; }
    QVBoxLayout* bodyLayout() const;
    void setBodyWidget(QWidget* widget);

    // Footer buttons line up at the right in the order added; the footer shows once it has one.
    QPushButton* addFooterButton(const QString& text, bool primary = false);
    void addFooterWidget(QWidget* widget);

    void setWidthRatio(qreal ratio);  // 0.382 unless set

    void openDrawer();
    void closeDrawer();
    bool isOpen() const { return open_; }

    QWidget* panel() const { return panel_; }

Q_SIGNALS:
    void opened();
    void closed();  // however it was closed

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout(qreal progress);
    void restyle();

    QPointer<QWidget> owner_;
    QPointer<QWidget> host_;  // the window the drawer covers
    QPointer<QWidget> focusBefore_;
    QWidget* panel_;
    QLabel* title_;
    QToolButton* closeButton_;
    QScrollArea* scroll_;
    QWidget* body_;
    QWidget* footer_;
    QHBoxLayout* footerLayout_;
    QVariantAnimation* animation_;
    qreal progress_ = 0;  // 0 closed, 1 open
    qreal widthRatio_ = 0.382;
    bool open_ = false;
};

}  // namespace varnel::frontend
