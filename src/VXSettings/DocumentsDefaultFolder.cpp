/*
 * Writes a DocumentsDefaultFolder as a keyed container of its state and folder URL, and rebuilds
 * it from one.
 */
#include "VXSettings/DocumentsDefaultFolder.hpp"

#include "Util/Extensions/RawRepresentable+Coding.hpp"
#include "Util/Extensions/URL+Coding.hpp"

namespace vx::plist {

void Coding<vx::DocumentsDefaultFolder>::encode(const vx::DocumentsDefaultFolder& folder, Encoder& encoder) {
    KeyedEncodingContainer container = encoder.container();
    // The state goes in as its raw value, so decode can compare it with State.
    container.encode(folder.state(), "state");
    container.encode(folder.directoryURL(), "directoryURL");
}

vx::DocumentsDefaultFolder Coding<vx::DocumentsDefaultFolder>::decode(Decoder& decoder) {
    const KeyedDecodingContainer container = decoder.container();
    // Only askAlways skips the URL; any other state must have a "directoryURL" to decode.
    if (container.decode<vx::DocumentsDefaultFolder::State>("state") == vx::DocumentsDefaultFolder::State::askAlways) {
        return vx::DocumentsDefaultFolder::askAlways();
    }
    return vx::DocumentsDefaultFolder::directory(container.decode<URL>("directoryURL"));
}

}  // namespace vx::plist
