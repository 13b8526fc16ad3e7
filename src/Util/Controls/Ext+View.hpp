#pragma once

#include "declarative/View.hpp"

namespace vx {

namespace ui {
class Screens;
}  // namespace ui

// Fixed spacers.
struct Spacers {
    // One shared spacer of minimum length 0.
    static declarative::Spacer zero();
    // A spacer of the default minimum length framed to `height`; its width stays open.
    static declarative::View height(double height);
    // A spacer of the default minimum length framed to `width`; its height stays open.
    static declarative::View width(double width);
};

// The content on the background colour, clipped to circular corners of `cornerRadius`
// (antialiased), with an outline of `lineWidth` in the border colour over it along continuous
// corners of the same radius.
declarative::View roundedBorder(const declarative::View& content, declarative::Paint background, declarative::Paint border,
                                double cornerRadius, double lineWidth);
// The same without a background.
declarative::View roundedBorder(const declarative::View& content, declarative::Paint border, double cornerRadius,
                                double lineWidth);

// The colour filling all the room behind the content.
declarative::View fullBackground(const declarative::View& content, declarative::Paint colour);

declarative::View eraseToAnyView(const declarative::View& content);
// Fixed at its ideal height; the width follows the room.
declarative::View fixedVertical(const declarative::View& content);
// Fixed at its ideal width; the height follows the room.
declarative::View fixedHorizontal(const declarative::View& content);

// The content limited to the screen under the pointer less its margins (32 on each side, the
// desktop's top strip besides), by the screen's full frame; unchanged when no screen is under
// the pointer. Decided each time it is called.
declarative::View limitedToScreenUnderMouse(const declarative::View& content, const ui::Screens& screens);
declarative::View limitedToScreenUnderMouse(const declarative::View& content);

}  // namespace vx
