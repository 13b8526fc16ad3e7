#pragma once

#include "VortaLogging/VortaLogger.hpp"
#include "dependencies/DependencyProperty.hpp"

namespace vx {

// The dependency key of `logger`.
struct VortaLoggerKey {
    using Value = VortaLogger;
    // Live and preview: one logger for the process, "com.morvane.VortaCopyTranslator", its
    // handler from the process-wide factory as registered at its first use.
    static Value liveValue();
    static Value previewValue();
    // Over noopLogger(): what tests log goes nowhere.
    static Value testValue();
};

inline constexpr deps::DependencyProperty<VortaLoggerKey> logger{};

}  // namespace vx
