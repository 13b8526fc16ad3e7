/*
 * Parses a bplist00 document from a byte span into a Value tree. read checks the header and the
 * 32-byte trailer, which gives the offset and reference widths, the object count, the top object
 * and where the offset table starts. parse then follows the top object's offset and recurses
 * through container references. Every offset and length is checked against the object area, the
 * bytes before the offset table, before it is read. Running totals of values and decoded bytes cap
 * how far shared references can expand.
 */
#include "plist/BinaryReader.hpp"

#include <bit>
#include <cstring>
#include <vector>

#include "unicode/Utf8.hpp"

namespace vx::plist {

namespace {

constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;

// Combines `width` bytes, most significant first, into an unsigned number; every call passes at
// most 8, so nothing shifts out. For 0x01 0x2C and width 2 it gives 300.
std::uint64_t readBigEndian(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

using unicode::appendUtf8;

// Holds one document's bytes and the state of one parse; each readBinary call builds a fresh
// Reader, so counters and cycle marks start at zero.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

    // The checks run in an order where each relies on the earlier ones: the trailer is read only
    // once the size allows it, and the object count is tested against the table only after both
    // widths are known to be 1 to 8.
    Value read() {
        if (size_ > maxDocumentSize) {
            fail("document larger than 64 MiB", maxDocumentSize);
        }
        if (size_ < headerSize || std::memcmp(data_, "bplist00", headerSize) != 0) {
            fail("no bplist00 header", 0);
        }
        // Header plus trailer plus at least one object byte and one offset entry.
        if (size_ < headerSize + trailerSize + 2) {
            fail("document too short for a trailer", size_);
        }
        const std::size_t trailer = size_ - trailerSize;
        // From the trailer's start: six unused bytes, the offset width, the reference width, then
        // the object count, the top object number and the table position, eight big-endian bytes
        // each.
        offsetWidth_ = data_[trailer + 6];
        referenceWidth_ = data_[trailer + 7];
        const std::uint64_t objectCount = readBigEndian(data_ + trailer + 8, 8);
        const std::uint64_t topObject = readBigEndian(data_ + trailer + 16, 8);
        const std::uint64_t tableOffset = readBigEndian(data_ + trailer + 24, 8);
        if (offsetWidth_ < 1 || offsetWidth_ > 8) {
            fail("trailer: offset size " + std::to_string(offsetWidth_) + " outside 1...8", trailer + 6);
        }
        if (referenceWidth_ < 1 || referenceWidth_ > 8) {
            fail("trailer: reference size " + std::to_string(referenceWidth_) + " outside 1...8", trailer + 7);
        }
        // The table must leave at least one byte of objects after the header and must start before
        // the trailer.
        if (tableOffset <= headerSize || tableOffset >= trailer) {
            fail("trailer: offset table offset " + std::to_string(tableOffset) + " outside the document", trailer + 24);
        }
        // Dividing the space instead of multiplying the count keeps a huge count from overflowing;
        // afterwards every object's table entry lies before the trailer.
        if (objectCount == 0 || objectCount > (trailer - tableOffset) / offsetWidth_) {
            fail("trailer: object count " + std::to_string(objectCount) + " does not fit the offset table",
                 trailer + 8);
        }
        if (topObject >= objectCount) {
            fail("trailer: top object " + std::to_string(topObject) + " outside the object count", trailer + 16);
        }
        // Every later bound is measured against this end of the object area.
        objectsEnd_ = static_cast<std::size_t>(tableOffset);
        objectCount_ = static_cast<std::size_t>(objectCount);
        visiting_.assign(objectCount_, false);
        return parse(static_cast<std::size_t>(topObject), 0);
    }

private:
    [[noreturn]] static void fail(const std::string& what, std::uint64_t offset) { throw ParseError(what, offset); }

    // The entry lies in the table because read bounded the object count. The offset must leave
    // room for a marker byte, so callers read data_[offset] without another check.
    std::size_t offsetOf(std::size_t object) const {
        const std::size_t entry = objectsEnd_ + object * offsetWidth_;
        const std::uint64_t offset = readBigEndian(data_ + entry, offsetWidth_);
        if (offset < headerSize || offset >= objectsEnd_) {
            fail("object " + std::to_string(object) + ": offset " + std::to_string(offset) +
                     " outside the object area",
                 entry);
        }
        return static_cast<std::size_t>(offset);
    }

    // Bytes [at, at + count) must lie in the object area.
    void need(std::size_t at, std::uint64_t count, const char* what) const {
        // A subtraction, so a 64-bit count cannot overflow; every caller passes an `at` no greater
        // than objectsEnd_.
        if (count > objectsEnd_ - at) {
            fail(std::string(what) + " of " + std::to_string(count) + " bytes runs past the object area", at);
        }
    }

    // The count of a data, string or container object; `at` moves past the marker and any length integer.
    std::uint64_t readCount(std::size_t& at) const {
        // A low nibble below 15 is the count itself, and 15 means an integer object with the count
        // follows. For 0x5F 0x11 0x01 0x2C, marker 0x11 means two bytes, giving 300, and `at` ends
        // four bytes on.
        const std::uint8_t low = data_[at] & 0x0F;
        ++at;
        if (low != 0x0F) {
            return low;
        }
        need(at, 1, "length marker");
        const std::uint8_t marker = data_[at];
        if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3) {
            fail("length is not a 1-, 2-, 4- or 8-byte integer", at);
        }
        const std::size_t width = std::size_t{1} << (marker & 0x0F);
        need(at + 1, width, "length");
        const std::uint64_t count = readBigEndian(data_ + at + 1, width);
        at += 1 + width;
        return count;
    }

    void countValue(std::size_t at) {
        // Counted at every reference, so an object that many references share counts once per
        // reference.
        if (++valueCount_ > maxValueCount) {
            fail("shared references expand past 1000000 values", at);
        }
    }

    void countBytes(std::uint64_t count, std::size_t at) {
        // Written as a subtraction so the sum cannot overflow; decodedBytes_ never exceeds
        // maxDecodedBytes.
        if (count > maxDecodedBytes - decodedBytes_) {
            fail("shared references expand past 256 MiB of strings and data", at);
        }
        decodedBytes_ += static_cast<std::size_t>(count);
    }

    std::size_t referenceAt(std::size_t at) const {
        // The reference bytes themselves were bounded by the container's count check before its
        // loop.
        const std::uint64_t reference = readBigEndian(data_ + at, referenceWidth_);
        if (reference >= objectCount_) {
            fail("reference " + std::to_string(reference) + " outside the object count", at);
        }
        return static_cast<std::size_t>(reference);
    }

    std::string readString(std::size_t at) {
        const std::uint8_t kind = data_[at] >> 4;
        std::size_t start = at;
        const std::uint64_t count = readCount(start);
        // Marker 0x5 is ASCII with the count in bytes; 0x6 is big-endian UTF-16 with the count in
        // code units.
        if (kind == 0x5) {
            need(start, count, "ASCII string");
            countBytes(count, at);
            const auto* chars = data_ + start;
            for (std::uint64_t i = 0; i < count; ++i) {
                if (chars[i] >= 0x80) {
                    fail("non-ASCII byte in an ASCII string", start + i);
                }
            }
            return std::string(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(count));
        }
        // Each unit is two bytes, compared by division to avoid overflow.
        if (count > (objectsEnd_ - start) / 2) {
            fail("UTF-16 string of " + std::to_string(count) + " units runs past the object area", start);
        }
        // Every unit decodes to at least one byte: refuse before decoding what cannot fit.
        if (count > maxDecodedBytes - decodedBytes_) {
            // The condition is exactly countBytes's failing case, so this call throws.
            countBytes(count, at);
        }
        std::string out;
        out.reserve(static_cast<std::size_t>(count) * 3 / 2);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t unitAt = start + 2 * i;
            const std::uint32_t unit = static_cast<std::uint32_t>(readBigEndian(data_ + unitAt, 2));
            // A high surrogate followed by a low one joins into one code point: 0xD83D 0xDE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
                const std::uint32_t next = static_cast<std::uint32_t>(readBigEndian(data_ + unitAt + 2, 2));
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                    ++i;
                    continue;
                }
            }
            // A high surrogate in the last unit or without a low partner, and any low surrogate
            // not consumed above, end here.
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                fail("unpaired surrogate in a UTF-16 string", unitAt);
            }
            appendUtf8(out, unit);
        }
        // Counts the UTF-8 actually produced, which can be up to three bytes for one unit.
        countBytes(out.size(), at);
        return out;
    }

    Value parse(std::size_t object, std::size_t depth) {
        // Every object counts toward maxValueCount here; dictionary keys bypass parse and count
        // themselves.
        const std::size_t at = offsetOf(object);
        countValue(at);
        const std::uint8_t marker = data_[at];
        const std::uint8_t low = marker & 0x0F;
        // The marker's high nibble selects the type and the low nibble its size or count. fail
        // never returns, so no case falls through.
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) {
                return Value(marker == 0x09);
            }
            fail(marker == 0x00 ? "null marker" : marker == 0x0F ? "fill marker" : "unknown marker", at);
        case 0x1: return parseInteger(at, low);
        case 0x2:
            // Low nibble 2 is a 4-byte float and 3 an 8-byte double, both as big-endian IEEE bits.
            if (low == 2) {
                need(at + 1, 4, "real");
                return Value(std::bit_cast<float>(static_cast<std::uint32_t>(readBigEndian(data_ + at + 1, 4))));
            }
            if (low == 3) {
                need(at + 1, 8, "real");
                return Value(std::bit_cast<double>(readBigEndian(data_ + at + 1, 8)));
            }
            fail("real of unsupported size", at);
        case 0x3:
            if (low != 3) {
                fail("date of unsupported size", at);
            }
            need(at + 1, 8, "date");
            return Value(Date{std::bit_cast<double>(readBigEndian(data_ + at + 1, 8))});
        case 0x4: {
            std::size_t start = at;
            const std::uint64_t count = readCount(start);
            need(start, count, "data");
            countBytes(count, at);
            return Value(Data(data_ + start, data_ + start + count));
        }
        case 0x5:
        case 0x6: return Value(readString(at));
        // UIDs and sets have no Value form and are refused.
        case 0x8: fail("UID marker", at);
        case 0xA: return parseArray(object, at, depth);
        case 0xC: fail("set marker", at);
        case 0xD: return parseDictionary(object, at, depth);
        default: fail("unknown marker", at);
        }
    }

    Value parseInteger(std::size_t at, std::uint8_t low) {
        // The low nibble is log2 of the width: 0 to 4 give 1, 2, 4, 8 or 16 bytes.
        if (low > 4) {
            fail("integer of unsupported size", at);
        }
        const std::size_t width = std::size_t{1} << low;
        need(at + 1, width, "integer");
        // Widths under eight are read as unsigned; eight bytes are two's complement.
        if (width < 8) {
            return Value(readBigEndian(data_ + at + 1, width));
        }
        if (width == 8) {
            return Value(static_cast<std::int64_t>(readBigEndian(data_ + at + 1, 8)));
        }
        // Sixteen bytes are accepted only when they fit 64 bits. A zero high word gives an
        // unsigned value up to 2^64 - 1. An all-ones high word with the low word's top bit set
        // gives a negative int64.
        const std::uint64_t high = readBigEndian(data_ + at + 1, 8);
        const std::uint64_t lowWord = readBigEndian(data_ + at + 9, 8);
        if (high == 0) {
            return Value(lowWord);
        }
        if (high == ~std::uint64_t{0} && (lowWord >> 63) != 0) {
            return Value(static_cast<std::int64_t>(lowWord));
        }
        fail("16-byte integer outside the 64-bit range", at);
    }

    // Marks a container while its contents are read, so that a reference back to it is a cycle.
    void enter(std::size_t object, std::size_t at, std::size_t depth) {
        if (depth >= maxNesting) {
            fail("containers nested deeper than 512", at);
        }
        // Only containers on the current path are marked, so a container shared by siblings parses
        // again each time, while one that reaches itself fails here.
        if (visiting_[object]) {
            fail("reference cycle through object " + std::to_string(object), at);
        }
        visiting_[object] = true;
    }

    Value parseArray(std::size_t object, std::size_t at, std::size_t depth) {
        std::size_t start = at;
        const std::uint64_t count = readCount(start);
        // Checked before enter and reserve, so a claimed count never reserves more than the area
        // could hold.
        if (count > (objectsEnd_ - start) / referenceWidth_) {
            fail("array of " + std::to_string(count) + " references runs past the object area", at);
        }
        enter(object, at, depth);
        Array array;
        array.reserve(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            array.push_back(parse(referenceAt(start + i * referenceWidth_), depth + 1));
        }
        visiting_[object] = false;
        return Value(std::move(array));
    }

    Value parseDictionary(std::size_t object, std::size_t at, std::size_t depth) {
        std::size_t start = at;
        const std::uint64_t count = readCount(start);
        // Keys and values take count references each, hence the extra halving.
        if (count > (objectsEnd_ - start) / referenceWidth_ / 2) {
            fail("dictionary of " + std::to_string(count) + " entries runs past the object area", at);
        }
        enter(object, at, depth);
        Dictionary dictionary;
        dictionary.reserve(static_cast<std::size_t>(count));
        // All key references come first, then all value references in the same order.
        const std::size_t valuesAt = start + static_cast<std::size_t>(count) * referenceWidth_;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t keyAt = offsetOf(referenceAt(start + i * referenceWidth_));
            const std::uint8_t keyKind = data_[keyAt] >> 4;
            // Only ASCII and UTF-16 strings may be keys; offsetOf already guarantees the marker
            // byte lies in the area.
            if (keyKind != 0x5 && keyKind != 0x6) {
                fail("dictionary key is not a string", keyAt);
            }
            // Keys skip parse, so each is counted here, once per reference like every other
            // object.
            countValue(keyAt);
            std::string key = readString(keyAt);
            // Of a repeated key the last value wins.
            dictionary.set(std::move(key), parse(referenceAt(valuesAt + i * referenceWidth_), depth + 1));
        }
        visiting_[object] = false;
        return Value(std::move(dictionary));
    }

    // Borrowed from the caller's span, which must outlive the Reader.
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t objectsEnd_ = 0;
    std::size_t objectCount_ = 0;
    std::size_t offsetWidth_ = 0;
    std::size_t referenceWidth_ = 0;
    std::size_t valueCount_ = 0;
    std::size_t decodedBytes_ = 0;
    // One mark per object, set only while that container's contents are read.
    std::vector<bool> visiting_;
};

} // namespace

// The message joins form, what and offset, as in "bplist00: no bplist00 header (at byte 0)".
ParseError::ParseError(const std::string& what, std::uint64_t offset, const std::string& form)
    : std::runtime_error(form + ": " + what + " (at byte " + std::to_string(offset) + ")"), offset_(offset) {}

// A Reader lives for one call, so no state carries from one document to the next.
Value readBinary(std::span<const std::uint8_t> bytes) { return Reader(bytes).read(); }

} // namespace vx::plist
