/*
 * Builds shared AppearanceColor objects from the bundle's colour table or from two Colors, and
 * resolves them against a palette. A dynamic colour keeps its source Color and converts it to
 * QColor on each read.
 */
#include "Assets/AppearanceColor.hpp"

#include <QPalette>
#include <QWidget>

#include "Assets/Appearance.hpp"
#include "Assets/ColorAsset.hpp"
#include "Assets/ColorTable.hpp"

namespace vx {

QColor toQColor(Rgba rgba) { return QColor(rgba.red, rgba.green, rgba.blue, rgba.alpha); }

AppearanceColor::AppearanceColor(const Color& color) : light_(toQColor(color.light)), dark_(toQColor(color.dark)) {}

std::shared_ptr<const AppearanceColor> AppearanceColor::fromAsset(const ColorAsset& asset) {
    std::optional<Color> color = resourceColors().find(asset.name());
    // A fresh object on each call; null rather than a transparent colour when the name is missing.
    return color ? std::make_shared<const AppearanceColor>(*color) : nullptr;
}

std::shared_ptr<const AppearanceColor> AppearanceColor::dynamicColor(Color light, Color dark) {
    // The stored QColors stay invalid and unused, because `source_` is set right after and light()
    // and dark() read from it.
    auto color = std::make_shared<AppearanceColor>(QColor(), QColor());
    color->source_ = vx::dynamicColor(light, dark);
    return color;
}

QColor AppearanceColor::light() const { return source_ ? toQColor(source_->light) : light_; }

QColor AppearanceColor::dark() const { return source_ ? toQColor(source_->dark) : dark_; }

QColor AppearanceColor::resolve(const QPalette& palette) const { return isDark(palette) ? dark() : light(); }

QColor AppearanceColor::resolve(const QWidget& widget) const { return resolve(widget.palette()); }

}  // namespace vx
