#pragma once

#include "Util/Controls/Ext+Geometry.hpp"

class QWidget;

namespace vx {

// Makes `view`'s left, top, right and bottom edges equal to `target`'s, each moved inward by
// its inset, and activates those constraints. Earlier constraints stay; the views'
// translation of their frames is not touched.
void pinEdges(QWidget* view, QWidget* target, const EdgeInsets& insets);
// Makes `view`'s horizontal and vertical centres equal to `target`'s, and activates that.
void center(QWidget* view, QWidget* target);

}  // namespace vx
