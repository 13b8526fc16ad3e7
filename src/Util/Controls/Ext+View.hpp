#pragma once

namespace vx {

namespace declarative {
class View;
}  // namespace declarative
namespace ui {
class Screens;
}  // namespace ui

// The content limited to the screen under the pointer less its margins (32 on each side, the
// desktop's top strip besides), by the screen's full frame; unchanged when no screen is under
// the pointer. Decided each time it is called.
declarative::View limitedToScreenUnderMouse(const declarative::View& content, const ui::Screens& screens);
declarative::View limitedToScreenUnderMouse(const declarative::View& content);

}  // namespace vx
