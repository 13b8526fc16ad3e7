/*
 * Encodes a Value or Dictionary tree as a bplist00 document in two passes. flatten walks the tree
 * depth first, numbering each container before its contents and a dictionary's keys before its
 * values. intern merges equal scalars through an open-addressed hash table, and add sums each
 * object's size without its references. write then knows every count, so it picks the reference
 * and offset widths, sizes the output exactly and fills in objects, offset table and trailer. The
 * reader's value, byte, depth and size limits are checked on the way.
 */
#include "plist/BinaryWriter.hpp"

#include "unicode/Utf8.hpp"

#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

#include "plist/BinaryReader.hpp"
#include "plist/CodingError.hpp"

namespace vx::plist {

namespace {

// Signed and unsigned integers, and ASCII and UTF-16 strings, are separate kinds because each is
// written differently.
enum class Type : std::uint8_t { boolean, signedInteger, unsignedInteger, real, date, data, asciiString, string, array, dictionary };

// One entry of the object list. `bytes` points into the value being written, which the caller
// keeps alive for the whole write.
struct Object {
    Type type;
    std::uint64_t bits = 0;        // boolean, integers, real and date; the UTF-16 length of a non-ASCII string
    const char* bytes = nullptr;   // data and strings (UTF-8)
    std::size_t length = 0;        // bytes, or the element count of a container
    std::size_t references = 0;    // where a container's references start in the reference list
    std::size_t hash = 0;
};

// Spreads the bits of a scalar so that nearby values land in distant slots.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Walks UTF-8, checking it, and calls `unit` with each UTF-16 code unit. False for invalid UTF-8.
template <class Unit>
bool forEachUtf16Unit(const unsigned char* s, std::size_t n, Unit&& unit) {
    // Code points from U+10000 up become a surrogate pair: U+1F600 gives 0xD83D, then 0xDE00.
    for (std::size_t i = 0; i < n;) {
        const auto sequence = unicode::decodeUtf8(s + i, n - i);
        if (sequence.kind != unicode::Utf8Sequence::Kind::valid) {
            return false;
        }
        const std::uint32_t code = sequence.code;
        const std::size_t length = sequence.length;
        if (code >= 0x10000) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
        i += length;
    }
    return true;
}

// The fewest of 1, 2, 4 or 8 bytes that hold count: 255 needs 1 and 256 needs 2.
std::size_t widthFor(std::uint64_t count) {
    return count < (1ull << 8) ? 1 : count < (1ull << 16) ? 2 : count < (1ull << 32) ? 4 : 8;
}

// A count below 15 fits in the marker's low nibble; otherwise a marker, an integer marker and the
// integer follow, so 300 takes 1 + 1 + 2 = 4 bytes.
std::size_t sizeHeaderLength(std::uint64_t count) { return count < 15 ? 1 : 1 + 1 + widthFor(count); }

class Writer {
public:
    template <class Top>
    std::vector<std::uint8_t> write(const Top& top) {
        // flatten(Dictionary) does not count the container itself, so a dictionary at the top is
        // counted here.
        if constexpr (std::is_same_v<Top, Dictionary>) {
            count(); // a Value counts itself as it is flattened
        }
        flatten(top, 0);
        // References are object numbers, so their width follows the object count.
        const std::size_t referenceWidth = widthFor(objects_.size());
        // The offset table follows the header, the objects and all references. Every object offset
        // lies below it, so its width is enough for any offset.
        const std::size_t tableOffset = 8 + payloadSize_ + references_.size() * referenceWidth;
        const std::size_t offsetWidth = widthFor(tableOffset);
        const std::size_t total = tableOffset + objects_.size() * offsetWidth + 32;
        if (total > maxDocumentSize) {
            throw EncodingError("Value", {}, "Property list larger than 64 MiB");
        }
        // Sized once and exactly. The puts below advance at_ with no bounds checks, so objectSize
        // must match writeObject byte for byte.
        out_.resize(total);
        at_ = out_.data();
        put("bplist00", 8);
        std::vector<std::size_t> offsets(objects_.size());
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            offsets[i] = static_cast<std::size_t>(at_ - out_.data());
            writeObject(objects_[i], referenceWidth);
        }
        for (const std::size_t offset : offsets) {
            putBigEndian(offset, offsetWidth);
        }
        std::memset(at_, 0, 6); // five unused bytes and sort version 0
        at_ += 6;
        putBigEndian(offsetWidth, 1);
        putBigEndian(referenceWidth, 1);
        putBigEndian(objects_.size(), 8);
        putBigEndian(0, 8); // the top object is always the first
        putBigEndian(tableOffset, 8);
        return std::move(out_);
    }

private:
    // Called once per Value and once per dictionary key, as the reader counts each object it
    // reaches, keys included.
    void count() {
        if (++valueCount_ > maxValueCount) {
            throw EncodingError("Value", {}, "Property list holds more than 1000000 values");
        }
    }

    // The reader's bound on decoded strings and data, counted the same way: each occurrence in full.
    void countBytes(std::size_t size) {
        if (size > maxDecodedBytes - decodedBytes_) {
            throw EncodingError("Value", {}, "Property list holds more than 256 MiB of strings and data");
        }
        decodedBytes_ += size;
    }

    std::size_t flatten(const Value& value, std::size_t depth) {
        count();
        if (const Array* array = value.ifArray()) {
            checkDepth(depth);
            // The container is listed and its block of references reserved before any element, so
            // its elements' objects and blocks come after it.
            const std::size_t self = add(Object{.type = Type::array, .length = array->size(), .references = references_.size()});
            const std::size_t start = references_.size();
            // The block is filled by index, not through a pointer, since nested flattening grows
            // references_ and may move its storage.
            references_.resize(start + array->size());
            for (std::size_t i = 0; i < array->size(); ++i) {
                try {
                    references_[start + i] = flatten((*array)[i], depth + 1);
                } catch (const EncodingError& error) {
                    // Rethrows the error under this element's index, so the error carries where in
                    // the tree the value failed.
                    throw error.under(CodingKey::index(static_cast<int>(i)));
                }
            }
            return self;
        }
        if (const Dictionary* dictionary = value.ifDictionary()) {
            return flatten(*dictionary, depth);
        }
        // Strings and data count at every occurrence, even when intern merges them, matching the
        // reader's per-reference count.
        if (const std::string* text = value.ifString()) {
            countBytes(text->size());
        } else if (const Data* data = value.ifData()) {
            countBytes(data->size());
        }
        return intern(scalarObject(value));
    }

    std::size_t flatten(const Dictionary& dictionary, std::size_t depth) {
        checkDepth(depth);
        const std::size_t n = dictionary.size();
        const std::size_t self = add(Object{.type = Type::dictionary, .length = n, .references = references_.size()});
        const std::size_t start = references_.size();
        references_.resize(start + 2 * n);
        std::size_t i = 0;
        // One running index puts the keys in the block's first half and the values in its second,
        // both in the dictionary's iteration order.
        for (const auto& [key, ignored] : dictionary) {
            count();
            countBytes(key.size());
            // Keys are interned like string values, so a key equal to a string elsewhere shares
            // its object.
            references_[start + i++] = intern(stringObject(key));
        }
        for (const auto& [key, element] : dictionary) {
            try {
                references_[start + i++] = flatten(element, depth + 1);
            } catch (const EncodingError& error) {
                throw error.under(CodingKey{key, std::nullopt});
            }
        }
        return self;
    }

    void checkDepth(std::size_t depth) const {
        // The same bound the reader applies when it enters a container.
        if (depth >= maxNesting) {
            throw EncodingError("Value", {}, "Containers nested deeper than 512");
        }
    }

    static Object stringObject(const std::string& text) {
        // Any byte from 0x80 up makes it a UTF-16 string; otherwise its bytes are written as they
        // are.
        Object object{.type = Type::asciiString, .bytes = text.data(), .length = text.size()};
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (bytes[i] >= 0x80) {
                object.type = Type::string;
                break;
            }
        }
        object.hash = std::hash<std::string_view>{}(text) ^ static_cast<std::size_t>(object.type);
        return object;
    }

    static Object scalarObject(const Value& value) {
        Object object{.type = Type::boolean};
        if (const bool* flag = value.ifBool()) {
            object.bits = *flag ? 1 : 0;
        } else if (const std::int64_t* number = value.ifSigned()) {
            object.type = Type::signedInteger;
            object.bits = static_cast<std::uint64_t>(*number);
        } else if (const std::uint64_t* large = value.ifUnsigned()) {
            object.type = Type::unsignedInteger;
            object.bits = *large;
        } else if (const double* real = value.ifReal()) {
            object.type = Type::real;
            // Reals are kept by their bits, so 0.0 and -0.0 stay separate objects.
            object.bits = std::bit_cast<std::uint64_t>(*real);
        } else if (const Date* date = value.ifDate()) {
            object.type = Type::date;
            object.bits = std::bit_cast<std::uint64_t>(date->secondsSinceReferenceDate);
        } else if (const Data* data = value.ifData()) {
            object.type = Type::data;
            object.bytes = reinterpret_cast<const char*>(data->data());
            object.length = data->size();
            object.hash = std::hash<std::string_view>{}(std::string_view(object.bytes, object.length)) ^ 0x55;
            return object;
        } else {
            return stringObject(*value.ifString());
        }
        // The type in the top byte gives true and the integer 1 different inputs to mix.
        object.hash = static_cast<std::size_t>(mix(object.bits ^ (static_cast<std::uint64_t>(object.type) << 56)));
        return object;
    }

    static bool same(const Object& a, const Object& b) {
        if (a.type != b.type || a.hash != b.hash) {
            return false;
        }
        // Objects with bytes compare by length and content; memcmp is skipped at length zero,
        // where the pointer may be null.
        if (a.bytes != nullptr || a.type == Type::data || a.type == Type::asciiString || a.type == Type::string) {
            return a.length == b.length && (a.length == 0 || std::memcmp(a.bytes, b.bytes, a.length) == 0);
        }
        return a.bits == b.bits;
    }

    // The number of an equal scalar already listed, else lists this one.
    std::size_t intern(Object object) {
        // Keeps the table at most half full, so probing always reaches an empty slot.
        if ((seen_ + 1) * 2 > slots_.size()) {
            grow();
        }
        const std::size_t mask = slots_.size() - 1;
        // Linear probing over a power-of-two table; a slot holds an object number plus one, so
        // zero marks it empty.
        std::size_t slot = object.hash & mask;
        while (slots_[slot] != 0) {
            const std::size_t index = slots_[slot] - 1;
            if (same(objects_[index], object)) {
                return index;
            }
            slot = (slot + 1) & mask;
        }
        // A new non-ASCII string is checked and measured in UTF-16 units only here, once per
        // distinct text. Its unit count in bits feeds objectSize and putSize.
        if (object.type == Type::string) {
            std::uint64_t units = 0;
            if (!forEachUtf16Unit(reinterpret_cast<const unsigned char*>(object.bytes), object.length,
                                  [&](std::uint32_t) { ++units; })) {
                throw EncodingError("String", {}, "String is not valid UTF-8");
            }
            object.bits = units;
        }
        const std::size_t index = add(object);
        slots_[slot] = static_cast<std::uint32_t>(index + 1);
        ++seen_;
        return index;
    }

    void grow() {
        // Containers are never interned, so only scalars are placed again in the doubled table.
        slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            if (objects_[i].type == Type::array || objects_[i].type == Type::dictionary) {
                continue;
            }
            std::size_t slot = objects_[i].hash & mask;
            while (slots_[slot] != 0) {
                slot = (slot + 1) & mask;
            }
            slots_[slot] = static_cast<std::uint32_t>(i + 1);
        }
    }

    std::size_t add(const Object& object) {
        // The running total lets write place the offset table without a trial pass.
        payloadSize_ += objectSize(object);
        objects_.push_back(object);
        return objects_.size() - 1;
    }

    // Bytes of an object without its references, whose width is known only at the end.
    static std::size_t objectSize(const Object& object) {
        // References are added in write. Signed 300 takes 1 + 2 = 3 bytes, any negative 9, and any
        // unsigned 17: a marker and sixteen bytes.
        switch (object.type) {
        case Type::boolean: return 1;
        case Type::signedInteger: {
            const auto number = static_cast<std::int64_t>(object.bits);
            return number < 0 ? 9 : 1 + widthFor(static_cast<std::uint64_t>(number));
        }
        case Type::unsignedInteger: return 17;
        case Type::real:
        case Type::date: return 9;
        case Type::data:
        case Type::asciiString: return sizeHeaderLength(object.length) + object.length;
        case Type::string: return sizeHeaderLength(object.bits) + 2 * object.bits;
        case Type::array:
        case Type::dictionary: return sizeHeaderLength(object.length);
        }
        return 0;
    }

    void put(const void* bytes, std::size_t n) {
        if (n != 0) { // empty data may have no buffer at all
            std::memcpy(at_, bytes, n);
            at_ += n;
        }
    }

    void putBigEndian(std::uint64_t value, std::size_t width) {
        // Most significant byte first, as readBigEndian expects.
        for (std::size_t i = width; i-- > 0;) {
            *at_++ = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    // For count 20 and token 0xA0 this writes 0xAF, 0x10, 0x14: the integer marker holds log2 of
    // the width.
    void putSize(std::uint8_t token, std::uint64_t count) {
        if (count < 15) {
            *at_++ = static_cast<std::uint8_t>(token | count);
            return;
        }
        *at_++ = static_cast<std::uint8_t>(token | 0x0F);
        const std::size_t width = widthFor(count);
        *at_++ = static_cast<std::uint8_t>(0x10 | std::countr_zero(width));
        putBigEndian(count, width);
    }

    void putReferences(std::size_t start, std::size_t count, std::size_t width) {
        for (std::size_t i = 0; i < count; ++i) {
            putBigEndian(references_[start + i], width);
        }
    }

    void writeObject(const Object& object, std::size_t referenceWidth) {
        switch (object.type) {
        case Type::boolean: *at_++ = object.bits != 0 ? 0x09 : 0x08; return;
        case Type::signedInteger: {
            const auto number = static_cast<std::int64_t>(object.bits);
            // A non-negative number takes the smallest width, which the reader returns as
            // unsigned. A negative one always takes 8 bytes, so the reader sees two's complement.
            const std::size_t width = number < 0 ? 8 : widthFor(object.bits);
            *at_++ = static_cast<std::uint8_t>(0x10 | std::countr_zero(width));
            putBigEndian(object.bits, width);
            return;
        }
        // A 16-byte integer with a zero high word, which the reader returns as unsigned.
        case Type::unsignedInteger:
            *at_++ = 0x14;
            putBigEndian(0, 8);
            putBigEndian(object.bits, 8);
            return;
        case Type::real:
        case Type::date:
            *at_++ = object.type == Type::real ? 0x23 : 0x33;
            putBigEndian(object.bits, 8);
            return;
        case Type::data:
        case Type::asciiString:
            putSize(object.type == Type::data ? 0x40 : 0x50, object.length);
            put(object.bytes, object.length);
            return;
        case Type::string:
            putSize(0x60, object.bits);
            // A second walk over UTF-8 that intern has already checked, writing each unit as two
            // big-endian bytes.
            forEachUtf16Unit(reinterpret_cast<const unsigned char*>(object.bytes), object.length,
                             [this](std::uint32_t unit) { putBigEndian(unit, 2); });
            return;
        case Type::array:
            putSize(0xA0, object.length);
            putReferences(object.references, object.length, referenceWidth);
            return;
        case Type::dictionary:
            putSize(0xD0, object.length);
            // Key references then value references, as flatten laid them out.
            putReferences(object.references, 2 * object.length, referenceWidth);
            return;
        }
    }

    // Every distinct object in number order; entry 0 is the top.
    std::vector<Object> objects_;
    // Object numbers of all container contents, each container's block contiguous.
    std::vector<std::size_t> references_;
    std::vector<std::uint32_t> slots_;
    std::size_t seen_ = 0;
    std::size_t payloadSize_ = 0;
    std::size_t valueCount_ = 0;
    std::size_t decodedBytes_ = 0;
    std::vector<std::uint8_t> out_;
    std::uint8_t* at_ = nullptr;
};

} // namespace

std::vector<std::uint8_t> writeBinary(const Value& value) { return Writer().write(value); }

std::vector<std::uint8_t> writeBinary(const Dictionary& dictionary) { return Writer().write(dictionary); }

} // namespace vx::plist
