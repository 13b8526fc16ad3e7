#include "ui/RoundedRect.hpp"

#include <algorithm>

namespace vx::ui {

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

QPainterPath borderRing(const QRectF& rect, double radius, double width) {
    if (width <= 0 || rect.isEmpty()) return {};
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    const double w = std::min(width, std::min(rect.width(), rect.height()) / 2);
    QPainterPath ring = roundedRect(rect, r);
    ring.addPath(roundedRect(rect.adjusted(w, w, -w, -w), r - w));
    ring.setFillRule(Qt::OddEvenFill);
    return ring;
}

}  // namespace vx::ui
