#pragma once

#include <stdexcept>
#include <string>

namespace vx::msgport {

// Why a port could not be created (or a name could not be mapped to a socket file).
class PortError : public std::runtime_error {
public:
    enum class Reason {
        invalidName,          // the empty name, which has no file of its own
        unsafeDirectory,      // a directory of the wrong owner, type or mode
        directoryUnavailable, // the port directory is missing (look-up) or cannot be made
        nameInUse,            // another live server holds the name
        systemError,          // a socket call failed
    };

    PortError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}

    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

} // namespace vx::msgport
