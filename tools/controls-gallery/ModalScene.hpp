#pragma once

#include <string>

namespace vx::ui {
class Application;
}

namespace vx::gallery {

// A borderless 400 × 300 parent at (100, 100) with a white view, and a 200 × 100 green
// controller presented over it through the live modal presenter; with `png` given, the
// parent's grab while the modal window is shown is saved there. The scene's JSON facts, from
// "boxTitle" on (no braces): while shown, then "afterClose" once the modal window has closed.
std::string modalScene(ui::Application& app, const std::string& png = {});

}  // namespace vx::gallery
