/*
 * Plugs textDumpDescription into dump and diff, so texts are described by customDumpDescription
 * rather than by their content.
 */
#include "VortaLogging/LogDump.hpp"

namespace vx {

std::optional<std::string> textDumpDescription(const reflection::AnyValue& value) {
    // Both narrow and wide strings are caught; any other type returns none and keeps the dumper's
    // own description.
    if (const auto* text = value.as<std::string>()) return customDumpDescription(*text);
    if (const auto* text = value.as<std::u16string>()) return customDumpDescription(*text);
    return std::nullopt;
}

std::string logDump(const reflection::AnyValue& value, int indent) {
    return dump::dump(value, indent, textDumpDescription);
}

std::optional<std::string> logDiff(const reflection::AnyValue& before, const reflection::AnyValue& after) {
    return dump::diff(before, after, textDumpDescription);
}

}  // namespace vx
