#pragma once

#include <QLabel>

namespace varnel::frontend {

enum class TagKind { Default, Info, Success, Warning, Error };

// A small rounded label in one of five colours, in both themes.
class Tag : public QLabel {
    Q_OBJECT

public:
    explicit Tag(const QString& text = {}, TagKind kind = TagKind::Default, QWidget* parent = nullptr);

    TagKind kind() const;
    void setKind(TagKind kind);

private:
    void restyle();
    TagKind kind_;
};

}  // namespace varnel::frontend
