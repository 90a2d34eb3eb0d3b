#pragma once

#include <QColor>
#include <QLabel>

namespace varnel::frontend {

enum class TagKind { Default, Info, Success, Warning, Error };

// "default", "info", "success", "warning", "error"; any other text gives Default.
TagKind tagKindFromName(const QString& name);
QString tagKindName(TagKind kind);

// A small rounded label in one of five colours, in both themes.
class Tag : public QLabel {
    Q_OBJECT

public:
    explicit Tag(const QString& text = {}, TagKind kind = TagKind::Default, QWidget* parent = nullptr);

    TagKind kind() const;
    void setKind(TagKind kind);

    // The text colour of a kind in the current theme (grey for Default).
    static QColor kindColor(TagKind kind);

    // In this mode the tag holds `fullText` and shows as much of it as the layout gives room
    // for, cut at the end with "…"; it asks for the room of the whole text and can shrink to a
    // few characters.
    void setElidedText(const QString& fullText);
    QString fullText() const;
    bool isElided() const { return elided_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void elisionChanged(bool elided);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void fitText();
    int chromeWidth() const;  // border and padding around the text

    TagKind kind_;
    bool eliding_ = false;
    QString fullText_;
    bool elided_ = false;
};

}  // namespace varnel::frontend
