/*
 * Paints a widget through its graphics effect. The widget's rendered pixmap goes onto an offscreen
 * canvas, with a fill beneath it, an optional antialiased mask and a border ring on top, and the
 * canvas is then drawn back at the pixmap's device offset. of, find and remove manage the single
 * Layer that a widget can hold as its graphics effect. Each setter stores its value and calls
 * update(), so the next paint uses it.
 */
#include "ui/Layer.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "ui/PaletteColor.hpp"
#include "ui/RoundedRect.hpp"

namespace vx::ui {

Layer::Layer(QWidget& widget) : widget_(&widget) {}

Layer& Layer::of(QWidget& widget) {
    // An existing Layer is reused, so repeated calls configure the same effect instead of
    // replacing it.
    if (Layer* layer = find(widget)) return *layer;
    auto* layer = new Layer(widget);
    widget.setGraphicsEffect(layer);  // the widget owns it
    return *layer;
}

// dynamic_cast yields null both when the widget has no effect and when its effect is of another
// type.
Layer* Layer::find(const QWidget& widget) { return dynamic_cast<Layer*>(widget.graphicsEffect()); }

void Layer::remove(QWidget& widget) {
    // The effect is cleared only when it is a Layer; any other kind of graphics effect stays in
    // place.
    if (find(widget)) widget.setGraphicsEffect(nullptr);
}

void Layer::setBackgroundColor(std::shared_ptr<const PaletteColor> color) {
    background_ = std::move(color);
    update();
}

void Layer::setBorderColor(std::shared_ptr<const PaletteColor> color) {
    border_ = std::move(color);
    update();
}

void Layer::setBorderWidth(double width) {
    borderWidth_ = width;
    update();
}

void Layer::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

void Layer::setCornerCurve(CornerCurve curve) {
    cornerCurve_ = curve;
    update();
}

void Layer::setMasksToBounds(bool masks) {
    masksToBounds_ = masks;
    update();
}

void Layer::draw(QPainter* painter) {
    QPoint offset;
    // NoPad gives just the widget's pixels, in device pixels, with `offset` set to the pixmap's
    // top-left on the device.
    const QPixmap content = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    // widget_ is a QPointer, so it becomes null once the widget is destroyed, and then nothing is
    // drawn.
    if (content.isNull() || !widget_) return;
    // Example: at ratio 2, a 200x100 device rect becomes 100x50 logical bounds, matching the
    // canvas's ratio, so paths in logical units land on the right device pixels.
    const double ratio = content.devicePixelRatio();
    const QRectF device = sourceBoundingRect(Qt::DeviceCoordinates);
    // The widget's bounds on the canvas, in the canvas's logical pixels.
    const QRectF bounds((device.topLeft() - QPointF(offset)) / ratio, device.size() / ratio);
    const QPainterPath shape = roundedRect(bounds, cornerRadius_, cornerCurve_);
    const QPalette& palette = widget_->palette();

    // The canvas takes the pixmap's device size and is filled transparent, because a new QImage's
    // pixels are uninitialised.
    QImage canvas(content.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        // The fill is painted before the content so the content covers it, and the mask below then
        // trims both.
        if (background_) p.fillPath(shape, background_->resolve(palette));
        p.drawPixmap(QPointF(0, 0), content);
        if (masksToBounds_) {
            // Clip paths are not antialiased; a coverage mask is. It covers the whole canvas,
            // so what lies outside the shape goes too.
            QImage mask(canvas.size(), QImage::Format_ARGB32_Premultiplied);
            mask.setDevicePixelRatio(ratio);
            mask.fill(Qt::transparent);
            {
                QPainter m(&mask);
                m.setRenderHint(QPainter::Antialiasing);
                m.fillPath(shape, Qt::black);
            }
            // DestinationIn scales each canvas pixel by the mask's alpha; outside the shape that
            // alpha is 0, so background and content there disappear.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(QPointF(0, 0), mask);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        // The border is drawn after masking so the mask does not trim it, and only when its width
        // is positive.
        if (border_ && borderWidth_ > 0) {
            p.fillPath(borderRing(bounds, cornerRadius_, borderWidth_, cornerCurve_), border_->resolve(palette));
        }
    }
    painter->save();
    // The canvas is in device pixels, so the world transform is reset to place it at the device
    // offset; save/restore leaves the caller's painter state as it was.
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, canvas);
    painter->restore();
}

}  // namespace vx::ui
