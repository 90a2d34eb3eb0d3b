#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace varnel::frontend {

// A titled section whose content opens and closes on a click on its title; closed at first.
// Several stacked panels read as one collapsible list (any number may be open).
//
// Child object names: "collapseHeader", "collapseTitle", "collapseContent".
class CollapsePanel : public QWidget {
    Q_OBJECT

public:
    explicit CollapsePanel(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    // The panel takes over the widget; it shows only while the panel is open.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

Q_SIGNALS:
    void toggled(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();

    QWidget* header_;
    QLabel* arrow_;
    QLabel* title_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QWidget* content_ = nullptr;
    bool expanded_ = false;
    bool hovered_ = false;
};

}  // namespace varnel::frontend
