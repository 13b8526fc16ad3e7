#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../platform/message_port/RuntimeDirFixture.hpp"
#include "MessagePortCommunication/MessagePortsClient.hpp"

namespace msgtest {

using vx::MessagePorts::Bytes;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A tiny message type for the transport: its wire form is its text. The text "unserialisable" cannot
// be written, and bytes starting with 0xFF cannot be read.
struct Note {
    std::string text;

    std::vector<std::uint8_t> serializedData() const {
        if (text == "unserialisable") {
            throw std::runtime_error("cannot serialise");
        }
        return bytesOf(text);
    }
    static Note parsedFrom(std::span<const std::uint8_t> bytes) {
        if (!bytes.empty() && bytes[0] == 0xFF) {
            throw std::runtime_error("cannot parse");
        }
        return Note{std::string(bytes.begin(), bytes.end())};
    }
    friend bool operator==(const Note&, const Note&) = default;
};

// Each test gets its own runtime directory; send threads end before the directory goes.
class TransportFixture : public RuntimeDirFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(vx::MessagePorts::Client::waitUntilNoSendsInFlight(std::chrono::seconds(10)));
        RuntimeDirFixture::TearDown();
    }
};

// Waits, with a generous bound, until `predicate` holds under `mutex`.
template <class Predicate>
bool waitFor(std::mutex& mutex, std::condition_variable& changed, Predicate predicate,
             std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, bound, predicate);
}

}  // namespace msgtest
