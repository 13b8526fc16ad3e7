#include "Util/Controls/Ext+Image.hpp"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "Assets/AppearanceColor.hpp"
#include "Assets/ColorAsset.hpp"

namespace vx {

namespace {

class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QIcon source, std::shared_ptr<const AppearanceColor> color)
        : source_(std::move(source)), color_(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Fill the whole rectangle, then keep it only where the source image is opaque. Qt passes
    // the size in device pixels here.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            const QRect target(QPoint(0, 0), (QSizeF(size) / scale).toSize());
            painter.fillRect(target, color_->resolve(QGuiApplication::palette()));
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            source_.paint(&painter, target, Qt::AlignCenter, mode, state);
        }
        return QPixmap::fromImage(std::move(image));
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return source_.actualSize(size, mode, state);
    }

    QIconEngine* clone() const override { return new TintedIconEngine(source_, color_); }
    QString key() const override { return QStringLiteral("vx.tinted"); }

private:
    QIcon source_;
    std::shared_ptr<const AppearanceColor> color_;
};

}  // namespace

QIcon tinted(const QIcon& icon, std::shared_ptr<const AppearanceColor> color) {
    if (!icon.isMask()) {
        return icon;
    }
    return QIcon(new TintedIconEngine(icon, std::move(color)));
}

QIcon tinted(const QIcon& icon, const QColor& color) {
    return tinted(icon, std::make_shared<const AppearanceColor>(color, color));
}

QIcon tinted(const QIcon& icon, const ColorAsset& asset) { return tinted(icon, asset.legacyColor()); }

}  // namespace vx
