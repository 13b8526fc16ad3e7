// Binary property lists, as the settings files hold them: what the reader accepts the writer writes, and
// reading that back gives the same value and, written again, the same bytes.

#include "PlistRoundTrip.hpp"

VX_FUZZ_TARGET(plist_binary) {
    vx::plist::Value value;
    try {
        value = vx::plist::readBinary(input);
    } catch (const vx::plist::ParseError&) {
        return;
    }
    const std::vector<std::uint8_t> written = vx::fuzz::writableAndReadsBack(value);
    vx::fuzz::check(vx::plist::writeBinary(vx::plist::readBinary(written)) == written,
                    "writing the value read back gives other bytes");
}
