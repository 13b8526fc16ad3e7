#include "message_port/ArrivingBytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using vx::msgport::ArrivingBytes;
using Bytes = std::vector<std::uint8_t>;

// Bytes arriving in parts of many sizes come out whole and in order, while the room held never passes
// the length nor, past the first part, twice what arrived; roomFor tells the growth before it happens.
TEST(ArrivingBytesTest, KeepsEveryPartInOrderWithinTwiceWhatArrived) {
    struct Case {
        const char* what;
        std::size_t length;
        std::vector<std::size_t> parts;
    };
    const Case cases[] = {
        {"nothing announced", 0, {5}},
        {"one part", 1000, {1000}},
        {"single bytes", 70, std::vector<std::size_t>(70, 1)},
        {"socket-sized reads", 1'000'000, std::vector<std::size_t>(16, 65536)},
        {"uneven reads", 300'000, {4096, 1, 65536, 7, 100'000, 3, 65536, 65536, 65536}},
        {"more than announced", 10, {6, 6, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArrivingBytes data(c.length);
        Bytes expected;
        std::uint8_t next = 0;
        for (const std::size_t part : c.parts) {
            Bytes bytes(part);
            for (auto& b : bytes) {
                b = next++;
            }
            const std::size_t taken = std::min(part, c.length - data.size());
            const std::size_t before = data.capacity();
            const std::size_t room = data.roomFor(part);
            data.append(bytes.data(), bytes.size());
            expected.insert(expected.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
            EXPECT_EQ(data.capacity(), before + room);
            EXPECT_LE(data.capacity(), c.length);
            if (expected.size() > c.parts.front()) {
                EXPECT_LE(data.capacity(), 2 * data.size());
            }
        }
        EXPECT_EQ(data.complete(), expected.size() == c.length);
        EXPECT_EQ(data.joined(), expected);
        EXPECT_EQ(data.size(), 0u);
    }
}
