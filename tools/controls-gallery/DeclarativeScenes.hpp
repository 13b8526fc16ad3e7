#pragma once

#include <QImage>
#include <QSize>
#include <optional>
#include <string>
#include <vector>

#include "controls-gallery/ViewScenes.hpp"
#include "declarative/View.hpp"

namespace vx::gallery {

// The view in a hosting view of `size` that shows what lies under it where nothing is drawn,
// as drawn.
QImage hostedPicture(const declarative::View& view, QSize size);

// plain-list, plain-list-12, view-that-fits, view-that-fits-12, corner, rounded-border.
const std::vector<std::string>& declarativeSceneNames();
// The scene of that name, or none when there is no such scene.
std::optional<Picture> declarativeScene(const std::string& name);

}  // namespace vx::gallery
