#pragma once

#include <string>
#include <vector>

#include "pasteboard/Pasteboard.hpp"

namespace vx {

// Puts `text` on the pasteboard in one call: clears it, declares the plain-text type and then
// `furtherTypes` in their order, and writes the text. The further types carry no data.
void writeString(pasteboard::Pasteboard& pasteboard, const std::string& text,
                 const std::vector<pasteboard::Type>& furtherTypes = {});

}  // namespace vx
