#include "frontend/views/PlaceholderView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace varnel::frontend {

PlaceholderView::PlaceholderView(const QString& heading, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("placeholderView"));
    auto* title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("viewHeading"));
    title->setMaximumWidth(200);
    QFont font = title->font();
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->addWidget(title, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
}

}  // namespace varnel::frontend
