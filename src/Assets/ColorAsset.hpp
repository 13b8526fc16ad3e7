#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Assets/Color.hpp"

namespace vx {

class AppearanceColor;
struct ColorCatalogue;

// A named colour of the resource bundle. Only the catalogue (Colors) makes them, one per name, so the two
// cached forms are shared by every user of a constant. Any thread may read or assign them.
class ColorAsset {
public:
    ColorAsset(const ColorAsset&) = delete;
    ColorAsset& operator=(const ColorAsset&) = delete;

    const std::string& name() const { return name_; }

    // Loaded at the first read and then held; transparent when the bundle lacks the name.
    Color color() const;
    // Replaces the held colour; later reads return it without asking the bundle.
    void setColor(Color color);

    // Loaded at the first read and then the identical object; the process stops when the bundle lacks
    // the name ("Unable to load color asset named <name>.").
    std::shared_ptr<const AppearanceColor> legacyColor() const;
    // Replaces the held colour; a null one empties the cache, so the next read loads again.
    void setLegacyColor(std::shared_ptr<const AppearanceColor> color);

private:
    friend struct ColorCatalogue;
    explicit ColorAsset(std::string name) : name_(std::move(name)) {}

    const std::string name_;
    // One lock per asset: first reads from several threads load and store one value, and no read sees a
    // half-written one.
    mutable std::mutex mutex_;
    mutable std::optional<Color> color_;
    mutable std::shared_ptr<const AppearanceColor> legacyColor_;
};

// The catalogue's way of making its constants.
struct ColorCatalogue {
    static ColorAsset make(std::string_view name) { return ColorAsset(std::string(name)); }
};

}  // namespace vx
