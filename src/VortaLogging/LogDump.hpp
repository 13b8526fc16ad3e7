#pragma once

#include <optional>
#include <string>

// The core library's dump descriptions: texts are dumped by their length, never their content.
// The logging library dumps only through this header, so they always apply.
#include "Util/Extensions/RedactedText.hpp"
#include "dump/Dump.hpp"
#include "reflection/AnyValue.hpp"

namespace vx {

// A text's dump description ("[REDACTED]: String of length N"); none for other values.
std::optional<std::string> textDumpDescription(const reflection::AnyValue& value);

// The dumper's text of a value, every line indented by `indent`.
std::string logDump(const reflection::AnyValue& value, int indent);

// What changed from `before` to `after`; none when nothing did.
std::optional<std::string> logDiff(const reflection::AnyValue& before, const reflection::AnyValue& after);

}  // namespace vx
