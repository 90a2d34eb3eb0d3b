#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace varnel::frontend {

class WrappedText;

enum class ToastKind { Success, Error, Warning, Info };

// "success", "error", "warning", "info".
QString toastKindName(ToastKind kind);
// The kind's colour in the current theme, and its icon in the compiled-in set (filled style).
QColor toastKindColor(ToastKind kind);
QString toastKindIcon(ToastKind kind);

inline constexpr int kToastLifetimeMs = 3000;

// A message at the top centre of the window that holds `anyWidget`, gone after 3 s. Long
// texts break anywhere, even inside a word. Toasts stack downwards while several show.
void showToast(QWidget* anyWidget, ToastKind kind, const QString& text);

// One toast on screen (objectName "toast"); tests find them as children of the window.
class ToastMessage : public QWidget {
    Q_OBJECT

public:
    ToastMessage(ToastKind kind, const QString& text, QWidget* parent = nullptr);

    ToastKind kind() const;
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    ToastKind kind_;
    WrappedText* message_;
    QLabel* icon_;
};

}  // namespace varnel::frontend
