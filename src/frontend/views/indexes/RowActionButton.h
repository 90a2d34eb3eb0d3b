#pragma once

#include <QList>
#include <QPushButton>

namespace varnel::frontend {

struct RowAction {
    QString key;
    QString label;
    bool changesCluster = false;
};

// The entries of a row's action menu, in order; "打开索引" for a closed index, else "关闭索引".
QList<RowAction> rowActions(const QString& status);

// "操作": opens the row's action menu (object name "rowActionMenu", each entry's object name
// its key) and reports the chosen key. On a protected connection the entries that change the
// cluster are disabled, with the reason as their tooltip. The button may be replaced while its menu is open
// (a reload re-creates the cells), so the menu lives on its own and closes with the button.
class RowActionButton : public QPushButton {
    Q_OBJECT

public:
    RowActionButton(const QString& index, const QString& status, bool protectedConnection,
                    QWidget* parent = nullptr);

    QString index() const { return index_; }

Q_SIGNALS:
    void chosen(const QString& key);

private:
    void openMenu();
    void restyle();

    QString index_;
    QString status_;
    bool protected_;
};

}  // namespace varnel::frontend
