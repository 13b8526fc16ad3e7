#include "Assets/AppearanceColor.hpp"

#include "Assets/ColorAsset.hpp"
#include "Assets/ColorTable.hpp"

namespace vx {

QColor toQColor(Rgba rgba) { return QColor(rgba.red, rgba.green, rgba.blue, rgba.alpha); }

AppearanceColor::AppearanceColor(const Color& color) : light_(toQColor(color.light)), dark_(toQColor(color.dark)) {}

std::shared_ptr<const AppearanceColor> AppearanceColor::fromAsset(const ColorAsset& asset) {
    std::optional<Color> color = resourceColors().find(asset.name());
    return color ? std::make_shared<const AppearanceColor>(*color) : nullptr;
}

}  // namespace vx
