// Coded settings: a document decodes into a settings-like type of every built-in kind, or is refused with
// a DecodingError. What decodes encodes, and encoding what that decodes to gives the same bytes again.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FuzzTarget.hpp"
#include "plist/PropertyListDecoder.hpp"
#include "plist/PropertyListEncoder.hpp"

namespace {

using namespace vx::plist;

// A setting with payloads, coded as the settings' enumerations are.
struct Choice {
    // The order of these cases must match the name list in decode, because decode casts the
    // position of the name it reads straight back to a Case.
    enum class Case { off, level, path } which = Case::off;
    std::int16_t level = 0;
    std::string path;
    std::optional<std::int32_t> depth;
};

// Has one optional field for each built-in kind the coder handles: bool, signed and unsigned
// integers of several widths, double, float, text, data, a time point, and nested arrays, sets,
// maps and a case type. One decoded document therefore reaches each of them.
struct Sample {
    std::optional<bool> flag;
    std::optional<std::int8_t> small;
    std::optional<std::uint16_t> keyCode;
    std::optional<std::int64_t> big;
    std::optional<std::uint64_t> huge;
    std::optional<double> ratio;
    std::optional<float> scale;
    std::optional<std::string> name;
    std::optional<vx::Data> blob;
    std::optional<std::chrono::system_clock::time_point> when;
    std::optional<std::vector<std::optional<std::int32_t>>> list;
    std::optional<std::set<std::string>> members;
    std::optional<std::map<std::string, std::vector<Choice>>> table;
    std::optional<Choice> choice;
};

}  // namespace

template <>
struct vx::plist::Coding<Choice> {
    static std::string typeName() { return "Choice"; }
    // The payload values are written in argument order, and decode reads them back by that
    // position: level is payload 0, path is payload 0 and depth is payload 1.
    static void encode(const Choice& choice, Encoder& encoder) {
        switch (choice.which) {
        case Choice::Case::off: encoder.encodeCase("off"); break;
        case Choice::Case::level: encoder.encodeCase("level", choice.level); break;
        case Choice::Case::path: encoder.encodeCase("path", choice.path, choice.depth); break;
        }
    }
    static Choice decode(Decoder& decoder) {
        // decoded.index is the position in this list, so "path" gives 2 and the cast below gives
        // Case::path.
        const DecodedCase decoded = decoder.decodeCase<Choice>({"off", "level", "path"});
        Choice choice;
        choice.which = static_cast<Choice::Case>(decoded.index);
        // The off case has no payload, so nothing more is read for it and level, path and depth
        // keep their defaults.
        if (choice.which == Choice::Case::level) {
            choice.level = decoded.payload.decode<std::int16_t>(payloadKey(0));
        } else if (choice.which == Choice::Case::path) {
            choice.path = decoded.payload.decode<std::string>(payloadKey(0));
            choice.depth = decoded.payload.decode<std::optional<std::int32_t>>(payloadKey(1));
        }
        return choice;
    }
};

template <>
struct vx::plist::Coding<Sample> {
    static std::string typeName() { return "Sample"; }
    static void encode(const Sample& s, Encoder& encoder) {
        // The keys written here must be the same as the keys decode reads. If one is spelled
        // differently, that field is dropped on the way back and the byte comparison in the
        // harness fails.
        auto c = encoder.container();
        c.encode(s.flag, "flag");
        c.encode(s.small, "small");
        c.encode(s.keyCode, "keyCode");
        c.encode(s.big, "big");
        c.encode(s.huge, "huge");
        c.encode(s.ratio, "ratio");
        c.encode(s.scale, "scale");
        c.encode(s.name, "name");
        c.encode(s.blob, "blob");
        c.encode(s.when, "when");
        c.encode(s.list, "list");
        c.encode(s.members, "members");
        c.encode(s.table, "table");
        c.encode(s.choice, "choice");
    }
    static Sample decode(Decoder& decoder) {
        auto c = decoder.container();
        Sample s;
        s.flag = c.decode<std::optional<bool>>("flag");
        s.small = c.decode<std::optional<std::int8_t>>("small");
        s.keyCode = c.decode<std::optional<std::uint16_t>>("keyCode");
        s.big = c.decode<std::optional<std::int64_t>>("big");
        s.huge = c.decode<std::optional<std::uint64_t>>("huge");
        s.ratio = c.decode<std::optional<double>>("ratio");
        s.scale = c.decode<std::optional<float>>("scale");
        s.name = c.decode<std::optional<std::string>>("name");
        s.blob = c.decode<std::optional<vx::Data>>("blob");
        s.when = c.decode<std::optional<std::chrono::system_clock::time_point>>("when");
        s.list = c.decode<std::optional<std::vector<std::optional<std::int32_t>>>>("list");
        s.members = c.decode<std::optional<std::set<std::string>>>("members");
        s.table = c.decode<std::optional<std::map<std::string, std::vector<Choice>>>>("table");
        s.choice = c.decode<std::optional<Choice>>("choice");
        return s;
    }
};

// The input is decoded, encoded, decoded again and encoded again, and the two encodings must be
// the same bytes.
VX_FUZZ_TARGET(plist_coder) {
    const PropertyListDecoder decoder;
    const PropertyListEncoder encoder;
    Sample sample;
    try {
        // A DecodingError only means the input is not a Sample, so it ends the run quietly.
        sample = decoder.decode<Sample>(input);
    } catch (const DecodingError&) {
        return;
    }
    std::vector<std::uint8_t> written;
    try {
        // Anything the decoder accepted must encode. An EncodingError here is reported as a broken
        // property, not skipped.
        written = encoder.encode(sample);
    } catch (const EncodingError& error) {
        vx::fuzz::broken(std::string("a decoded value is not encodable: ") + error.what());
    }
    // This call has no try. The encoder's own output must decode, and an exception thrown here
    // leaves the harness.
    const Sample back = decoder.decode<Sample>(written);
    // The bytes are compared, not the values. A field lost or changed by either direction
    // therefore shows up as different bytes.
    vx::fuzz::check(encoder.encode(back) == written, "the encoded value decodes to one that encodes otherwise");
}
