/*
 * Computes rectangle insets, the margins kept free around a window on a screen, and which screen
 * holds the pointer. The two screenUnderMouse functions work on the same index: the Screens
 * service finds it, and the Qt form maps it onto QGuiApplication::screens().
 */
#include "Util/Controls/Ext+Geometry.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "ui/Screens.hpp"

namespace vx {

namespace {

// The margin kept free on every side, in the same units as the screen frames.
constexpr double windowMargin = 32;

// Half-open in both axes: QRectF::contains would take the right and bottom edges too.
bool holds(const QRectF& frame, const QPointF& point) {
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top() &&
           point.y() < frame.bottom();
}

}  // namespace

const EdgeInsets& EdgeInsets::zero() {
    static const EdgeInsets value{};
    return value;
}

// There is no clamping. Example: (0, 0, 100, 50) with top 10, left 5 and right 5 gives (5, 10, 90,
// 40); insets wider than the rect give a negative width.
QRectF inset(const QRectF& rect, const EdgeInsets& insets) {
    return {rect.x() + insets.left, rect.y() + insets.top, rect.width() - (insets.left + insets.right),
            rect.height() - (insets.top + insets.bottom)};
}

EdgeInsets menuBarInsets(const ui::Screens& screens) {
    // A top strip of 24 gives a top inset of 56; with no strip it stays 32.
    const double top = windowMargin + screens.menuBarHeight().value_or(0);
    return {top, windowMargin, windowMargin, windowMargin};
}

EdgeInsets menuBarInsets() { return menuBarInsets(*ui::liveScreens()); }

std::optional<std::size_t> screenUnderMouse(const ui::Screens& screens) {
    const QPointF pointer = screens.pointer();
    const auto frames = screens.frames();
    // Screens are checked in the service's order, and the first holder wins.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (holds(frames[i], pointer)) {
            return i;
        }
    }
    return std::nullopt;
}

QScreen* screenUnderMouse() {
    // The live service lists QGuiApplication::screens() in order, so the index maps back.
    const auto index = screenUnderMouse(*ui::liveScreens());
    const auto screens = QGuiApplication::screens();
    // An index that Qt's list no longer covers gives no screen, not an out-of-range read.
    if (!index || *index >= static_cast<std::size_t>(screens.size())) {
        return nullptr;
    }
    return screens[static_cast<qsizetype>(*index)];
}

}  // namespace vx
