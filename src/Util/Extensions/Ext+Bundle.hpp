#pragma once

#include <string>

#include "bundle/Bundle.hpp"

namespace vx {

// The bundle's "CFBundleName" when it is a text, else empty.
std::string name(const Bundle& bundle);

// "CFBundleDisplayName": the localised entry when it is a text, else the
// unlocalised one when it is a text, else empty.
std::string displayName(const Bundle& bundle);

}  // namespace vx
