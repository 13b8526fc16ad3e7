#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct _XDisplay;

namespace vx::x11 {

// A window property as read so far. Window and atom ids are Xlib's (unsigned long).
struct Property {
    unsigned long type = 0;  // None
    int format = 0;
    std::string bytes;                  // formats 8 and 16, as raw bytes
    std::vector<unsigned long> values;  // format 32, one value per item

    // Where the next piece starts, in the 32-bit units XGetWindowProperty counts in.
    long nextOffset() const noexcept {
        return format == 32 ? static_cast<long>(values.size()) : static_cast<long>(bytes.size() / 4);
    }
};

enum class PropertyRead { ok, absent, failed };

// One piece of a property as the server gave it, in Xlib's buffer, which the piece frees.
class PropertyPiece {
public:
    PropertyPiece() = default;
    ~PropertyPiece();
    PropertyPiece(const PropertyPiece&) = delete;
    PropertyPiece& operator=(const PropertyPiece&) = delete;

    unsigned long type = 0;  // None
    int format = 0;
    // Items in this piece: bytes for format 8, shorts for 16, longs for 32 (Xlib widens 32-bit items).
    unsigned long items = 0;
    // Bytes of the property after this piece.
    unsigned long remaining = 0;

    const unsigned char* data() const noexcept { return data_; }
    // The piece's size as the server counts it (32-bit items as 4 bytes).
    std::size_t size() const noexcept { return items * static_cast<unsigned>(format / 8); }
    // The 32-bit units this piece spans, for the offset of the next one.
    long units() const noexcept { return static_cast<long>((size() + 3) / 4); }

private:
    friend PropertyRead readPropertyPiece(_XDisplay*, unsigned long, unsigned long, long, long, PropertyPiece&);
    unsigned char* data_ = nullptr;
};

// Reads at most `length` 32-bit units of `property` from `offset` (in 32-bit units) into `piece`.
// `failed`: the request failed (e.g. the window is gone); `absent`: the window has no such property.
PropertyRead readPropertyPiece(_XDisplay* dpy, unsigned long window, unsigned long property, long offset, long length,
                               PropertyPiece& piece);

// Reads at most `length` 32-bit units of `property` from `into.nextOffset()` and appends them to
// `into` (type and format included). `remaining` gets the bytes left after this piece.
PropertyRead appendProperty(_XDisplay* dpy, unsigned long window, unsigned long property, long length, Property& into,
                            unsigned long& remaining);

}  // namespace vx::x11
