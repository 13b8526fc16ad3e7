#pragma once

#include <memory>

#include <QColor>

#include "Assets/Color.hpp"

namespace vx {

class ColorAsset;

// A colour as the widget code uses it: immutable, shared, with its light and its dark QColor.
class AppearanceColor {
public:
    AppearanceColor(QColor light, QColor dark) : light_(light), dark_(dark) {}
    explicit AppearanceColor(const Color& color);

    // The asset's colour, loaded from the resource bundle on every call as a new object, without touching
    // the asset's caches; null when the bundle lacks the name. Never stops the process.
    static std::shared_ptr<const AppearanceColor> fromAsset(const ColorAsset& asset);

    const QColor& light() const { return light_; }
    const QColor& dark() const { return dark_; }

private:
    QColor light_;
    QColor dark_;
};

QColor toQColor(Rgba rgba);

}  // namespace vx
