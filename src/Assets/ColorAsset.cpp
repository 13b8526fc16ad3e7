/*
 * Caches an asset's two colour forms under the asset's own mutex, loading each lazily on its first
 * read.
 */
#include "Assets/ColorAsset.hpp"

#include "Assets/AppearanceColor.hpp"
#include "Assets/FatalError.hpp"

namespace vx {

Color ColorAsset::color() const {
    std::lock_guard lock(mutex_);
    // An empty optional means not yet loaded; a loaded transparent colour stays cached.
    if (!color_) {
        color_ = Color(*this);
    }
    return *color_;
}

void ColorAsset::setColor(Color color) {
    std::lock_guard lock(mutex_);
    color_ = color;
}

std::shared_ptr<const AppearanceColor> ColorAsset::legacyColor() const {
    std::lock_guard lock(mutex_);
    if (!legacyColor_) {
        legacyColor_ = AppearanceColor::fromAsset(*this);
        if (!legacyColor_) {
            // fatalError never returns, so a null pointer is never cached or returned.
            assets::fatalError("Assets/Colors", "Unable to load color asset named " + name_ + ".");
        }
    }
    return legacyColor_;
}

void ColorAsset::setLegacyColor(std::shared_ptr<const AppearanceColor> color) {
    std::lock_guard lock(mutex_);
    legacyColor_ = std::move(color);
}

}  // namespace vx
