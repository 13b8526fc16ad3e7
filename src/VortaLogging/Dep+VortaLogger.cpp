/*
 * Supplies the logger dependency. Live and preview return copies of one logger made on first use
 * and never deleted, while tests get one over noopLogger().
 */
#include "VortaLogging/Dep+VortaLogger.hpp"

namespace vx {

namespace {

const VortaLogger& applicationLogger() {
    static const VortaLogger* const made = new VortaLogger("com.morvane.VortaCopyTranslator");
    return *made;
}

}  // namespace

VortaLogger VortaLoggerKey::liveValue() { return applicationLogger(); }

VortaLogger VortaLoggerKey::previewValue() { return applicationLogger(); }

VortaLogger VortaLoggerKey::testValue() { return VortaLogger(noopLogger()); }

}  // namespace vx
