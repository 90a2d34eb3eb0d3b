#include "frontend/shell/Icons.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <memory>

#include "frontend/shell/Resources.h"

namespace varnel::frontend {

namespace {

QString resourcePath(const QString& name, IconStyle style) {
    const auto folder = style == IconStyle::Filled ? QStringLiteral("filled") : QStringLiteral("outline");
    return QStringLiteral(":/icons/%1/%2.svg").arg(folder, name);
}

QByteArray svgSource(const QString& name, IconStyle style) {
    ensureResources();
    static QHash<QString, QByteArray> cache;
    const QString path = resourcePath(name, style);
    auto it = cache.find(path);
    if (it == cache.end()) {
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
        }
        it = cache.insert(path, bytes);
    }
    return *it;
}

// The icon set draws with currentColor, which the SVG renderer does not resolve.
QByteArray tinted(const QByteArray& source, const QColor& color) {
    QByteArray out = source;
    const QByteArray fill = color.name(QColor::HexRgb).toLatin1();
    out.replace("currentColor", fill);
    return out;
}

void render(QPainter* painter, const QRectF& rect, const QByteArray& svg, qreal opacity) {
    QSvgRenderer renderer(svg);
    if (renderer.isValid()) {
        painter->save();
        painter->setOpacity(painter->opacity() * opacity);
        renderer.render(painter, rect);
        painter->restore();
    }
}

class TintedSvgEngine : public QIconEngine {
public:
    TintedSvgEngine(QByteArray svg, qreal opacity) : svg_(std::move(svg)), opacity_(opacity) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->setRenderHint(QPainter::Antialiasing);
        render(painter, rect, svg_, mode == QIcon::Disabled ? opacity_ * 0.4 : opacity_);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        const QSize device = size * scale;
        QPixmap pm = pixmap(device, mode, state);
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QIconEngine* clone() const override { return new TintedSvgEngine(svg_, opacity_); }

private:
    QByteArray svg_;
    qreal opacity_;
};

}  // namespace

QIcon themedIcon(const QString& name, const QColor& color, IconStyle style) {
    const QByteArray source = svgSource(name, style);
    if (source.isEmpty()) {
        return {};
    }
    return QIcon(new TintedSvgEngine(tinted(source, color), color.alphaF()));
}

QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio,
                   IconStyle style) {
    const QByteArray source = svgSource(name, style);
    const int device = qRound(size * devicePixelRatio);
    QPixmap pm(device, device);
    pm.fill(Qt::transparent);
    if (!source.isEmpty()) {
        QPainter painter(&pm);
        painter.setRenderHint(QPainter::Antialiasing);
        render(&painter, QRectF(0, 0, device, device), tinted(source, color), color.alphaF());
    }
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

bool hasIcon(const QString& name, IconStyle style) {
    return !svgSource(name, style).isEmpty();
}

QIcon appIcon() {
    static const QIcon icon = [] {
        ensureResources();
        QIcon rendered;
        QSvgRenderer renderer(QStringLiteral(":/icons/app/varnel.svg"));
        for (const int size : kAppIconSizes) {
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
            painter.end();
            rendered.addPixmap(QPixmap::fromImage(image));
        }
        return rendered;
    }();
    return icon;
}

}  // namespace varnel::frontend
