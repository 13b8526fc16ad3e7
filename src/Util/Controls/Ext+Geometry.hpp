#pragma once

#include <QRectF>

#include <cstddef>
#include <optional>

class QScreen;

namespace vx::ui {
class Screens;
}

namespace vx {

// Insets from a rectangle's four edges.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    static const EdgeInsets& zero();

    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// `rect` shrunk by `insets`; with y down the top inset moves the origin down.
// The corners and the centre are QRectF's own: topLeft() is (minX, minY) with y down.
QRectF inset(const QRectF& rect, const EdgeInsets& insets);

// Room kept free around a window placed on the screen: 32 on every side, plus the
// desktop's reserved top strip on the top when there is one.
EdgeInsets menuBarInsets(const ui::Screens& screens);
EdgeInsets menuBarInsets();

// The index of the first screen whose frame holds the pointer, or none. The left and top
// edges are inside, the right and bottom ones outside, so that two screens side by side
// never both hold a point.
std::optional<std::size_t> screenUnderMouse(const ui::Screens& screens);
// The same on Qt's screens.
QScreen* screenUnderMouse();

}  // namespace vx
