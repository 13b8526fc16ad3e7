#pragma once

#include <optional>
#include <string>
#include <utility>

#include "VortaLogging/LogOutputStream.hpp"
#include "combine/Print.hpp"

namespace vx {

// `publisher | logEvents("Upload", logger, LogLevel::debug)`: the events pass on unchanged,
// and each line the print operator writes for them becomes one record.
inline auto logEvents(std::string prefix, VortaLogger logger, LogLevel level,
                      std::optional<Metadata> metadata = std::nullopt) {
    return combine::print(std::move(prefix), LogOutputStream{std::move(logger), level, std::move(metadata)});
}

}  // namespace vx
