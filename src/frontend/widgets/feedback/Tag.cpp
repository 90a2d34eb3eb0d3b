#include "frontend/widgets/feedback/Tag.h"

#include "frontend/shell/Theme.h"

namespace varnel::frontend {

namespace {

QString rgba(const QColor& c, int alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

}  // namespace

TagKind tagKindFromName(const QString& name) {
    if (name == QStringLiteral("info")) {
        return TagKind::Info;
    }
    if (name == QStringLiteral("success")) {
        return TagKind::Success;
    }
    if (name == QStringLiteral("warning")) {
        return TagKind::Warning;
    }
    if (name == QStringLiteral("error")) {
        return TagKind::Error;
    }
    return TagKind::Default;
}

QString tagKindName(TagKind kind) {
    switch (kind) {
        case TagKind::Info:
            return QStringLiteral("info");
        case TagKind::Success:
            return QStringLiteral("success");
        case TagKind::Warning:
            return QStringLiteral("warning");
        case TagKind::Error:
            return QStringLiteral("error");
        case TagKind::Default:
            break;
    }
    return QStringLiteral("default");
}

Tag::Tag(const QString& text, TagKind kind, QWidget* parent) : QLabel(text, parent), kind_(kind) {
    setObjectName(QStringLiteral("tag"));
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    restyle();
    connect(&Theme::instance(), &Theme::changed, this, &Tag::restyle);
}

TagKind Tag::kind() const {
    return kind_;
}

void Tag::setKind(TagKind kind) {
    if (kind == kind_) {
        return;
    }
    kind_ = kind;
    restyle();
}

QColor Tag::kindColor(TagKind kind) {
    const Palette& p = Theme::instance().palette();
    switch (kind) {
        case TagKind::Info:
            return p.info;
        case TagKind::Success:
            return p.success;
        case TagKind::Warning:
            return p.warning;
        case TagKind::Error:
            return p.error;
        case TagKind::Default:
            break;
    }
    return p.text;
}

void Tag::setElidedText(const QString& fullText) {
    eliding_ = true;
    fullText_ = fullText;
    // Whole until the layout has given the new text its room; the fit comes after that pass.
    QLabel::setText(fullText);
    updateGeometry();
    QMetaObject::invokeMethod(this, &Tag::fitText, Qt::QueuedConnection);
}

QString Tag::fullText() const {
    return eliding_ ? fullText_ : text();
}

int Tag::chromeWidth() const {
    return QLabel::sizeHint().width() - fontMetrics().horizontalAdvance(text());
}

QSize Tag::sizeHint() const {
    QSize size = QLabel::sizeHint();
    if (eliding_) {
        size.rwidth() += fontMetrics().horizontalAdvance(fullText_) - fontMetrics().horizontalAdvance(text());
    }
    return size;
}

QSize Tag::minimumSizeHint() const {
    if (!eliding_) {
        return QLabel::minimumSizeHint();
    }
    const QString least = fullText_.left(2) + QChar(0x2026);
    return {std::min(chromeWidth() + fontMetrics().horizontalAdvance(least), sizeHint().width()),
            QLabel::minimumSizeHint().height()};
}

void Tag::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fitText();
}

void Tag::fitText() {
    if (!eliding_) {
        return;
    }
    // Narrower than its least room, the tag has not been laid out for this text yet: the
    // resize that follows fits it.
    const int room = width() - chromeWidth();
    const bool fits =
        fontMetrics().horizontalAdvance(fullText_) <= room || width() < minimumSizeHint().width();
    const QString shown = fits ? fullText_ : fontMetrics().elidedText(fullText_, Qt::ElideRight, room);
    if (shown != text()) {
        QLabel::setText(shown);
    }
    if (elided_ != !fits) {
        elided_ = !fits;
        Q_EMIT elisionChanged(elided_);
    }
}

void Tag::restyle() {
    const bool light = Theme::instance().name() == ThemeName::Light;
    const QColor colour = kindColor(kind_);
    QString background;
    QString border;
    if (kind_ == TagKind::Default) {
        const QColor base = light ? QColor(0, 0, 0) : QColor(255, 255, 255);
        background = light ? QStringLiteral("#fafafc") : rgba(base, 20);
        border = rgba(base, light ? 36 : 60);
    } else {
        background = rgba(colour, light ? 26 : 40);
        border = rgba(colour, light ? 77 : 90);
    }
    setProperty("kind", tagKindName(kind_));
    // No selector: the rules hold whatever objectName the user of the tag gives it.
    setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 3px;"
                                 " padding: 1px 7px;")
                      .arg(background, colour.name(QColor::HexRgb), border));
}

}  // namespace varnel::frontend
