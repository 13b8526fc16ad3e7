// XML property lists, as people and other tools write settings files: what the reader accepts the binary
// writer writes ("accepted means writable"), and that reads back as the same value. The reader for either
// form reads a document that is not bplist00 exactly as the XML reader does.

#include "PlistRoundTrip.hpp"
#include "plist/PropertyListReader.hpp"
#include "plist/XmlReader.hpp"

VX_FUZZ_TARGET(plist_xml) {
    vx::plist::Value value;
    try {
        value = vx::plist::readXml(input);
    } catch (const vx::plist::ParseError&) {
        return;
    }
    vx::fuzz::writableAndReadsBack(value);
    const std::string_view binaryMagic = "bplist00";
    if (input.size() < binaryMagic.size() ||
        std::string_view(reinterpret_cast<const char*>(input.data()), binaryMagic.size()) != binaryMagic) {
        vx::fuzz::check(vx::plist::readPropertyList(input) == value, "the reader for either form reads XML otherwise");
    }
}
