#pragma once

#include <QColor>
#include <memory>

class QPalette;

namespace vx::ui {

// A colour that depends on the appearance: resolved by the palette of the widget that paints
// it, at the moment it is painted. The colour catalogue's colours are of this kind.
class PaletteColor {
public:
    virtual ~PaletteColor() = default;
    virtual QColor resolve(const QPalette& palette) const = 0;
};

// The same colour under every palette.
class FixedColor final : public PaletteColor {
public:
    explicit FixedColor(QColor color) : color_(color) {}
    QColor resolve(const QPalette&) const override { return color_; }

    static std::shared_ptr<const PaletteColor> make(QColor color) { return std::make_shared<const FixedColor>(color); }

private:
    QColor color_;
};

}  // namespace vx::ui
