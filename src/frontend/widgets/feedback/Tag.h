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

private:
    void restyle();
    TagKind kind_;
};

}  // namespace varnel::frontend
