#include "x11/Property.hpp"

#include <X11/Xlib.h>

namespace vx::x11 {

PropertyRead appendProperty(Display* dpy, Window window, Atom property, long length, Property& into,
                            unsigned long& remaining) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    remaining = 0;
    if (XGetWindowProperty(dpy, window, property, into.nextOffset(), length, False, AnyPropertyType, &type, &format,
                           &count, &remaining, &data) != Success) {
        return PropertyRead::failed;
    }
    if (type == None) {
        if (data != nullptr) XFree(data);
        return PropertyRead::absent;
    }
    into.type = type;
    into.format = format;
    if (data != nullptr) {
        if (format == 32) {
            // Xlib hands format-32 items over as longs.
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            into.values.insert(into.values.end(), longs, longs + count);
        } else {
            into.bytes.append(reinterpret_cast<const char*>(data), count * static_cast<unsigned>(format / 8));
        }
        XFree(data);
    }
    return PropertyRead::ok;
}

}  // namespace vx::x11
