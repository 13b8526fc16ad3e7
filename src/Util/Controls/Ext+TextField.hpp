#pragma once

namespace vx {

class Locale;

namespace ui {
class TextField;
}

// Sets the field's base writing direction to the direction of the locale's language (see
// writingDirection), at the feature level in force.
void setWritingDirection(ui::TextField& field, const Locale& locale);

}  // namespace vx
