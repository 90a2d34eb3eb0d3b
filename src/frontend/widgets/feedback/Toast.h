#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QTimer;

namespace varnel::frontend {

class WrappedText;

enum class ToastKind { Success, Error, Warning, Info };

// "success", "error", "warning", "info".
QString toastKindName(ToastKind kind);
// The kind's colour in the current theme, and its icon in the compiled-in set (filled style).
QColor toastKindColor(ToastKind kind);
QString toastKindIcon(ToastKind kind);

inline constexpr int kToastLifetimeMs = 3000;

inline constexpr int kToastMaxChars = 300;
inline constexpr int kToastMaxLines = 8;

// A message at the top centre of the window that holds `anyWidget`, gone after 3 s. Long
// texts break anywhere, even inside a word. Toasts stack downwards while several show. An error
// whose text takes more than one line stays until closed and offers to copy its whole text.
void showToast(QWidget* anyWidget, ToastKind kind, const QString& text);

// One toast on screen (objectName "toast"); tests find them as children of the window.
// A text longer than kToastMaxChars or kToastMaxLines shows its start and "…", and a button
// "toastFullText" that opens the whole text in a drawer ("toastFullTextDrawer", its code
// block "toastFullTextCode"). A persistent error toast has "toastCopy" and "toastClose".
class ToastMessage : public QWidget {
    Q_OBJECT

public:
    ToastMessage(ToastKind kind, const QString& text, QWidget* parent = nullptr);

    ToastKind kind() const;
    QString text() const;  // the whole text, however much of it shows
    bool isShortened() const;
    bool isPersistent() const;  // an error of more than one line: no time limit

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restyle();
    void openFullText();
    QPushButton* linkButton(const QString& objectName, const QString& text);

    ToastKind kind_;
    QString text_;
    WrappedText* message_;
    QLabel* icon_;
    QPushButton* fullTextButton_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    bool persistent_ = false;
    QTimer* lifetime_;
};

}  // namespace varnel::frontend
