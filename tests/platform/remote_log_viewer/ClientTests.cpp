/*
 * Tests the remote log viewer Client: its option bits, holding messages while no viewer is
 * connected under a count limit and a byte cap, the fields and order of what reaches a viewer,
 * reconnection, console output and use from several threads. Most tests drive a Client over a
 * MemoryTransport, which keeps the lines it is sent and can act as if a viewer were present;
 * received() decodes those lines back into wire messages. The last test uses a real Unix socket
 * listener that never reads, to check that a stalled viewer is given up.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ViewerFixture.hpp"
#include "remote_log_viewer/Client.hpp"
#include "remote_log_viewer/Transport.hpp"
#include "remote_log_viewer/Wire.hpp"

namespace vx::remote_log_viewer {
namespace {

using namespace std::chrono_literals;

// A client over an in-memory viewer that it retries every 10 ms.
struct ClientFixture : ::testing::Test {
    // Declared before client, so the transport exists when client is constructed with it.
    std::shared_ptr<MemoryTransport> viewer = std::make_shared<MemoryTransport>();
    Client client{viewer, 10ms};

    void log(const std::string& message, int level = 3) { client.log("Tag", level, message, "File.cpp", 7, "f()"); }

    // What the viewer received, decoded.
    std::vector<WireMessage> received() {
        std::vector<WireMessage> out;
        for (const std::string& line : viewer->lines()) {
            auto message = decode(line);
            EXPECT_TRUE(message) << line;
            if (message) out.push_back(*message);
        }
        return out;
    }
    std::vector<std::string> receivedTexts() {
        std::vector<std::string> out;
        for (const WireMessage& m : received()) {
            if (auto* log = std::get_if<LogMessage>(&m)) {
                out.push_back(log->message);
            } else {
                out.push_back("dropped " + std::to_string(std::get<DroppedMessages>(m).count));
            }
        }
        return out;
    }
    // The client looks for it at its first message.
    void presentViewer() {
        viewer->setViewerPresent(true);
        // The viewer is marked present before discovery is switched on, so the first message finds
        // it.
        client.setOptions(holdUntilConnected | discoverViewers);
    }
};

TEST_F(ClientFixture, DefaultsAreEveryBitButConsoleOutputAndNoLimit) {
    EXPECT_EQ(client.options(), Client::defaultOptions);
    // Pins the numeric value, so any change to defaultOptions shows up here.
    EXPECT_EQ(client.options(), 126u);
    EXPECT_EQ(client.bufferLimit(), std::nullopt);
}

TEST_F(ClientFixture, ConsoleOutputClearsCaptureConsole) {
    // Setting consoleOutput drops captureConsole from the stored options; without consoleOutput,
    // captureConsole stays.
    client.setOptions(consoleOutput | captureConsole | holdUntilConnected);
    EXPECT_EQ(client.options(), consoleOutput | holdUntilConnected);
    client.setOptions(captureConsole | holdUntilConnected);
    EXPECT_EQ(client.options(), captureConsole | holdUntilConnected);
}

TEST_F(ClientFixture, HeldMessagesAndTheirLimit) {
    struct Case {
        const char* name;
        std::uint32_t options;
        std::optional<std::size_t> limit;
        std::size_t held;
        std::uint64_t dropped;
        std::vector<std::string> arrives;
    };
    // With hold and limit 3, five messages keep the last three and count two dropped, which arrive
    // first as one "dropped 2" message; without hold nothing is kept, so nothing arrives even
    // after a viewer appears.
    const Case cases[] = {
        {"hold, limit 3", holdUntilConnected, 3, 3, 2, {"dropped 2", "m3", "m4", "m5"}},
        {"hold, no limit", holdUntilConnected, std::nullopt, 5, 0, {"m1", "m2", "m3", "m4", "m5"}},
        {"no hold", 0, std::nullopt, 0, 0, {}},
        {"no hold, limit 3", 0, 3, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_shared<MemoryTransport>();
        Client local(transport, 10ms);
        local.setOptions(c.options);
        if (c.limit) local.setBufferLimit(*c.limit);
        for (int i = 1; i <= 5; ++i) local.log("Tag", 3, "m" + std::to_string(i), "", 0, "");
        const Client::Status status = local.status();
        EXPECT_FALSE(status.connected);
        EXPECT_EQ(status.held, c.held);
        EXPECT_EQ(status.dropped, c.dropped);

        // The viewer appears and discovery starts only after all five were logged, so they were
        // all logged unconnected.
        transport->setViewerPresent(true);
        local.setOptions(c.options | discoverViewers);
        ASSERT_TRUE(local.waitUntilSent(5s));
        std::vector<std::string> texts;
        for (const std::string& line : transport->lines()) {
            const auto m = decode(line);
            ASSERT_TRUE(m) << line;
            if (auto* log = std::get_if<LogMessage>(&*m)) {
                texts.push_back(log->message);
            } else {
                texts.push_back("dropped " + std::to_string(std::get<DroppedMessages>(*m).count));
            }
        }
        EXPECT_EQ(texts, c.arrives);
    }
}

TEST_F(ClientFixture, WithoutALimitHeldTextStaysWithinTheCap) {
    client.setOptions(holdUntilConnected);
#ifdef __SANITIZE_THREAD__
    // The same 100 MB through fewer, longer messages: ThreadSanitizer makes each call some 50 times slower.
    const std::string text(1000, 'x');
    constexpr int count = 100'000;
#else
    const std::string text(100, 'x');
    constexpr int count = 1'000'000;
#endif
    // With hold and no limit, held bytes must stay at or under heldTextCap yet within 1000 bytes
    // of it, and every message is counted as either held or dropped.
    for (int i = 0; i < count; ++i) client.log("", 3, text, "", 0, "");
    const Client::Status status = client.status();
    EXPECT_LE(status.heldBytes, Client::heldTextCap);
    EXPECT_GT(status.heldBytes, Client::heldTextCap - 1000);
    EXPECT_EQ(status.held + status.dropped, static_cast<std::uint64_t>(count));
}

TEST_F(ClientFixture, MessagesCarryTheirFieldsInOrder) {
    presentViewer();
    client.log("Translator", 7, "first", "VortaLogging/File.cpp", 59, "log()");
    log("second", 0);
    ASSERT_TRUE(client.waitUntilSent(5s));
    const auto messages = received();
    ASSERT_EQ(messages.size(), 2u);
    const auto& first = std::get<LogMessage>(messages[0]);
    const auto& second = std::get<LogMessage>(messages[1]);
    EXPECT_EQ(first.tag, "Translator");
    EXPECT_EQ(first.level, 7);
    EXPECT_EQ(first.message, "first");
    EXPECT_EQ(first.file, "VortaLogging/File.cpp");
    EXPECT_EQ(first.line, 59);
    EXPECT_EQ(first.function, "log()");
    // The pid and short program name are filled in by the client, not passed by the caller.
    EXPECT_EQ(first.pid, ::getpid());
    EXPECT_EQ(first.process, program_invocation_short_name);
    // seq rises from one message to the next and time does not go back.
    EXPECT_LT(first.seq, second.seq);
    EXPECT_LE(first.time, second.time);
}

TEST_F(ClientFixture, ALostViewerGetsTheHeldMessagesOnceBack) {
    presentViewer();
    log("before");
    ASSERT_TRUE(client.waitUntilSent(5s));
    viewer->setViewerPresent(false);
    log("while away 1");
    log("while away 2");
    viewer->setViewerPresent(true);
    ASSERT_TRUE(client.waitUntilSent(5s));
    EXPECT_EQ(receivedTexts(), (std::vector<std::string>{"before", "while away 1", "while away 2"}));
    // At least two connections: the first, and one made after the viewer came back.
    EXPECT_GE(viewer->connections(), 2);
}

TEST_F(ClientFixture, WithoutDiscoveryNoViewerIsLookedFor) {
    viewer->setViewerPresent(true);
    client.setOptions(holdUntilConnected);
    log("kept");
    std::this_thread::sleep_for(50ms);
    // Without discoverViewers no connection is attempted, and the message stays held.
    EXPECT_EQ(viewer->connections(), 0);
    EXPECT_EQ(client.status().held, 1u);
}

// Runs `body` with fd 2 on a pipe and gives what it wrote there.
std::string standardErrorOf(const std::function<void()>& body) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    // fd 2 is saved, pointed at the pipe and restored; closing the pipe's own write end lets the
    // read loop stop at EOF once the restore drops the last write end. The body must write less
    // than the pipe holds, since nothing reads until it returns.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    body();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    return text;
}

TEST_F(ClientFixture, ConsoleOutputPrintsInsteadOfKeepingWhileUnconnected) {
    client.setOptions(consoleOutput | holdUntilConnected);
    const std::string printed = standardErrorOf([&] {
        client.log("Translator", 1, "to the console", "", 0, "");
        client.log("Translator", 7, "line\nbreak", "", 0, "");
    });
    // Each console line starts with name[pid]; in the expected text level 1 shows as warning and
    // level 7 as critical.
    const std::string prefix = std::string(program_invocation_short_name) + "[" + std::to_string(::getpid()) + "]";
    const auto lineBreak = printed.find('\n');
    ASSERT_NE(lineBreak, std::string::npos) << printed;
    EXPECT_EQ(testing::withoutTime(printed.substr(0, lineBreak)), prefix + " warning Translator: to the console");
    // A line break in the message is written as \n, so each record stays on one console line.
    EXPECT_EQ(testing::withoutTime(printed.substr(lineBreak + 1)), prefix + " critical Translator: line\\nbreak\n");
    // While unconnected with consoleOutput, messages are printed instead of held.
    EXPECT_EQ(client.status().held, 0u);

    client.setOptions(holdUntilConnected);
    EXPECT_EQ(standardErrorOf([&] { log("kept"); }), "");
    EXPECT_EQ(client.status().held, 1u);
}

TEST_F(ClientFixture, ConcurrentLoggersAndSettings) {
    presentViewer();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 500; ++i) client.log("T" + std::to_string(t), 3, std::to_string(i), "", 0, "");
        });
    }
    // Changes settings while the four loggers run; the limit of 100000 and the options it sets
    // both keep messages held and the viewer discoverable.
    threads.emplace_back([this] {
        for (int i = 0; i < 100; ++i) {
            client.setBufferLimit(100'000);
            client.setOptions(holdUntilConnected | discoverViewers);
            (void)client.status();
        }
    });
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(client.waitUntilSent(10s));
    // Each thread's messages arrive in its order.
    std::map<std::string, int> next;
    for (const WireMessage& m : received()) {
        const auto& log = std::get<LogMessage>(m);
        // next[tag] starts at 0, so each thread's messages must arrive as 0, 1, 2 and on.
        EXPECT_EQ(std::stoi(log.message), next[log.tag]++) << log.tag;
    }
    // All 500 messages from each thread must arrive.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(next["T" + std::to_string(t)], 500);
}

// A viewer that stops reading (its own output stalled) is given up once nothing moves for the stall
// limit, and looked for again: the sender is never held by it for good.
using SocketClient = testing::ViewerFixture;

TEST_F(SocketClient, AViewerThatStopsReadingIsGivenUpAfterTheStallLimit) {
    const std::string path = viewerSocketPath(true);  // makes the folder, as a viewer does
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    int accepted = -1;
    {
        // The client lives only in this block, so it is destroyed after the checks on the accepted
        // connection.
        Client client(std::make_shared<SocketTransport>(path, 200ms), 20ms);
        client.setOptions(holdUntilConnected | discoverViewers);
        const std::string text(1000, 'x');
        // 4000 messages of 1000 bytes, some 4 MB.
        for (int i = 0; i < 4000; ++i) client.log("Tag", 3, text, "", 0, "");  // far more than a socket holds
        pollfd waiting{listener, POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, 20'000), 1);
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // Never read: the client's writes stall, and it closes its end.
        pollfd gone{accepted, POLLRDHUP, 0};
        EXPECT_EQ(::poll(&gone, 1, 20'000), 1) << "the client still holds the connection";
        ::close(accepted);
        ::close(listener);
    }
}

}  // namespace
}  // namespace vx::remote_log_viewer
