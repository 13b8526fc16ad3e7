#pragma once

#include <memory>
#include <optional>

#include <QColor>

#include "Assets/Color.hpp"
#include "ui/PaletteColor.hpp"

class QPalette;
class QWidget;

namespace vx {

class ColorAsset;

// A colour as the widget code uses it: immutable, shared, with a light and a dark QColor. Views
// and layers take it as the palette colour it is.
class AppearanceColor final : public ui::PaletteColor {
public:
    AppearanceColor(QColor light, QColor dark) : light_(light), dark_(dark) {}
    explicit AppearanceColor(const Color& color);

    // The asset's colour, loaded from the resource bundle on every call as a new object, without touching
    // the asset's caches; null when the bundle lacks the name. Never stops the process.
    static std::shared_ptr<const AppearanceColor> fromAsset(const ColorAsset& asset);
    // A colour of `light`'s light value and `dark`'s dark value that converts them on every resolution and
    // caches nothing.
    static std::shared_ptr<const AppearanceColor> dynamicColor(Color light, Color dark);

    QColor light() const;
    QColor dark() const;
    // The dark or the light colour by isDark, decided anew on every call.
    QColor resolve(const QPalette& palette) const override;
    QColor resolve(const QWidget& widget) const;

private:
    QColor light_;
    QColor dark_;
    // Set for a dynamic colour: converted on every read.
    std::optional<Color> source_;
};

QColor toQColor(Rgba rgba);

}  // namespace vx
