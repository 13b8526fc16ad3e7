/*
 * Tints template icons with a fixed colour, an appearance colour or a colour asset. Each overload
 * turns its colour into an AppearanceColor and ends in the first one.
 */
#include "Util/Controls/Ext+Image.hpp"

#include "Assets/AppearanceColor.hpp"
#include "Assets/ColorAsset.hpp"
#include "Assets/TemplateImage.hpp"

namespace vx {

QIcon tinted(const QIcon& icon, std::shared_ptr<const AppearanceColor> color) {
    // An icon that is not a mask already carries its own colours, so it is returned untouched.
    if (!icon.isMask()) {
        return icon;
    }
    return inkedIcon(icon, std::move(color));
}

QIcon tinted(const QIcon& icon, const QColor& color) {
    // The same colour is given for both of the AppearanceColor's arguments.
    return tinted(icon, std::make_shared<const AppearanceColor>(color, color));
}

QIcon tinted(const QIcon& icon, const ColorAsset& asset) { return tinted(icon, asset.legacyColor()); }

}  // namespace vx
