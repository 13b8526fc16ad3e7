// Binary property lists, as the settings files hold them: what the reader accepts the writer writes, and
// reading that back gives the same value and, written again, the same bytes.

#include "FuzzTarget.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "plist/CodingError.hpp"

VX_FUZZ_TARGET(plist_binary) {
    vx::plist::Value value;
    try {
        value = vx::plist::readBinary(input);
    } catch (const vx::plist::ParseError&) {
        return;
    }
    std::vector<std::uint8_t> written;
    try {
        written = vx::plist::writeBinary(value);
    } catch (const vx::plist::EncodingError& error) {
        vx::fuzz::broken(std::string("an accepted document is not writable: ") + error.what());
    }
    const vx::plist::Value back = vx::plist::readBinary(written);
    vx::fuzz::check(back == value, "the written document reads back as another value");
    vx::fuzz::check(vx::plist::writeBinary(back) == written, "writing the value read back gives other bytes");
}
