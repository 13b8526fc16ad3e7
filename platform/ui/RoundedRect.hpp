#pragma once

#include <QPainterPath>
#include <QRectF>

namespace vx::ui {

// The rectangle with rounded corners; a radius over half a side rounds that side fully, a
// radius of 0 or less gives square corners.
QPainterPath roundedRect(const QRectF& rect, double radius);
// The band of `width` just inside roundedRect(rect, radius), its inner edge following the
// corners.
QPainterPath borderRing(const QRectF& rect, double radius, double width);

}  // namespace vx::ui
