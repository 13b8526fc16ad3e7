#pragma once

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

// Reads at most `length` 32-bit units of `property` from `into.nextOffset()` and appends them to
// `into` (type and format included). `remaining` gets the bytes left after this piece. `failed`:
// the request failed (e.g. the window is gone); `absent`: the window has no such property.
PropertyRead appendProperty(_XDisplay* dpy, unsigned long window, unsigned long property, long length, Property& into,
                            unsigned long& remaining);

}  // namespace vx::x11
