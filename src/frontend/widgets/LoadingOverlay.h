#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;

namespace varnel::frontend {

// Covers a region while a request runs: dims it, takes its clicks and keys, and shows a
// spinner with the caption "Connecting...". The overlay is a child of the region it covers.
class LoadingOverlay : public QWidget {
    Q_OBJECT

public:
    explicit LoadingOverlay(QWidget* target);

    void setActive(bool active);
    bool isActive() const { return active_; }
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* target_;
    QPointer<QWidget> focusBefore_;
    QTimer* spin_;
    QString caption_ = QStringLiteral("Connecting...");
    int angle_ = 0;
    bool active_ = false;
};

}  // namespace varnel::frontend
