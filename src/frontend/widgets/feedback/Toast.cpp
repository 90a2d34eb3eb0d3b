#include "frontend/widgets/feedback/Toast.h"

#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolButton>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"
#include "frontend/widgets/Drawer.h"
#include "frontend/widgets/code/CodeBlock.h"
#include "frontend/widgets/feedback/OverlayStack.h"
#include "frontend/widgets/feedback/WrappedText.h"

namespace varnel::frontend {

namespace {

constexpr int kMaxToastWidth = 640;

// The start of a text too long for a toast, with "…"; empty when the whole text fits. Laying
// out and shadowing a toast costs in proportion to its text, so a reply body of megabytes
// must never reach the label whole.
QString toastExcerpt(const QString& text) {
    const QStringView head = QStringView(text).left(kToastMaxChars);
    qsizetype cut = head.size();
    qsizetype lineEnd = -1;
    for (int line = 0; line < kToastMaxLines; ++line) {
        lineEnd = head.indexOf(QLatin1Char('\n'), lineEnd + 1);
        if (lineEnd < 0) {
            break;
        }
    }
    if (lineEnd >= 0 && lineEnd + 1 < text.size()) {
        cut = lineEnd;
    } else if (cut == text.size()) {
        return {};
    } else {
        // Between two graphemes, so neither a surrogate pair nor a letter and its accent part;
        // the few characters past the cut are enough context to judge it.
        const QStringView context = QStringView(text).left(cut + 8);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, context);
        graphemes.setPosition(cut);
        if (!graphemes.isAtBoundary()) {
            const qsizetype previous = graphemes.toPreviousBoundary();
            if (previous > 0) {
                cut = previous;
            } else if (text.at(cut - 1).isHighSurrogate()) {
                --cut;  // one grapheme longer than the whole excerpt: at least keep pairs whole
            }
        }
    }
    return text.left(cut) + QChar(0x2026);
}

// The whole text of a shortened toast; it outlives the toast and goes once it has slid out.
class FullTextDrawer : public Drawer {
public:
    FullTextDrawer(const QString& text, QWidget* owner) : Drawer(owner) {
        setObjectName(QStringLiteral("toastFullTextDrawer"));
        setTitle(QStringLiteral("完整信息"));
        auto* code = new CodeBlock(text);
        code->setObjectName(QStringLiteral("toastFullTextCode"));
        setBodyWidget(code);
    }

protected:
    void hideEvent(QHideEvent* event) override {
        Drawer::hideEvent(event);
        if (!isOpen()) {
            deleteLater();
        }
    }
};

}  // namespace

QColor toastKindColor(ToastKind kind) {
    const Palette& p = Theme::instance().palette();
    switch (kind) {
        case ToastKind::Success:
            return p.success;
        case ToastKind::Error:
            return p.error;
        case ToastKind::Warning:
            return p.warning;
        case ToastKind::Info:
            break;
    }
    return p.info;
}

QString toastKindIcon(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success:
            return QStringLiteral("circle-check");
        case ToastKind::Error:
            return QStringLiteral("alert-circle");
        case ToastKind::Warning:
            return QStringLiteral("alert-triangle");
        case ToastKind::Info:
            break;
    }
    return QStringLiteral("info-circle");
}

QString toastKindName(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success:
            return QStringLiteral("success");
        case ToastKind::Error:
            return QStringLiteral("error");
        case ToastKind::Warning:
            return QStringLiteral("warning");
        case ToastKind::Info:
            break;
    }
    return QStringLiteral("info");
}

ToastMessage::ToastMessage(ToastKind kind, const QString& text, QWidget* parent)
    : QWidget(parent), kind_(kind), text_(text), icon_(new QLabel(this)), lifetime_(new QTimer(this)) {
    setObjectName(QStringLiteral("toast"));
    setProperty("kind", toastKindName(kind));
    setMaximumWidth(kMaxToastWidth);
    const QString excerpt = toastExcerpt(text_);
    message_ = new WrappedText(excerpt.isEmpty() ? text_ : excerpt, QTextOption::WrapAnywhere, this);
    message_->setObjectName(QStringLiteral("toastText"));
    icon_->setObjectName(QStringLiteral("toastIcon"));
    icon_->setFixedSize(18, 18);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 16, 10);
    layout->setSpacing(8);
    layout->addWidget(icon_, 0, Qt::AlignTop);
    layout->addWidget(message_, 1);
    // An error of several lines is read and often copied into a report: it waits for the user.
    const QString shown = message_->text();
    const int oneLine = kMaxToastWidth - layout->contentsMargins().left() -
                        layout->contentsMargins().right() - icon_->width() - layout->spacing();
    persistent_ = kind == ToastKind::Error &&
                  (shown.contains(QLatin1Char('\n')) || fontMetrics().horizontalAdvance(shown) > oneLine);
    if (!excerpt.isEmpty()) {
        fullTextButton_ = linkButton(QStringLiteral("toastFullText"), QStringLiteral("查看全文"));
        layout->addWidget(fullTextButton_, 0, Qt::AlignBottom);
        connect(fullTextButton_, &QPushButton::clicked, this, &ToastMessage::openFullText);
    }
    if (persistent_) {
        copyButton_ = linkButton(QStringLiteral("toastCopy"), QStringLiteral("复制"));
        layout->addWidget(copyButton_, 0, Qt::AlignBottom);
        connect(copyButton_, &QPushButton::clicked, this, [this] {
            QGuiApplication::clipboard()->setText(text_);
            copyButton_->setText(QStringLiteral("已复制"));
        });
        closeButton_ = new QToolButton(this);
        closeButton_->setObjectName(QStringLiteral("toastClose"));
        closeButton_->setToolTip(QStringLiteral("关闭"));
        closeButton_->setAutoRaise(true);
        closeButton_->setCursor(Qt::PointingHandCursor);
        closeButton_->setIconSize(QSize(14, 14));
        layout->addWidget(closeButton_, 0, Qt::AlignTop);
        connect(closeButton_, &QToolButton::clicked, this, &QObject::deleteLater);
    }
    if (fullTextButton_ == nullptr && !persistent_) {
        // A toast only informs: clicks go through to whatever lies below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    lifetime_->setSingleShot(true);
    lifetime_->setInterval(kToastLifetimeMs);
    connect(lifetime_, &QTimer::timeout, this, &QObject::deleteLater);
    if (!persistent_) {
        lifetime_->start();
    }

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 50));
    setGraphicsEffect(shadow);

    restyle();
    connect(&Theme::instance(), &Theme::changed, this, &ToastMessage::restyle);
}

ToastKind ToastMessage::kind() const {
    return kind_;
}

QString ToastMessage::text() const {
    return text_;
}

bool ToastMessage::isShortened() const {
    return fullTextButton_ != nullptr;
}

bool ToastMessage::isPersistent() const {
    return persistent_;
}

QPushButton* ToastMessage::linkButton(const QString& objectName, const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void ToastMessage::enterEvent(QEnterEvent* event) {
    // A toast with a button stays while the pointer is on its way to it.
    if (isShortened() && !persistent_) {
        lifetime_->stop();
    }
    QWidget::enterEvent(event);
}

void ToastMessage::leaveEvent(QEvent* event) {
    if (isShortened() && !persistent_) {
        lifetime_->start();
    }
    QWidget::leaveEvent(event);
}

void ToastMessage::openFullText() {
    auto* drawer = new FullTextDrawer(text_, parentWidget() != nullptr ? parentWidget() : this);
    drawer->openDrawer();
    // The drawer has the text now; the toast would only keep a second copy alive.
    deleteLater();
}

void ToastMessage::restyle() {
    const Palette& p = Theme::instance().palette();
    message_->setColor(p.text);
    for (QPushButton* button : {fullTextButton_, copyButton_}) {
        if (button != nullptr) {
            button->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; padding: 0 2px; }").arg(p.primary.name()));
        }
    }
    if (closeButton_ != nullptr) {
        closeButton_->setIcon(themedIcon(QStringLiteral("x"), p.textSecondary));
    }
    icon_->setPixmap(
        iconPixmap(toastKindIcon(kind_), toastKindColor(kind_), 18, devicePixelRatioF(), IconStyle::Filled));
    update();
}

void ToastMessage::paintEvent(QPaintEvent*) {
    const Palette& p = Theme::instance().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(p.border, 1));
    painter.setBrush(p.popover);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void showToast(QWidget* anyWidget, ToastKind kind, const QString& text) {
    if (anyWidget == nullptr) {
        return;
    }
    QWidget* window = anyWidget->window();
    auto* toast = new ToastMessage(kind, text, window);
    OverlayStack::of(window, OverlayStack::Placement::TopCenter)->add(toast);
}

}  // namespace varnel::frontend
