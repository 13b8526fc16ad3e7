#pragma once

#include <optional>
#include <string_view>

#include "plist/Value.hpp"

namespace vx::plist {

// Decodes base64 (the standard alphabet, "=" padding only to end the last group of four, nothing after it).
// `allowSpace`: space, tab and line breaks anywhere are skipped, as in a property list's <data>. None when
// the text is not base64 or stops inside a group.
std::optional<Data> decodeBase64(std::string_view text, bool allowSpace);

} // namespace vx::plist
