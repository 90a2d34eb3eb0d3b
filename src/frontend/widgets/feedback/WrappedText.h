#pragma once

#include <QTextOption>
#include <QWidget>

namespace varnel::frontend {

// Text that keeps its line breaks and wraps to the width it is given; with WrapAnywhere a
// long word or URL breaks inside itself instead of widening the widget.
class WrappedText : public QWidget {
    Q_OBJECT

public:
    explicit WrappedText(const QString& text = {}, QTextOption::WrapMode mode = QTextOption::WrapAnywhere,
                         QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setColor(const QColor& color);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    QTextOption::WrapMode mode_;
    QColor color_;
};

}  // namespace varnel::frontend
