#pragma once

#include <QPoint>
#include <string>

namespace vx::gallery {

// With the pointer put at `cursor`, a smart panel made with `once` whose top-left corner
// is `topLeft`: the facts "\"panel\": [x, y, w, h]", its frame once placed. Global
// coordinates on the platform's screens.
std::string smartPanelScene(QPoint cursor, QPoint topLeft);

}  // namespace vx::gallery
