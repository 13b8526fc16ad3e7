/*
 * Turns each chunk the print operator writes into one queued log record.
 */
#include "VortaLogging/LogOutputStream.hpp"

#include <string>

namespace vx {

void LogOutputStream::write(std::string_view text) const {
    // Skips empty writes and bare newlines, so a trailing newline makes no empty record.
    if (text.empty() || text == "\n") return;
    logger.enqueueLog(level, std::string(text), metadata, NoSource{}, SourceFile(__FILE__), StaticText("write(_:)"),
                      21);
}

}  // namespace vx
