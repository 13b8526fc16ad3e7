#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::msgport {

// The data of a frame as its bytes arrive, up to the length its header announced. It is kept in pieces:
// when one is full, a new piece as large as all before it (never beyond the length) takes the next bytes,
// so the room held at most doubles what arrived, and taking more never copies what arrived. Growing one
// buffer instead would stop the reading for as long as the copy takes: seconds for tens of MiB in a
// process short of CPU, long enough for its peer to give up. The pieces are joined once, at the end.
class ArrivingBytes {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit ArrivingBytes(std::size_t length = 0) noexcept : length_(length) {}

    // Bytes that arrived, and the room the pieces hold.
    std::size_t size() const noexcept { return inFull_ + current_.size(); }
    std::size_t capacity() const noexcept { return fullCapacity_ + current_.capacity(); }
    bool complete() const noexcept { return size() == length_; }

    // The room that appending `count` more bytes adds to capacity(); 0 while they fit.
    std::size_t roomFor(std::size_t count) const noexcept;
    // Appends bytes, at most as many as the length leaves.
    void append(const std::uint8_t* bytes, std::size_t count);

    // The bytes in one buffer; each piece is let go once copied, so the data is held about once while
    // they are joined. Leaves this empty.
    Bytes joined();

private:
    std::size_t length_;
    std::vector<Bytes> full_;
    std::size_t inFull_ = 0;
    std::size_t fullCapacity_ = 0;
    Bytes current_;
};

} // namespace vx::msgport
