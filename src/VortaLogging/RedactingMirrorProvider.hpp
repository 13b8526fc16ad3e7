#pragma once

#include "Tavrel/PrettyDescriber.hpp"

namespace vx {

// Reflects values as the default provider does, except that a Redacted value's listed
// properties become the printer's redaction marker and its "redacting" property is left
// out. Nested values meet the same rule when the describer reflects them in turn.
struct RedactingMirrorProvider final : MirrorProvider {
    Mirror reflect(const AnyValue& value) const override;
};

}  // namespace vx
