#pragma once

namespace vx {

// What a recorded shortcut does.
enum class VXShortcutType { none, open, quickTranslate };

}  // namespace vx
