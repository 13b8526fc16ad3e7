/*
 * Reads window properties through XGetWindowProperty. readPropertyPiece fills one PropertyPiece,
 * whose destructor frees Xlib's buffer. appendProperty reads the next piece from the offset the
 * Property has reached and adds it to what is already there, so repeated calls can read a long
 * property piece by piece.
 */
#include "x11/Property.hpp"

#include <X11/Xlib.h>

namespace vx::x11 {

PropertyPiece::~PropertyPiece() {
    if (data_ != nullptr) XFree(data_);
}

PropertyRead readPropertyPiece(Display* dpy, Window window, Atom property, long offset, long length,
                               PropertyPiece& piece) {
    // Freeing an earlier buffer first lets one piece be reused across reads; resetting the fields
    // means a failed read leaves no stale type, format or size behind.
    if (piece.data_ != nullptr) XFree(piece.data_);
    piece.data_ = nullptr;
    piece.type = None;
    piece.format = 0;
    piece.items = 0;
    piece.remaining = 0;
    if (XGetWindowProperty(dpy, window, property, offset, length, False, AnyPropertyType, &piece.type, &piece.format,
                           &piece.items, &piece.remaining, &piece.data_) != Success) {
        // Cleared on failure so that the destructor frees nothing.
        piece.data_ = nullptr;
        return PropertyRead::failed;
    }
    // The server reports a property the window does not have as type None.
    return piece.type == None ? PropertyRead::absent : PropertyRead::ok;
}

PropertyRead appendProperty(Display* dpy, Window window, Atom property, long length, Property& into,
                            unsigned long& remaining) {
    PropertyPiece piece;
    const PropertyRead read = readPropertyPiece(dpy, window, property, into.nextOffset(), length, piece);
    // Set before the result is checked, so after a failed or absent read it is 0, since
    // readPropertyPiece reset it.
    remaining = piece.remaining;
    if (read != PropertyRead::ok) return read;
    into.type = piece.type;
    into.format = piece.format;
    // Format-32 items arrive as longs and are copied one value per item; formats 8 and 16 are
    // appended as raw bytes, items times format/8 of them.
    if (piece.format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(piece.data());
        into.values.insert(into.values.end(), longs, longs + piece.items);
    } else if (piece.items > 0) {
        into.bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    return PropertyRead::ok;
}

}  // namespace vx::x11
