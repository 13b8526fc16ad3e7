/*
 * Draws icons as one-colour silhouettes. fill paints a solid colour over the target and then keeps
 * it only where the shape is opaque, by DestinationIn composition. InkedIconEngine holds a shape
 * and an optional PaletteColor and routes paint, pixmap and scaledPixmap through draw, which takes
 * its colour from inkOf. inkedPixmap runs the same fill once under a given palette, and
 * isTemplateDrawing scans an SVG's paint attributes to tell whether it may be drawn this way.
 */
#include "Assets/TemplateImage.hpp"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <QXmlStreamReader>

#include "ui/PaletteColor.hpp"

namespace vx {

namespace {

// The attributes an SVG element paints with. "color" is not among them: it only says what currentColor is
// where the drawing is shown as it is.
constexpr const char* paintAttributes[] = {"fill", "stroke", "stop-color", "solid-color", "viewport-fill"};

// A given ink wins in every mode; without one, only Disabled takes the disabled WindowText, and
// Normal, Active and Selected all take the active one.
QColor inkOf(const ui::PaletteColor* ink, const QPalette& palette, QIcon::Mode mode) {
    if (ink != nullptr) {
        return ink->resolve(palette);
    }
    return palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::WindowText);
}

// The shape filled with `color`: the colour everywhere, then kept only where the shape is opaque. `pixels` is in
// device pixels.
QPixmap fill(const QIcon& shape, QSize pixels, qreal ratio, const QColor& color, QIcon::Mode mode, QIcon::State state) {
    // Premultiplied so DestinationIn scales every channel by the shape's alpha; starting
    // transparent leaves any pixel outside the target empty.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The painter works through the device pixel ratio, so the target is logical: 64x64 device
        // pixels at ratio 2 give a 32x32 target.
        const QRect target(QPoint(0, 0), (QSizeF(pixels) / ratio).toSize());
        painter.fillRect(target, color);
        // From here the colour already laid down keeps its place only in proportion to the alpha
        // of the shape painted over it.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        shape.paint(&painter, target, Qt::AlignCenter, mode, state);
    }
    return QPixmap::fromImage(std::move(image));
}

class InkedIconEngine final : public QIconEngine {
public:
    InkedIconEngine(QIcon shape, std::shared_ptr<const ui::PaletteColor> ink)
        : shape_(std::move(shape)), ink_(std::move(ink)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        QPaintDevice* device = painter->device();
        // A 16x16 rect on a 2.0 device is drawn at 32x32 device pixels and placed back into the
        // 16x16 rect by drawPixmap.
        const qreal scale = device != nullptr ? device->devicePixelRatioF() : 1.0;
        const auto* widget = dynamic_cast<const QWidget*>(device);
        // Only a widget device has a palette of its own; pixmaps and other devices use the
        // application's.
        const QPalette palette = widget != nullptr ? widget->palette() : QGuiApplication::palette();
        painter->drawPixmap(rect, draw(rect.size() * scale, scale, palette, mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Ratio 1, so the size counts as both logical and device pixels.
        return draw(size, 1.0, QGuiApplication::palette(), mode, state);
    }

    // Qt passes the size in device pixels here.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return draw(size, scale, QGuiApplication::palette(), mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return shape_.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return shape_.availableSizes(mode, state);
    }

    QIconEngine* clone() const override { return new InkedIconEngine(shape_, ink_); }
    QString key() const override { return QStringLiteral("vx.inked"); }

    QPixmap draw(QSize pixels, qreal ratio, const QPalette& palette, QIcon::Mode mode, QIcon::State state) const {
        // Without an ink of its own the text colour already says "disabled"; the shape is not faded twice.
        const QIcon::Mode shapeMode = ink_ == nullptr && mode == QIcon::Disabled ? QIcon::Normal : mode;
        // The colour still follows the requested mode; only the mode the shape itself is painted
        // in changes.
        return fill(shape_, pixels, ratio, inkOf(ink_.get(), palette, mode), shapeMode, state);
    }

private:
    QIcon shape_;
    std::shared_ptr<const ui::PaletteColor> ink_;
};

}  // namespace

QIcon inkedIcon(QIcon shape, std::shared_ptr<const ui::PaletteColor> ink) {
    return QIcon(new InkedIconEngine(std::move(shape), std::move(ink)));
}

QPixmap inkedPixmap(const QIcon& icon, QSize size, qreal ratio, const QPalette& palette) {
    // The size is logical, so it is scaled to device pixels first; with no ink, Normal mode and
    // the Off state, the colour is the active WindowText.
    return fill(icon, (QSizeF(size) * ratio).toSize(), ratio, inkOf(nullptr, palette, QIcon::Normal), QIcon::Normal,
                QIcon::Off);
}

bool isTemplateDrawing(const QByteArray& svg) {
    QXmlStreamReader reader(svg);
    bool inked = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            bool paints = false;
            for (const char* name : paintAttributes) {
                paints = paints || attribute.name() == QLatin1String(name);
            }
            if (!paints) {
                continue;
            }
            // Only "currentColor" is matched without regard to case; "none" and "inherit" must
            // match exactly, so "None" counts as another colour.
            const QString value = attribute.value().trimmed().toString();
            if (value.compare(QLatin1String("currentColor"), Qt::CaseInsensitive) == 0) {
                inked = true;
            } else if (value != QLatin1String("none") && value != QLatin1String("inherit")) {
                // One other colour anywhere ends the scan: the drawing is artwork.
                return false;
            }
        }
    }
    // At least one currentColor is needed, so a drawing whose paints are all "none" or that has no
    // paint attributes is not a template; XML with an error is not one either.
    return inked && !reader.hasError();
}

}  // namespace vx
