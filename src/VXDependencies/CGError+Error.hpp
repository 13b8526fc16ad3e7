#pragma once

#include <optional>

#include "Util/Extensions/ErasedError.hpp"
#include "events/CGError.hpp"

namespace vx {

// The CGError an erased error stands for: any error of CGError's domain whose code fits, named or not.
std::optional<CGError> cgError(const ErasedError& error);

}  // namespace vx
