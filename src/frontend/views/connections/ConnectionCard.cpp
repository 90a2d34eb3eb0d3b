#include "frontend/views/connections/ConnectionCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"
#include "frontend/widgets/PopConfirm.h"

namespace varnel::frontend {

namespace {

// Four cards share a row: a long name or host is cut with an ellipsis when drawn, while the
// label keeps its whole text (and shows it in its tooltip).
class ElidingLabel : public QLabel {
public:
    ElidingLabel(const QString& text, const QString& name, QWidget* parent) : QLabel(text, parent) {
        setObjectName(name);
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

QPushButton* smallButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

ConnectionCard::ConnectionCard(Connect record, QWidget* parent)
    : QFrame(parent), connect_(std::move(record)) {
    setObjectName(QStringLiteral("connectionCard"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(96);

    title_ = new ElidingLabel(QString::fromStdString(connect_.name), QStringLiteral("cardTitle"), this);
    edit_ = smallButton(QStringLiteral("编辑"), QStringLiteral("editButton"), this);
    delete_ = smallButton(QStringLiteral("删除"), QStringLiteral("deleteButton"), this);
    confirmDelete_ = new PopConfirm(delete_, QStringLiteral("确定删除吗？"));

    lock_ = new QLabel(this);
    lock_->setObjectName(QStringLiteral("cardLock"));
    lock_->setToolTip(QStringLiteral("只读连接：不会修改集群"));
    lock_->setVisible(connect_.readOnly);
    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("cardVersion"));
    version_->setTextFormat(Qt::PlainText);
    version_->hide();

    hostLabel_ = new QLabel(QStringLiteral("主机"), this);
    hostLabel_->setObjectName(QStringLiteral("cardHostLabel"));
    host_ = new ElidingLabel(QString::fromStdString(connect_.host), QStringLiteral("cardHost"), this);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(lock_);
    titleRow->addWidget(title_, 1);
    titleRow->addWidget(edit_);
    titleRow->addWidget(delete_);
    auto* hostRow = new QHBoxLayout;
    hostRow->setSpacing(8);
    hostRow->addWidget(hostLabel_);
    hostRow->addWidget(host_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 12, 14);
    layout->setSpacing(12);
    layout->addLayout(titleRow);
    layout->addLayout(hostRow);
    layout->addWidget(version_);
    layout->addStretch(1);

    connect(edit_, &QPushButton::clicked, this, [this] { Q_EMIT editRequested(connect_); });
    connect(confirmDelete_, &PopConfirm::confirmed, this, [this] { Q_EMIT deleteConfirmed(connect_); });
    connect(&Theme::instance(), &Theme::changed, this, &ConnectionCard::restyle);
    restyle();
}

void ConnectionCard::setServerText(const QString& text) {
    version_->setText(text);
    version_->setVisible(!text.isEmpty());
}

bool ConnectionCard::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        hovered_ = event->type() == QEvent::HoverEnter;
        restyle();
    }
    return QFrame::event(event);
}

// Buttons take their own clicks, so whatever reaches the card is a click on the card itself.
void ConnectionCard::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QFrame::mousePressEvent(event);
}

void ConnectionCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QFrame::mouseReleaseEvent(event);
    if (click) {
        Q_EMIT selectRequested(connect_);
    }
}

void ConnectionCard::restyle() {
    const Palette& p = Theme::instance().palette();
    const QColor border = hovered_ ? p.primary : p.border;
    const QColor mark(QString::fromStdString(connect_.color));
    const QString stripe =
        mark.isValid() ? QStringLiteral("border-left: 5px solid %1;").arg(mark.name()) : QString();
    setStyleSheet(QStringLiteral(
                      "QFrame#connectionCard { background: %1; border: 1px solid %2; border-radius: 6px; %5 }"
                      "QLabel { background: transparent; border: none; }"
                      "QLabel#cardTitle { color: %3; font-size: 16px; font-weight: 600; }"
                      "QLabel#cardHostLabel, QLabel#cardVersion { color: %4; }"
                      "QLabel#cardHost { color: %3; }"
                      "QPushButton { padding: 2px 10px; min-height: 0; }")
                      .arg(p.card.name(), border.name(), p.text.name(), p.textSecondary.name(), stripe));
    lock_->setPixmap(
        iconPixmap(QStringLiteral("lock"), mark.isValid() ? mark : p.warning, 18, devicePixelRatioF()));
    edit_->setIcon(themedIcon(QStringLiteral("edit"), p.text));
    delete_->setIcon(themedIcon(QStringLiteral("trash"), p.error));
}

}  // namespace varnel::frontend
