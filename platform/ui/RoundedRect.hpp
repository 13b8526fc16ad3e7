#pragma once

#include <QPainterPath>
#include <QRectF>

namespace vx::ui {

// How a corner bends: a quarter circle, or a smooth corner whose curvature grows from zero
// where the straight edge ends, so the edge runs into the curve without a visible kink.
enum class CornerCurve { circular, continuous };

// The rectangle with rounded corners; a radius over half a side rounds that side fully, a
// radius of 0 or less gives square corners. A continuous corner starts further along each
// edge (about 1.53 radii), so its radius is limited to what fits on the shorter side.
QPainterPath roundedRect(const QRectF& rect, double radius, CornerCurve curve = CornerCurve::circular);
// The band of `width` just inside roundedRect(rect, radius), its inner edge following the
// corners.
QPainterPath borderRing(const QRectF& rect, double radius, double width, CornerCurve curve = CornerCurve::circular);

}  // namespace vx::ui
