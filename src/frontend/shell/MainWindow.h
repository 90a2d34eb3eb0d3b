#pragma once

#include <QWidget>

namespace varnel::frontend {

// The one frameless window; its own title bar moves, minimises, maximises and closes it.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(int width, int height, QWidget* parent = nullptr);
};

}  // namespace varnel::frontend
