/*
 * Declarative view helpers: spacers of a fixed length, rounded clipping with an outline, full-area
 * backgrounds, fixed-size shorthands and a size limit taken from the screen under the pointer.
 * Each helper returns a new view that wraps its content.
 */
#include "Util/Controls/Ext+View.hpp"

#include "Util/Controls/Ext+Geometry.hpp"
#include "ui/Screens.hpp"

namespace vx {

using namespace declarative;

Spacer Spacers::zero() {
    // Built once, then returned by copy on every call.
    static const Spacer zero(0);
    return zero;
}

View Spacers::height(double height) { return Spacer().frame(std::nullopt, height); }

View Spacers::width(double width) { return Spacer().frame(width, std::nullopt); }

namespace {

// The outline goes over the clip, so its continuous corners are drawn whole.
View bordered(const View& clipped, Paint border, double cornerRadius, double lineWidth) {
    return clipped.clipShape(RoundedRectangle{cornerRadius, ui::CornerCurve::circular})
        .overlay(stroke(RoundedRectangle{cornerRadius, ui::CornerCurve::continuous}, std::move(border), lineWidth));
}

}  // namespace

View roundedBorder(const View& content, Paint background, Paint border, double cornerRadius, double lineWidth) {
    // The background ignores the safe area, so it fills the whole room before the corners clip it.
    return bordered(content.background(Color(std::move(background)).ignoresSafeArea()), std::move(border), cornerRadius,
                    lineWidth);
}

View roundedBorder(const View& content, Paint border, double cornerRadius, double lineWidth) {
    return bordered(content, std::move(border), cornerRadius, lineWidth);
}

View fullBackground(const View& content, Paint colour) {
    // The colour is the first child, so it sits behind the centred content.
    return ZStack({Color(std::move(colour)).ignoresSafeArea(), content}, Alignment::center());
}

View eraseToAnyView(const View& content) { return AnyView(content); }

// Only the vertical axis is fixed: the arguments are horizontal, then vertical.
View fixedVertical(const View& content) { return content.fixedSize(false, true); }

View fixedHorizontal(const View& content) { return content.fixedSize(true, false); }

View limitedToScreenUnderMouse(const View& content, const ui::Screens& screens) {
    const auto index = screenUnderMouse(screens);
    // Both paths return the same conditional form; here the false branch carries the content
    // unchanged.
    if (!index) return conditional(false, View(), content);
    // The chosen screen's frame, less its menu-bar insets, gives the maximum width and height
    // below.
    const QRectF room = inset(screens.frames().at(*index), menuBarInsets(screens));
    return conditional(true, content.frame(FrameLimits{std::nullopt, std::nullopt, room.width()},
                                           FrameLimits{std::nullopt, std::nullopt, room.height()}),
                       content);
}

// Uses the live screen list, read at the moment of the call.
View limitedToScreenUnderMouse(const View& content) { return limitedToScreenUnderMouse(content, *ui::liveScreens()); }

}  // namespace vx
