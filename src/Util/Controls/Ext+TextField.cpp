/*
 * Sets a text field's base writing direction from a locale.
 */
#include "Util/Controls/Ext+TextField.hpp"

#include "Util/Extensions/Ext+Locale.hpp"
#include "ui/FeatureLevel.hpp"
#include "ui/TextField.hpp"

namespace vx {

void setWritingDirection(ui::TextField& field, const Locale& locale) {
    // Only rightToLeft from writingDirection maps to right-to-left; every other answer gives
    // leftToRight.
    field.setBaseWritingDirection(writingDirection(locale, ui::featureLevel()) == WritingDirection::rightToLeft
                                      ? ui::WritingDirection::rightToLeft
                                      : ui::WritingDirection::leftToRight);
}

}  // namespace vx
