#pragma once

#include <string>

namespace vx {

// The application's version texts, read from the main bundle on every call.
struct AppVersion {
    AppVersion() = delete;

    // "CFBundleShortVersionString" when it is a text, else empty.
    static std::string shortVersion();
    // "CFBundleVersion" when it is a text, else empty.
    static std::string buildNumber();
    // "<shortVersion> (<buildNumber>)", e.g. "2.1 (4711)".
    static std::string fullVersion();
    // The hardware name from uname, or "N/A" when it is not valid UTF-8.
    static std::string machine();
};

}  // namespace vx
