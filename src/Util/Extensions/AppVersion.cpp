/*
 * Reads version texts from the main bundle's info dictionary, where an absent entry gives an empty
 * text, and reads the machine name from uname.
 */
#include "Util/Extensions/AppVersion.hpp"

#include <sys/utsname.h>
#include <unicode/ustring.h>

#include "bundle/Bundle.hpp"

namespace vx {

namespace {

std::string mainBundleText(const std::string& key) {
    return Bundle::main().textForInfoDictionaryKey(key).value_or("");
}

bool isValidUtf8(const char* text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // A preflight call with no buffer and a NUL-terminated input. Overflow is its normal outcome,
    // while malformed UTF-8 gives a different error.
    u_strFromUTF8(nullptr, 0, &length, text, -1, &status);
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(status);
}

}  // namespace

std::string AppVersion::shortVersion() { return mainBundleText("CFBundleShortVersionString"); }

std::string AppVersion::buildNumber() { return mainBundleText("CFBundleVersion"); }

std::string AppVersion::fullVersion() { return shortVersion() + " (" + buildNumber() + ")"; }

std::string AppVersion::machine() {
    utsname name{};
    // A failed uname also gives N/A.
    if (::uname(&name) != 0 || !isValidUtf8(name.machine)) {
        return "N/A";
    }
    return name.machine;
}

}  // namespace vx
