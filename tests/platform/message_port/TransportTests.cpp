#include "message_port/Frame.hpp"
#include "message_port/LocalPort.hpp"
#include "message_port/PortError.hpp"
#include "message_port/PortPath.hpp"
#include "message_port/SendRequest.hpp"
#include "message_port/ServeLoop.hpp"
#include "RuntimeDirFixture.hpp"
#include "SlowPeer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace vx::msgport;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

const Seconds oneSecond{1.0};

int rawSocketAt(const std::string& path, bool doConnect) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const auto* sa = reinterpret_cast<const sockaddr*>(&addr);
    if (doConnect ? ::connect(fd, sa, sizeof addr) : ::bind(fd, sa, sizeof addr)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Records every call, so that tests can tell whether the handler ran.
struct RecordingHandler {
    struct Call {
        std::int32_t messageId;
        std::optional<Bytes> payload;
    };
    std::mutex mutex;
    std::vector<Call> calls;
    std::optional<Bytes> reply;

    MessageHandler handler() {
        return [this](std::int32_t id, std::optional<Bytes> payload) {
            std::lock_guard lock(mutex);
            calls.push_back({id, std::move(payload)});
            return reply;
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

} // namespace

class TransportTest : public RuntimeDirFixture {};

TEST_F(TransportTest, EmptyAndAbsentPayloadsAndRepliesStayApart) {
    struct Case {
        const char* what;
        std::optional<Bytes> payload;
        std::optional<Bytes> reply;
    };
    const Case cases[] = {
        {"absent payload, absent reply", std::nullopt, std::nullopt},
        {"empty payload, absent reply", Bytes{}, std::nullopt},
        {"absent payload, empty reply", std::nullopt, Bytes{}},
        {"empty payload, empty reply", Bytes{}, Bytes{}},
        {"bytes both ways", Bytes{1, 2, 0, 255}, Bytes{9, 8, 7}},
        {"large payload", Bytes(3 * 1024 * 1024, 0x5A), Bytes(2 * 1024 * 1024, 0xA5)},
    };
    RecordingHandler recorder;
    ServeLoop loop(LocalPort::create("round-trip"), recorder.handler());
    std::int32_t id = -7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(recorder.mutex);
            recorder.reply = c.reply;
            recorder.calls.clear();
        }
        std::optional<std::span<const std::uint8_t>> payload;
        if (c.payload) {
            payload = std::span<const std::uint8_t>(*c.payload);
        }
        const SendResult result = sendRequest("round-trip", id, payload, Seconds(5), Seconds(5));
        EXPECT_EQ(result.code(), 0);
        EXPECT_EQ(result.reply, c.reply);
        ASSERT_EQ(recorder.count(), 1u);
        EXPECT_EQ(recorder.calls[0].messageId, id);
        EXPECT_EQ(recorder.calls[0].payload, c.payload);
        ++id;
    }
}

TEST_F(TransportTest, MissingAndStalePortsAreInvalid) {
    EXPECT_EQ(sendRequest("nobody", 1, std::nullopt, oneSecond, oneSecond).code(), -3) << "no directory";
    const std::string path = socketPath("stale", DirectoryAccess::create);
    EXPECT_EQ(sendRequest("nobody", 1, std::nullopt, oneSecond, oneSecond).code(), -3) << "no socket file";

    const int fd = rawSocketAt(path, false);
    ASSERT_GE(fd, 0);
    ::close(fd); // the file stays, nobody listens
    EXPECT_EQ(sendRequest("stale", 1, std::nullopt, oneSecond, oneSecond).code(), -3) << "stale socket file";
    EXPECT_EQ(sendRequest("", 1, std::nullopt, oneSecond, oneSecond).code(), -3) << "empty name";

    // A server reclaims the stale file.
    RecordingHandler recorder;
    ServeLoop loop(LocalPort::create("stale"), recorder.handler());
    EXPECT_EQ(sendRequest("stale", 1, std::nullopt, oneSecond, oneSecond).code(), 0);
    EXPECT_EQ(recorder.count(), 1u);
}

TEST_F(TransportTest, SlowServerGivesReceiveTimeout) {
    ServeLoop loop(LocalPort::create("slow"), [](std::int32_t, std::optional<Bytes>) -> std::optional<Bytes> {
        std::this_thread::sleep_for(1500ms);
        return Bytes{1};
    });
    EXPECT_EQ(sendRequest("slow", 1, Bytes{1}, oneSecond, oneSecond).code(), -2);
}

TEST_F(TransportTest, ServerThatHangsUpGivesBecameInvalid) {
    ServeLoop loop(LocalPort::create("hangs-up"),
                   [](std::int32_t, std::optional<Bytes>) -> std::optional<Bytes> { throw std::runtime_error("x"); });
    EXPECT_EQ(sendRequest("hangs-up", 1, Bytes{1}, oneSecond, oneSecond).code(), -5);
    EXPECT_EQ(sendRequest("hangs-up", 1, Bytes{1}, oneSecond, oneSecond).code(), -5) << "still serving";
}

TEST_F(TransportTest, ListenerThatNeverReadsGivesSendTimeout) {
    const std::string path = socketPath("deaf", DirectoryAccess::create);
    const int listener = rawSocketAt(path, false);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const Bytes big(maxFrameDataSize, 1);
    EXPECT_EQ(sendRequest("deaf", 1, big, Seconds(0.3), oneSecond).code(), -1);
    ::close(listener);
}

TEST_F(TransportTest, OversizePayloadIsNotSent) {
    RecordingHandler recorder;
    ServeLoop loop(LocalPort::create("cap"), recorder.handler());
    const Bytes tooBig(maxFrameDataSize + 1, 0);
    EXPECT_EQ(sendRequest("cap", 1, tooBig, oneSecond, oneSecond).code(), -4);
    EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(TransportTest, LongAndHostileNamesWork) {
    const std::string names[] = {"../../x", std::string(300, 'n'), "a/b c", ".."};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        auto port = LocalPort::create(name);
        const std::string path = port->path();
        EXPECT_EQ(path.rfind(portDir() + "/", 0), 0u);
        EXPECT_EQ(path.find('/', portDir().size() + 1), std::string::npos);
        EXPECT_LE(path.size(), maxSocketPathLength);
        RecordingHandler recorder;
        recorder.reply = Bytes{42};
        ServeLoop loop(port, recorder.handler());
        const SendResult result = sendRequest(name, 3, Bytes{}, oneSecond, oneSecond);
        EXPECT_EQ(result.code(), 0);
        EXPECT_EQ(result.reply, Bytes{42});
    }
    // Nothing was created outside the port directory.
    EXPECT_FALSE(std::filesystem::exists(runtimeDir() + "/x"));
}

TEST_F(TransportTest, InProcessTakeover) {
    RecordingHandler first;
    first.reply = Bytes{1};
    RecordingHandler second;
    second.reply = Bytes{2};

    auto oldPort = LocalPort::create("shared-name");
    ServeLoop oldLoop(oldPort, first.handler());
    EXPECT_EQ(sendRequest("shared-name", 1, std::nullopt, oneSecond, oneSecond).reply, Bytes{1});

    try {
        LocalPort::create("shared-name");
        ADD_FAILURE() << "taken over without leave";
    } catch (const PortError& e) {
        EXPECT_EQ(e.reason(), PortError::Reason::nameInUse);
    }
    EXPECT_TRUE(oldPort->isValid());

    auto newPort = LocalPort::create("shared-name", {.allowInProcessTakeover = true});
    EXPECT_FALSE(oldPort->isValid());
    // Its loop ends by itself; served from one thread at a time, the port tells why.
    oldLoop.stop();
    EXPECT_EQ(oldPort->serveReady(first.handler()), ServeOutcome::invalidated);
    ServeLoop newLoop(newPort, second.handler());
    EXPECT_EQ(sendRequest("shared-name", 1, std::nullopt, oneSecond, oneSecond).reply, Bytes{2});

    // Releasing the old port leaves the new one's file alone.
    oldLoop.stop();
    oldPort.reset();
    EXPECT_EQ(sendRequest("shared-name", 1, std::nullopt, oneSecond, oneSecond).reply, Bytes{2});
    EXPECT_EQ(first.count(), 1u);
    EXPECT_EQ(second.count(), 2u);
}

TEST_F(TransportTest, InvalidatedPortEndsItsLoopAndFreesTheName) {
    RecordingHandler recorder;
    auto port = LocalPort::create("short-lived");
    ServeLoop loop(port, recorder.handler());
    port->invalidate();
    port->invalidate();
    EXPECT_FALSE(port->isValid());
    EXPECT_EQ(sendRequest("short-lived", 1, std::nullopt, oneSecond, oneSecond).code(), -3);
    loop.stop();
    auto again = LocalPort::create("short-lived");
    EXPECT_TRUE(again->isValid());
}

TEST_F(TransportTest, PendingClientsSeeThePortBecomeInvalid) {
    auto port = LocalPort::create("pending");
    SendResult result;
    std::thread client([&] { result = sendRequest("pending", 1, Bytes{1}, Seconds(5), Seconds(5)); });
    pollfd p{port->listeningFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the client never connected";
    port->invalidate();
    client.join();
    EXPECT_EQ(result.code(), -5) << "a receive time-out means the pending connection was left hanging";
}

TEST_F(TransportTest, MalformedFramesNeverReachTheHandler) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    auto header = [](std::uint16_t version, std::uint16_t flags, std::uint32_t length) {
        Bytes b = {'M', 'P', 'R', 'Q', static_cast<std::uint8_t>(version), 0, static_cast<std::uint8_t>(flags), 0,
                   1,   0,   0,   0};
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        }
        return b;
    };
    Bytes badMagic = header(1, 1, 1);
    badMagic[3] = 'X';
    badMagic.push_back(0);
    Bytes truncatedPayload = header(1, 1, 10);
    truncatedPayload.insert(truncatedPayload.end(), {1, 2, 3});
    const Case cases[] = {
        {"bad magic", badMagic},
        {"truncated header", Bytes{'M', 'P', 'R', 'Q', 1, 0}},
        {"truncated payload", truncatedPayload},
        {"oversize length", header(1, 1, maxFrameDataSize + 1)},
        {"unknown version", header(9, 1, 0)},
        {"nothing at all", Bytes{}},
    };
    RecordingHandler recorder;
    auto port = LocalPort::create("strict", {.receiveTimeout = Seconds(0.5)});
    ServeLoop loop(port, recorder.handler());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = rawSocketAt(port->path(), true);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        ::shutdown(fd, SHUT_WR);
        std::uint8_t buffer[16];
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "closed without a reply, got " << n;
        ::close(fd);
        EXPECT_EQ(recorder.count(), 0u);
        EXPECT_EQ(sendRequest("strict", 1, std::nullopt, oneSecond, oneSecond).code(), 0) << "still serving";
        EXPECT_EQ(recorder.count(), 1u);
        std::lock_guard lock(recorder.mutex);
        recorder.calls.clear();
    }
}

TEST_F(TransportTest, SilentClientDoesNotBlockOthersForever) {
    RecordingHandler recorder;
    auto port = LocalPort::create("patient", {.receiveTimeout = Seconds(0.3)});
    ServeLoop loop(port, recorder.handler());
    const int silent = rawSocketAt(port->path(), true);
    ASSERT_GE(silent, 0);
    // Sends half a header and then nothing; the server gives up on it and serves the next client.
    const std::uint8_t partial[] = {'M', 'P'};
    ASSERT_EQ(::send(silent, partial, sizeof partial, MSG_NOSIGNAL), 2);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sendRequest("patient", 1, std::nullopt, Seconds(5), Seconds(5)).code(), 0);
    EXPECT_EQ(recorder.count(), 1u);
    ::close(silent);
}

namespace {

// A client that connects and sends `bytes`, then nothing more; closed with the object.
struct StalledClient {
    StalledClient(const std::string& path, const Bytes& bytes) : fd(rawSocketAt(path, true)) {
        if (fd >= 0 && !bytes.empty()) {
            sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
        }
    }
    StalledClient(const StalledClient&) = delete;
    StalledClient& operator=(const StalledClient&) = delete;
    ~StalledClient() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // True once the server has closed its end.
    bool closedByServer() const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) {
            return false;
        }
        std::uint8_t byte = 0;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }

    // Waits (up to 5 s) until the server has read every byte sent so far: a unix socket's
    // send queue holds a message until its reader has taken all of it.
    bool takenByServer() const {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            int unread = 0;
            if (::ioctl(fd, SIOCOUTQ, &unread) != 0) {
                return false;
            }
            if (unread == 0) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    int fd;
    bool sent = true;
};

bool closedByServerWithin(const StalledClient& client, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!client.closedByServer()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

Bytes headerAnnouncing(std::uint32_t length) {
    const auto header = encodeRequestHeader({1, true, length});
    return Bytes(header.begin(), header.end());
}

// A memory figure of this process from /proc/self/status, in KiB ("VmRSS", "VmHWM": the peak
// since the last reset).
long memoryKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

} // namespace

TEST_F(TransportTest, StalledClientsDoNotHoldUpAGoodRequest) {
    RecordingHandler recorder;
    recorder.reply = Bytes{7};
    // A receive time-out far above the bound below: a request served behind the stalled clients
    // would wait for all of them to time out.
    auto port = LocalPort::create("crowded", {.receiveTimeout = Seconds(30)});
    ServeLoop loop(port, recorder.handler());
    std::vector<std::unique_ptr<StalledClient>> stalled;
    for (int i = 0; i < 200; ++i) {
        // Half announce a payload and send none of it; half send half a header.
        stalled.push_back(std::make_unique<StalledClient>(
            port->path(), i % 2 == 0 ? headerAnnouncing(1000) : Bytes{'M', 'P', 'R', 'Q', 1}));
        ASSERT_GE(stalled.back()->fd, 0);
    }
    const auto start = std::chrono::steady_clock::now();
    const SendResult result = sendRequest("crowded", 1, Bytes{1, 2}, Seconds(5), Seconds(5));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.code(), 0);
    EXPECT_EQ(result.reply, Bytes{7});
    EXPECT_LT(elapsed, 2s);
    EXPECT_EQ(recorder.count(), 1u);
    for (const auto& client : stalled) {
        EXPECT_FALSE(client->closedByServer()) << "held within their time-out";
    }
}

TEST_F(TransportTest, AnnouncedLengthsTakeNoMemoryBeforeTheirBytesArrive) {
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    const int clients = files.rlim_cur >= 2200 ? 2000 : static_cast<int>(files.rlim_cur) - 200;

    RecordingHandler recorder;
    auto port = LocalPort::create("announced", {.receiveTimeout = Seconds(30), .maxConnections = 256});
    ServeLoop loop(port, recorder.handler());
    // Writing 5 resets the peak.
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const long before = memoryKiB("VmRSS");
    std::vector<std::unique_ptr<StalledClient>> stalled;
    for (int i = 0; i < clients; ++i) {
        stalled.push_back(std::make_unique<StalledClient>(port->path(), headerAnnouncing(maxFrameDataSize)));
        ASSERT_TRUE(stalled.back()->sent);
    }
    // Served behind them all, so every header has been read by then.
    EXPECT_EQ(sendRequest("announced", 1, Bytes{1}, Seconds(5), Seconds(5)).code(), 0);
    const long grown = memoryKiB("VmHWM") - before;
    EXPECT_LT(grown, 16 * 1024) << "KiB";

    // Held at most up to the bound, the quietest closed first.
    std::size_t closed = 0;
    for (const auto& client : stalled) {
        closed += client->closedByServer() ? 1 : 0;
    }
    EXPECT_GE(closed, static_cast<std::size_t>(clients) - 256);
    EXPECT_FALSE(stalled.back()->closedByServer());
    EXPECT_TRUE(stalled.front()->closedByServer());
}

TEST_F(TransportTest, BeyondTheBoundTheQuietestConnectionIsClosed) {
    RecordingHandler recorder;
    auto port = LocalPort::create("bounded", {.receiveTimeout = Seconds(30), .maxConnections = 3});
    ServeLoop loop(port, recorder.handler());
    const Bytes header = headerAnnouncing(4);
    StalledClient first(port->path(), header);
    StalledClient second(port->path(), header);
    StalledClient third(port->path(), header);
    // The first speaks again once the server has heard all three, so the second is now the
    // quietest. Each step waits for the server to read it: a loaded server could otherwise
    // read the first's header and its later byte together.
    ASSERT_TRUE(first.takenByServer() && second.takenByServer() && third.takenByServer());
    const std::uint8_t more = 9;
    ASSERT_EQ(::send(first.fd, &more, 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(first.takenByServer());
    StalledClient fourth(port->path(), header);
    EXPECT_TRUE(closedByServerWithin(second, 5s));
    EXPECT_FALSE(first.closedByServer());
    EXPECT_FALSE(third.closedByServer());
    EXPECT_FALSE(fourth.closedByServer());
    // The first finishes its request and is answered.
    const std::uint8_t rest[] = {1, 2, 3};
    ASSERT_EQ(::send(first.fd, rest, sizeof rest, MSG_NOSIGNAL), 3);
    std::uint8_t reply[replyHeaderSize];
    std::size_t got = 0;
    EXPECT_EQ(readExact(first.fd, reply, sizeof reply, Deadline::after(Seconds(5)), &got), IoResult::ok);
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.calls[0].payload, (Bytes{9, 1, 2, 3}));
}

TEST_F(TransportTest, RequestBytesPastTheBoundAreRefusedAndTheOthersServed) {
    RecordingHandler recorder;
    recorder.reply = Bytes{};
    auto port = LocalPort::create("buffered", {.receiveTimeout = Seconds(30), .maxBufferedBytes = 50000});
    ServeLoop loop(port, recorder.handler());
    auto partOf = [](std::uint32_t length, std::size_t sent) {
        Bytes bytes = headerAnnouncing(length);
        bytes.resize(bytes.size() + sent, 7);
        return bytes;
    };
    // The first holds 15000 bytes; the second's would take the total past the bound.
    StalledClient first(port->path(), partOf(20000, 15000));
    ASSERT_TRUE(first.takenByServer());
    StalledClient second(port->path(), partOf(40000, 36000));
    EXPECT_TRUE(closedByServerWithin(second, 5s));
    EXPECT_FALSE(first.closedByServer());

    // The first completes and is answered; its bytes leave the count, so the next one fits.
    const Bytes rest(5000, 7);
    ASSERT_EQ(::send(first.fd, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    std::uint8_t reply[replyHeaderSize];
    std::size_t got = 0;
    EXPECT_EQ(readExact(first.fd, reply, sizeof reply, Deadline::after(Seconds(5)), &got), IoResult::ok);
    EXPECT_EQ(sendRequest("buffered", 3, Bytes(30000, 1), Seconds(5), Seconds(5)).code(), 0);
    ASSERT_EQ(recorder.count(), 2u);
    EXPECT_EQ(recorder.calls[0].payload->size(), 20000u);
    EXPECT_EQ(recorder.calls[1].payload->size(), 30000u);
}

TEST_F(TransportTest, RequestsAreHandledInTheOrderTheyBecomeWhole) {
    RecordingHandler recorder;
    recorder.reply = Bytes{};
    auto port = LocalPort::create("ordered", {.receiveTimeout = Seconds(30)});
    ServeLoop loop(port, recorder.handler());
    // The earlier connection completes its request last.
    StalledClient early(port->path(), headerAnnouncing(2));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(sendRequest("ordered", 2, Bytes{2}, Seconds(5), Seconds(5)).code(), 0);
    const std::uint8_t payload[] = {1, 1};
    ASSERT_EQ(::send(early.fd, payload, sizeof payload, MSG_NOSIGNAL), 2);
    std::uint8_t reply[replyHeaderSize];
    std::size_t got = 0;
    EXPECT_EQ(readExact(early.fd, reply, sizeof reply, Deadline::after(Seconds(5)), &got), IoResult::ok);
    std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].payload, Bytes{2});
    EXPECT_EQ(recorder.calls[1].payload, (Bytes{1, 1}));
}

TEST_F(TransportTest, AClientThatDoesNotTakeItsReplyHoldsUpNobody) {
    RecordingHandler recorder;
    // Far more than a socket buffer takes: the reply waits for its reader.
    recorder.reply = Bytes(8 * 1024 * 1024, 3);
    auto port = LocalPort::create("unread", {.receiveTimeout = Seconds(30), .sendTimeout = Seconds(30)});
    ServeLoop loop(port, recorder.handler());
    const auto request = encodeRequestHeader({1, false, 0});
    StalledClient deaf(port->path(), Bytes(request.begin(), request.end()));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (recorder.count() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(recorder.count(), 1u);
    // Served within the client's own 5 s, while the deaf peer's reply may wait 30 s for its reader.
    const SendResult result = sendRequest("unread", 1, Bytes{5}, Seconds(5), Seconds(5));
    EXPECT_EQ(result.code(), 0);
    EXPECT_EQ(result.reply->size(), recorder.reply->size());
}

namespace {

// Reads a whole reply from `fd`, taking its data in pieces of `piece` bytes with `pause` before each;
// nothing when the connection fails or closes first.
std::optional<Bytes> readReply(int fd, std::size_t piece = maxFrameDataSize,
                               std::chrono::milliseconds pause = 0ms) {
    std::array<std::uint8_t, replyHeaderSize> headerBytes{};
    if (readExact(fd, headerBytes.data(), headerBytes.size(), Deadline::after(Seconds(5))) != IoResult::ok) {
        return std::nullopt;
    }
    const auto header = decodeReplyHeader(headerBytes);
    if (!header) {
        return std::nullopt;
    }
    Bytes data(header->length);
    for (std::size_t got = 0; got < data.size();) {
        std::this_thread::sleep_for(pause);
        const std::size_t n = std::min(piece, data.size() - got);
        if (readExact(fd, data.data() + got, n, Deadline::after(Seconds(5))) != IoResult::ok) {
            return std::nullopt;
        }
        got += n;
    }
    return data;
}

} // namespace

TEST_F(TransportTest, RequestsThatKeepArrivingOutlastTheReceiveTimeOut) {
    // Each peer sends a piece every 50 ms, so its whole request takes about three time-outs.
    const auto timeout = 300ms;
    const int pieces = 18;
    const std::size_t pieceSize = 1000;
    const std::size_t peers = 6;
    auto port = LocalPort::create("steady", {.receiveTimeout = Seconds(timeout)});
    ServeLoop loop(port, [](std::int32_t, std::optional<Bytes> payload) { return payload; });
    std::vector<std::unique_ptr<StalledClient>> clients;
    for (std::size_t i = 0; i <= peers; ++i) {
        clients.push_back(std::make_unique<StalledClient>(port->path(), headerAnnouncing(pieces * pieceSize)));
        ASSERT_TRUE(clients.back()->fd >= 0 && clients.back()->sent);
    }
    // The extra one falls silent halfway: quiet for the time-out, it is closed all the same.
    const StalledClient& silent = *clients.back();
    for (int piece = 0; piece < pieces; ++piece) {
        std::this_thread::sleep_for(50ms);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (&*clients[i] == &silent && piece >= pieces / 2) {
                continue;
            }
            const Bytes bytes(pieceSize, static_cast<std::uint8_t>(i + 1));
            ::send(clients[i]->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }
    for (std::size_t i = 0; i < peers; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readReply(clients[i]->fd), Bytes(pieces * pieceSize, static_cast<std::uint8_t>(i + 1)));
    }
    EXPECT_TRUE(closedByServerWithin(silent, 5s));
}

TEST_F(TransportTest, AReplyTakenSlowlyButSteadilyIsDeliveredWhole) {
    RecordingHandler recorder;
    recorder.reply = Bytes(2 * 1024 * 1024);
    for (std::size_t i = 0; i < recorder.reply->size(); ++i) {
        (*recorder.reply)[i] = static_cast<std::uint8_t>(i % 251);
    }
    auto port = LocalPort::create("trickle", {.sendTimeout = Seconds(0.3)});
    ServeLoop loop(port, recorder.handler());
    const auto request = encodeRequestHeader({1, false, 0});
    struct Pace {
        std::size_t piece;
        std::chrono::milliseconds pause;
    };
    // 64 KiB every 40 ms: far beyond what the socket holds, the server writes for about four time-outs.
    // 8 KiB every 20 ms: the socket takes more only once the peer has read most of what it holds, which
    // lasts longer than a time-out, though the peer never pauses near one.
    for (const Pace pace : {Pace{64 * 1024, 40ms}, Pace{8 * 1024, 20ms}}) {
        SCOPED_TRACE(pace.piece);
        StalledClient reader(port->path(), Bytes(request.begin(), request.end()));
        EXPECT_EQ(readReply(reader.fd, pace.piece, pace.pause), recorder.reply);
    }
}

namespace {

// Bytes that tell their position apart, so that a lost or repeated piece shows.
Bytes numbered(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i + seed) % 251);
    }
    return bytes;
}

} // namespace

TEST_F(TransportTest, TheClientsTimeOutsCountOnlyTimeWithoutProgress) {
    // The peer moves a piece every 20 ms, so a steady transfer of 2 MiB takes about four time-outs,
    // while one that stops is given up a time-out after its last piece.
    const Seconds timeout{0.3};
    const std::size_t big = 2 * 1024 * 1024;
    struct Case {
        const char* what;
        std::size_t payloadSize;
        SlowPeer::Plan plan;
        SendStatus status;
    };
    const auto paced = [](Bytes reply, std::optional<std::size_t> stopReadingAfter = std::nullopt,
                          std::optional<std::size_t> stopWritingAfter = std::nullopt) {
        return SlowPeer::Plan{32 * 1024, 20ms, stopReadingAfter, std::move(reply), stopWritingAfter};
    };
    const Case cases[] = {
        {"request read slowly but steadily", big, paced(Bytes{1}), SendStatus::success},
        // The socket holds a few hundred KiB the client has written and the peer has yet to read: at
        // 8 KiB a piece the peer reads them for longer than a time-out after the client's last write.
        {"request read in small pieces", big, {8 * 1024, 20ms, std::nullopt, Bytes{1}, std::nullopt},
         SendStatus::success},
        {"reply written slowly but steadily", 1000, paced(numbered(big, 3)), SendStatus::success},
        {"request no longer read halfway", big, paced(Bytes{1}, big / 2), SendStatus::sendTimeout},
        {"reply no longer written halfway", 1000, paced(numbered(big, 3), std::nullopt, big / 2),
         SendStatus::receiveTimeout},
        {"no reply at all", 1000, paced(Bytes{1}, std::nullopt, 0), SendStatus::receiveTimeout},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "paced-" + std::to_string(round++);
        SlowPeer peer(name, c.plan);
        ASSERT_TRUE(peer.listening());
        const Bytes payload = numbered(c.payloadSize, 7);
        const SendResult result = sendRequest(name, 5, payload, timeout, timeout);
        EXPECT_EQ(result.status, c.status);
        if (c.status == SendStatus::success) {
            EXPECT_TRUE(result.reply == c.plan.reply) << "the reply did not arrive whole";
            const Bytes request = peer.request();
            EXPECT_TRUE(request.size() == requestHeaderSize + payload.size() &&
                        std::equal(payload.begin(), payload.end(), request.begin() + requestHeaderSize))
                << "the peer did not get the whole request";
        }
    }
}
