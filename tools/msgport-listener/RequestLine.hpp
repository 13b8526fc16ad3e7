#pragma once

#include <string>
#include <string_view>

#include "PasteboardInteraction/PasteboardToAppRequest.hpp"

// The listener's output lines, apart from its main so that the fuzz harness checks what they say.
namespace vx::listener {

// `text` as a JSON string, quotes included. Expects UTF-8, which a parsed request's text always is.
std::string jsonString(std::string_view text);

// The line for one request that arrived at `received` (seconds since 1970): a JSON object that reads
// back as the request's fields exactly.
std::string requestLine(const PasteboardToAppRequest& request, double received);

}  // namespace vx::listener
