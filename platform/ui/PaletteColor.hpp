#pragma once

#include <QColor>

class QPalette;

namespace vx::ui {

// A colour that depends on the appearance: resolved by the palette of the widget that paints
// it, at the moment it is painted. The colour catalogue's colours are of this kind.
class PaletteColor {
public:
    virtual ~PaletteColor() = default;
    virtual QColor resolve(const QPalette& palette) const = 0;
};

}  // namespace vx::ui
