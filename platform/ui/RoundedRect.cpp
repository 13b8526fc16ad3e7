#include "ui/RoundedRect.hpp"

#include <algorithm>

namespace vx::ui {

namespace {

// Where a continuous corner leaves each edge, and its second control point on that edge, in
// radii from the corner. The first two control points lie on the edge, so the curvature is 0
// where the edge ends; the third lies where the edge meets the tangent of the quarter circle at
// 45 degrees, and the corner's two halves mirror each other there, so the curvature agrees.
constexpr double kContinuousStart = 1.528665;
constexpr double kContinuousControl = 1.0;
// 2 (1 - 1/sqrt 2): where that tangent crosses the edge.
constexpr double kContinuousTangent = 0.585786;
// 1 - 1/sqrt 2: the 45-degree point of the quarter circle, from the corner along each edge.
constexpr double kContinuousMiddle = 0.292893;

QPainterPath continuousRect(const QRectF& rect, double radius) {
    const double r = std::min(radius, std::min(rect.width(), rect.height()) / (2 * kContinuousStart));
    QPainterPath path;
    // Each corner as seen from the corner point c: `along` is the edge arriving at it (unit
    // vector pointing from c back along that edge), `next` the edge leaving it.
    const auto corner = [&](QPointF c, QPointF along, QPointF next, bool first) {
        const auto at = [&](double a, double n) { return c + along * (a * r) + next * (n * r); };
        if (first)
            path.moveTo(at(kContinuousStart, 0));
        else
            path.lineTo(at(kContinuousStart, 0));
        path.cubicTo(at(kContinuousControl, 0), at(kContinuousTangent, 0), at(kContinuousMiddle, kContinuousMiddle));
        path.cubicTo(at(0, kContinuousTangent), at(0, kContinuousControl), at(0, kContinuousStart));
    };
    corner(rect.topRight(), {-1, 0}, {0, 1}, true);
    corner(rect.bottomRight(), {0, -1}, {-1, 0}, false);
    corner(rect.bottomLeft(), {1, 0}, {0, -1}, false);
    corner(rect.topLeft(), {0, 1}, {1, 0}, false);
    path.closeSubpath();
    return path;
}

}  // namespace

QPainterPath roundedRect(const QRectF& rect, double radius, CornerCurve curve) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (r > 0 && curve == CornerCurve::continuous) return continuousRect(rect, r);
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

QPainterPath borderRing(const QRectF& rect, double radius, double width, CornerCurve curve) {
    if (width <= 0 || rect.isEmpty()) return {};
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    const double w = std::min(width, std::min(rect.width(), rect.height()) / 2);
    QPainterPath ring = roundedRect(rect, r, curve);
    ring.addPath(roundedRect(rect.adjusted(w, w, -w, -w), r - w, curve));
    ring.setFillRule(Qt::OddEvenFill);
    return ring;
}

}  // namespace vx::ui
