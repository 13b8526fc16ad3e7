/*
 * Collects a frame's payload in growing pieces: roomFor decides how large the next piece must be,
 * append fills the current piece and opens the next, and joined copies all pieces into one buffer
 * and resets the collector.
 */
#include "message_port/ArrivingBytes.hpp"

#include <algorithm>

namespace vx::msgport {

std::size_t ArrivingBytes::roomFor(std::size_t count) const noexcept {
    count = std::min(count, length_ - size());
    const std::size_t spare = current_.capacity() - current_.size();
    if (count <= spare) {
        return 0;
    }
    // Example: length 100, 10 bytes held in a piece of capacity 16, count 50: spare is 6, so the
    // new piece gets min(max(44, 16), 84) = 44.
    return std::min(std::max(count - spare, capacity()), length_ - size() - spare);
}

void ArrivingBytes::append(const std::uint8_t* bytes, std::size_t count) {
    count = std::min(count, length_ - size());
    const std::size_t room = roomFor(count);
    const std::size_t spare = std::min(count, current_.capacity() - current_.size());
    current_.insert(current_.end(), bytes, bytes + spare);
    if (room == 0) {
        return;
    }
    // A piece with no capacity, as before the first append, is not kept in full_.
    if (current_.capacity() > 0) {
        inFull_ += current_.size();
        fullCapacity_ += current_.capacity();
        full_.push_back(std::move(current_));
        current_ = Bytes();
    }
    current_.reserve(room);
    current_.insert(current_.end(), bytes + spare, bytes + count);
}

ArrivingBytes::Bytes ArrivingBytes::joined() {
    Bytes whole;
    if (full_.empty()) {
        whole = std::move(current_);
    } else {
        whole.reserve(size());
        for (Bytes& piece : full_) {
            whole.insert(whole.end(), piece.begin(), piece.end());
            Bytes().swap(piece);
        }
        whole.insert(whole.end(), current_.begin(), current_.end());
    }
    *this = ArrivingBytes(length_);
    return whole;
}

} // namespace vx::msgport
