// Message-port frames, in chunks over a real socket, both ways.
// Server: bytes sent to a port in chunks of fuzzed sizes call the handler exactly when they begin with a
// whole, well-formed request (by a reference reading of the framing), with exactly its payload, and the
// client gets the reply frame; anything else closes the connection unanswered.
// Client: a reply in chunks is returned exactly when it is whole and well-formed, and the client never
// takes memory much beyond the bytes that arrived, whatever length a reply announces.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "FuzzTarget.hpp"
#include "message_port/LocalPort.hpp"
#include "message_port/PortPath.hpp"
#include "message_port/SendRequest.hpp"

namespace {

using namespace vx::msgport;
using Bytes = std::vector<std::uint8_t>;

// Reads `width` bytes at p as a little-endian number, going from the last byte down and shifting
// each earlier one in: bytes 01 02 with width 2 give 0x0201 = 513.
std::uint32_t little(const std::uint8_t* p, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

// The framing as the layer's documentation states it, read independently of Frame.cpp: the data the
// frame carries (absent when its flag is clear), none when the frame is malformed or not yet whole.
struct Expected {
    // True once the header passes every rule in readFrame; the remaining fields stay at their
    // defaults until then.
    bool wellFormed = false;
    // True when all the data the header announces has arrived; bytes past that point are ignored.
    bool whole = false;
    // Only request frames carry an id; replies leave it 0.
    std::int32_t messageId = 0;
    std::optional<Bytes> data;
};

// A frame is a 4-byte magic, 2-byte version and 2-byte flags, then for requests a 4-byte message
// id at offset 8, and it ends with a 4-byte data length. The header is 16 bytes for a request and
// 12 for a reply.
Expected readFrame(std::span<const std::uint8_t> bytes, const char* magic, std::size_t headerSize) {
    Expected out;
    // Fewer bytes than a header, or another magic, leave the frame neither well-formed nor whole.
    if (bytes.size() < headerSize || std::memcmp(bytes.data(), magic, 4) != 0) {
        return out;
    }
    const std::uint32_t version = little(bytes.data() + 4, 2);
    const std::uint32_t flags = little(bytes.data() + 6, 2);
    const std::uint32_t length = little(bytes.data() + headerSize - 4, 4);
    // The version must be 1 and only flag bit 0 may be set. A frame without the data flag must
    // announce length 0, and no length may exceed 64u << 20 = 67,108,864 bytes.
    if (version != 1 || (flags & ~1u) != 0 || ((flags & 1u) == 0 && length != 0) || length > (64u << 20)) {
        return out;
    }
    out.wellFormed = true;
    // The id is read at offset 8 only when the header is 16 bytes, and reinterpreted as signed.
    out.messageId = headerSize == 16 ? static_cast<std::int32_t>(little(bytes.data() + 8, 4)) : 0;
    // With the flag clear, the header alone is the whole frame and data stays absent, which
    // differs from present but empty data.
    if ((flags & 1u) == 0) {
        out.whole = true;
        return out;
    }
    // This subtraction cannot wrap, since size >= headerSize was checked above. With a 16-byte
    // header, length 5 and 20 bytes, 4 < 5, so the frame is not yet whole.
    if (bytes.size() - headerSize >= length) {
        out.whole = true;
        out.data = Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(headerSize),
                         bytes.begin() + static_cast<std::ptrdiff_t>(headerSize + length));
    }
    return out;
}

struct Fixture {
    std::string runtimeDir;
    std::shared_ptr<LocalPort> port;

    // XDG_RUNTIME_DIR is set to the fresh folder before the port is created. The port waits up to
    // 5 seconds to receive.
    Fixture() {
        char pattern[] = "/tmp/vx-fuzz-msgport-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        runtimeDir = pattern;
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        LocalPortOptions options;
        options.receiveTimeout = Seconds(5);
        port = LocalPort::create("fuzz.server", options);
    }
    ~Fixture() {
        // The port is released before its folder is removed.
        port.reset();
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir, ignored);
    }
};

Fixture& fixture() {
    // Created on the first call and shared by every later run; clientSide calls this only for that
    // setup.
    static Fixture shared;
    return shared;
}

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // An unreachable port is reported as a broken property rather than as a result of the input.
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        vx::fuzz::broken("cannot connect to the port");
    }
    return fd;
}

// Sizes of the chunks, cycled: 1 to 64 bytes each.
struct Chunks {
    std::uint8_t sizes[4];
    std::size_t next = 0;
    // Cycles through the four fuzzed bytes and maps each into 1..64: a byte of 200 gives 1 + 200 %
    // 64 = 9.
    std::size_t take() { return 1 + sizes[next++ % 4] % 64; }
};

void sendAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. The loop exists because send may
        // write fewer bytes than asked.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return;  // the peer closed early, which a malformed frame allows
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void serverSide(vx::fuzz::Bytes bytes) {
    Fixture& f = fixture();
    // The first four bytes give the chunk sizes; the rest is sent as the raw request.
    Chunks chunks{{bytes.take<std::uint8_t>(), bytes.take<std::uint8_t>(), bytes.take<std::uint8_t>(),
                   bytes.take<std::uint8_t>()}};
    const std::span<const std::uint8_t> request = bytes.rest();

    int calls = 0;
    std::int32_t seenId = 0;
    std::optional<Bytes> seenPayload;
    // Counts its calls, records the id and payload, and echoes the payload back as the reply data.
    const MessageHandler handler = [&](std::int32_t id, std::optional<Bytes> payload) -> std::optional<Bytes> {
        ++calls;
        seenId = id;
        seenPayload = payload;
        return payload;
    };

    const int fd = connectTo(f.port->path());
    Bytes reply;
    bool ended = false;
    // Lets the port serve whatever is ready, then waits up to timeoutMs for bytes. A close or a
    // real error ends the exchange; EAGAIN and EINTR are simply tried again on the next call.
    auto drain = [&](int timeoutMs) {
        f.port->serveReady(handler);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) > 0) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                reply.insert(reply.end(), buffer, buffer + n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ended = true;
            }
        }
    };
    // After each chunk the port is drained at once, so it meets partial frames. Sending stops as
    // soon as the server has closed.
    for (std::size_t at = 0; at < request.size() && !ended;) {
        const std::size_t size = std::min(chunks.take(), request.size() - at);
        sendAll(fd, request.data() + at, size);
        at += size;
        drain(0);
    }
    ::shutdown(fd, SHUT_WR);
    // After the write side is shut, up to 5 seconds of 1 ms drains wait for the reply and the
    // close.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        drain(1);
    }
    ::close(fd);
    vx::fuzz::check(ended, "the server kept a connection open after its client finished");

    const Expected expected = readFrame(request, "MPRQ", 16);
    const bool answered = expected.wellFormed && expected.whole;
    vx::fuzz::check(calls == (answered ? 1 : 0), "the handler ran for a request that is not whole and well-formed, "
                                                 "or not for one that is");
    if (!answered) {
        vx::fuzz::check(reply.empty(), "a malformed or broken-off request got a reply");
        return;
    }
    vx::fuzz::check(seenId == expected.messageId && seenPayload == expected.data,
                    "the handler got another message id or payload than the request's");
    // A reply header is 12 bytes and carries no id, so a 4-byte payload must give exactly a
    // 16-byte reply, and absent data exactly 12 bytes.
    const Expected echoed = readFrame(reply, "MPRP", 12);
    vx::fuzz::check(echoed.wellFormed && echoed.whole && echoed.data == expected.data &&
                        reply.size() == 12 + (expected.data ? expected.data->size() : 0),
                    "the reply is not the handler's data in one reply frame");
}

void clientSide(vx::fuzz::Bytes bytes) {
    fixture();
    Chunks chunks{{bytes.take<std::uint8_t>(), bytes.take<std::uint8_t>(), bytes.take<std::uint8_t>(),
                   bytes.take<std::uint8_t>()}};
    const std::span<const std::uint8_t> reply = bytes.rest();

    // Any socket left at the path is removed first, so bind can succeed.
    const std::string path = socketPath("fuzz.client", DirectoryAccess::create);
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        vx::fuzz::broken("cannot serve the client's port");
    }
    const std::uint8_t payload[] = {'p', 'i', 'n', 'g'};
    // Accepts one connection and reads up to the 20 bytes of a request carrying "ping". Only then
    // does it send the fuzzed reply in chunks and close.
    std::thread server([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        std::uint8_t request[16 + sizeof payload];
        std::size_t got = 0;
        while (got < sizeof request) {
            const ssize_t n = ::recv(fd, request + got, sizeof request - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        for (std::size_t at = 0; at < reply.size();) {
            const std::size_t size = std::min(chunks.take(), reply.size() - at);
            sendAll(fd, reply.data() + at, size);
            at += size;
        }
        ::close(fd);
    });
    // Watching spans only sendRequest, but it counts allocations from any thread, including the
    // server thread.
    vx::fuzz::watchAllocations();
    const SendResult result =
        sendRequest("fuzz.client", 7, std::span<const std::uint8_t>(payload), Seconds(5), Seconds(5));
    const std::size_t largest = vx::fuzz::largestAllocation();
    server.join();
    ::close(listener);
    ::unlink(path.c_str());

    // For a 12-byte reply the bound is 24 + 65,536 = 65,560 bytes, even when that reply announces
    // 64 MiB.
    vx::fuzz::check(largest <= 2 * reply.size() + 64 * 1024, "the client took memory far beyond the reply's bytes");
    const Expected expected = readFrame(reply, "MPRP", 12);
    if (expected.wellFormed && expected.whole) {
        vx::fuzz::check(result.status == SendStatus::success && result.reply == expected.data,
                        "a whole, well-formed reply is not returned as its data");
    } else {
        // An empty reply means the peer closed without answering, so it reads as becameInvalid;
        // any other bad reply is a transport error.
        vx::fuzz::check(result.status == (reply.empty() ? SendStatus::becameInvalid : SendStatus::transportError),
                        "a malformed or broken-off reply is not a transport error");
    }
}

}  // namespace

VX_FUZZ_TARGET(message_port) {
    vx::fuzz::Bytes bytes(input);
    // The low bit of the first byte picks the side: odd runs the client, even the server. Each
    // side reads from the byte after it.
    if (bytes.take<std::uint8_t>() & 1) {
        clientSide(bytes);
    } else {
        serverSide(bytes);
    }
}
