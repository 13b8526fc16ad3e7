#include "VortaLogging/Reducer+VortaLogger.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "VortaLogging/CategoryMetadata.hpp"
#include "logging/DisplayText.hpp"

namespace vx {

dispatch::DispatchQueue makeReducerLogQueue() {
    return dispatch::DispatchQueue("com.morvane.VortaCopyTranslator." + std::string(reducerCategoryWord) + ".logger",
                                   dispatch::QoS::unspecified);
}

std::string reducerChangeText(const reflection::AnyValue& action, const reflection::AnyValue& before,
                              const reflection::AnyValue& after) {
    std::string text = "received action:\n";
    text += logDump(action, 2);
    text += '\n';
    if (std::optional<std::string> changes = logDiff(before, after)) {
        text += *changes;
        text += '\n';
    } else {
        text += "  (No state changes)\n";
    }
    return text;
}

void logReducerChange(const VortaLogger& logger, const reflection::AnyValue& action,
                      const reflection::AnyValue& before, const reflection::AnyValue& after, bool print) {
    std::string text = reducerChangeText(action, before, after);
    logger.enqueueLog(LogLevel::debug, print ? text : std::move(text), LogMetadata::reducerLog(), NoSource{},
                      SourceFile(__FILE__), "reduce(into:action:)", 61);
    if (!print) return;
    // The dump keeps its lines; what the state holds from outside must not act on the terminal.
    text = logging::displayText(text, true);
    text += '\n';
    // One write, so that the text and its line break are never split by another writer.
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace vx
