#pragma once

#include <QColor>
#include <QIcon>

#include <memory>

namespace vx {

class AppearanceColor;
class ColorAsset;

// For a template image (a mask icon) a new icon of the same drawing filled with `color`:
// the colour where the image is opaque, transparent elsewhere, drawn afresh at every size
// and pixel ratio. Any other icon comes back as it is.
QIcon tinted(const QIcon& icon, const QColor& color);
// The same with a colour that follows the appearance: resolved whenever the icon is drawn, by the
// palette of the widget it is painted on, else by the application's palette.
QIcon tinted(const QIcon& icon, std::shared_ptr<const AppearanceColor> color);
// The same with the asset's legacy colour; a colour missing from the bundle stops the process.
QIcon tinted(const QIcon& icon, const ColorAsset& asset);

}  // namespace vx
