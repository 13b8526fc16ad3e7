#pragma once

#include <QPoint>
#include <string>

namespace vx::gallery {

// With the pointer put at `cursor`, a smart panel made with `once` whose top-left corner
// is `topLeft`: the facts "\"panel\": [x, y, w, h]", its frame once placed. Global
// coordinates on the platform's screens.
std::string smartPanelScene(QPoint cursor, QPoint topLeft);

// With the pointer put at `cursor`, the frame limitedToScreenUnderMouse makes around a
// 3000 x 3000 colour hosted 4000 x 4000: the facts "\"size\": [w, h]".
std::string limitedScene(QPoint cursor);

}  // namespace vx::gallery
