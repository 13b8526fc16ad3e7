#pragma once

#include <memory>

namespace vx {

namespace ui {
class Button;
}

// A new borderless button showing only the catalogue image "Clear", clicked by Escape anywhere
// in its window. No target or action: the caller gives them. A bundle without the image
// stops the process. Its accessible name is the catalogue's "Close".
std::unique_ptr<ui::Button> makeCloseButton();

}  // namespace vx
