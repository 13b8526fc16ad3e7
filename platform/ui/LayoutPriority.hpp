#pragma once

namespace vx::ui {

// How strongly a layout wish holds, 1 to 1000; 1000 is required.
using LayoutPriority = float;

namespace LayoutPriorities {
inline constexpr LayoutPriority required = 1000;
inline constexpr LayoutPriority defaultHigh = 750;
inline constexpr LayoutPriority defaultLow = 250;
inline constexpr LayoutPriority fittingSizeCompression = 50;
}  // namespace LayoutPriorities

enum class Orientation { horizontal = 0, vertical = 1 };

}  // namespace vx::ui
