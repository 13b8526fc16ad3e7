#pragma once

#include <optional>
#include <string_view>

#include "VortaLogging/VortaLogger.hpp"

namespace vx {

// A text output stream into a logger: every piece written becomes one record at `level`
// with `metadata`, except the empty text and a lone "\n". Records name this stream's
// source file, function "write(_:)" and line 21, whoever wrote the text.
struct LogOutputStream {
    VortaLogger logger;
    LogLevel level;
    std::optional<Metadata> metadata;

    void write(std::string_view text) const;
};

}  // namespace vx
