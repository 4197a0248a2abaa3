/*
 * Draws named SVG resources as one-colour pixmaps. renderer keeps one QSvgRenderer per name for
 * the life of the process. render draws that renderer into a transparent image at device
 * resolution, paints the colour over it with SourceIn so only the drawn shapes take the colour,
 * and stores the result in QPixmapCache. TintedSvgEngine is the QIconEngine behind icon(): every
 * paint or pixmap request goes through render, and the disabled mode uses a faded colour.
 */
#include "ui/widgets/icons.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <memory>

#include "ui/widgets/theme.h"

namespace kobarun {

namespace {

// Entries are never evicted. A missing resource is warned about once and stays cached as an
// invalid renderer, so later lookups return it without warning again.
QSvgRenderer* renderer(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        const QString path = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
        auto r = std::make_shared<QSvgRenderer>(path);
        if (!r->isValid()) qWarning().noquote() << "アイコンがありません:" << name;
        it = cache.insert(name, r);
    }
    return it->get();
}

QPixmap render(const QString& name, const QSize& logical, const QColor& color, qreal dpr) {
    // An empty size yields a null pixmap, and nothing is cached for it.
    if (logical.isEmpty()) return {};
    const QSize device = (QSizeF(logical) * dpr).toSize();
    // The key holds the device size, not the logical size. A 24-pixel icon at ratio 2 and a
    // 48-pixel icon at ratio 1 are both 48×48 device pixels and share one cache entry.
    const QString key =
        QStringLiteral("kobarun-icon:%1:%2x%3:%4").arg(name).arg(device.width()).arg(device.height()).arg(color.rgba());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        // The cached pixmap carries no fixed ratio because the key has none, so the ratio of this
        // request is set on the returned copy.
        cached.setDevicePixelRatio(dpr);
        return cached;
    }
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer* r = renderer(name);
        if (r->isValid()) {
            // Keep the square icon's aspect inside a non-square request.
            const int side = std::min(device.width(), device.height());
            // For a 48×32 device request, side is 32 and the icon is drawn at x 8, y 0.
            r->render(&p, QRectF((device.width() - side) / 2.0, (device.height() - side) / 2.0, side, side));
        }
        // SourceIn keeps the alpha of what was drawn and replaces its colour. If the renderer is
        // invalid, the image stays fully transparent.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, pixmap);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

class TintedSvgEngine : public QIconEngine {
public:
    TintedSvgEngine(QString name, QColor color) : name_(std::move(name)), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Without a paint device, ratio 1 is assumed.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, render(name_, rect.size(), colorFor(mode), dpr));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return render(name_, size, colorFor(mode), 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        return render(name_, size, colorFor(mode), scale);
    }
    // An SVG scales to any size, so every requested size is reported as available.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TintedSvgEngine(name_, color_); }
    QString key() const override { return QStringLiteral("kobarun-tinted-svg"); }
    // True when the resource could not be loaded.
    bool isNull() override { return !renderer(name_)->isValid(); }

private:
    QColor colorFor(QIcon::Mode mode) const {
        if (mode != QIcon::Disabled) return color_;
        QColor faded = colors().onSurface;
        // A disabled icon ignores color_ and uses the primary text colour at 38% opacity.
        faded.setAlphaF(0.38f);
        return faded;
    }

    QString name_;
    QColor color_;
};

}  // namespace

QIcon icon(const QString& name, const QColor& color) { return QIcon(new TintedSvgEngine(name, color)); }

// The default colour is the secondary text colour of the theme.
QIcon icon(const QString& name) { return icon(name, colors().onSurfaceVariant); }

QPixmap iconPixmap(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio) {
    return render(name, QSize(logicalSize, logicalSize), color, devicePixelRatio);
}

}  // namespace kobarun
