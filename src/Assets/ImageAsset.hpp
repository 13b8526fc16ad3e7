#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QIcon;
class QSize;
class QLabel;

namespace vx {

// A named image of the resource bundle: Images/<name>.svg. A plain value known at build time; nothing is
// cached, every request looks the file up again. A name with a character outside [A-Za-z0-9] is never found.
// A drawing whose only paint is currentColor is a template (TemplateImage.hpp): its icon is a mask
// (isMask()) drawn in the text colour of the palette it is painted under, or in the colour it is tinted
// with; any other drawing is artwork and shows its own colours, its currentColor and dark inks following the
// palette (ArtworkImage.hpp).
struct ImageAsset {
    std::string_view name;

    // The image, read from the bundle on every call; the process stops when the file is missing or is not an
    // SVG drawing ("Unable to load image asset named <name>.").
    QIcon image() const;
    // The drawing's own size (an SVG icon has none of its fixed sizes); stops as image() does.
    QSize size() const;
    // An icon made from the image's path, new on every call; never stops (it draws nothing when the file is
    // missing).
    QIcon swiftUIImage() const;
    // A label showing image() at its natural size, sharp at the label's device pixel ratio; a template follows
    // the label's palette. `configure` runs once, after the image is set and before the return, and is not
    // kept.
    std::unique_ptr<QLabel> makeImageView(const std::function<void(QLabel&)>& configure) const;
};

// The asset's image from the resource bundle, or nothing when the file is missing or unreadable; never stops.
std::optional<QIcon> imageFromAsset(const ImageAsset& asset);

}  // namespace vx
