#pragma once

#include <QString>
#include <QWidget>

namespace varnel::frontend {

// A menu entry whose view has not been built yet: its heading and nothing else.
class PlaceholderView : public QWidget {
    Q_OBJECT

public:
    explicit PlaceholderView(const QString& heading, QWidget* parent = nullptr);
};

}  // namespace varnel::frontend
