/*
 * Builds a Color from the bundle's colour table by asset name.
 */
#include "Assets/Color.hpp"

#include "Assets/ColorAsset.hpp"
#include "Assets/ColorTable.hpp"

namespace vx {

Color::Color(const ColorAsset& asset) : Color(resourceColors().find(asset.name()).value_or(Color())) {}

}  // namespace vx
