/*
 * Drives the log-viewer program end to end. Each test starts it in the fixture's private runtime
 * folder, connects to its Unix socket (raw, or through Client) and writes encoded wire lines. It
 * then reads back what the viewer prints on stdout, with stderr merged. Every readLine consumes
 * one printed line in order, so each expectation matches the next line the viewer wrote. The tests
 * cover printing and escaping, the per-connection line limit, fairness among flooding clients,
 * shutdown on SIGTERM or SIGINT even with a full stdout, descriptor use, refusal of a second
 * instance or an open runtime folder, and a listener run by another user.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ViewerFixture.hpp"
#include "remote_log_viewer/Client.hpp"
#include "remote_log_viewer/Wire.hpp"

namespace vx::remote_log_viewer::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The whole string must go out in one send. MSG_NOSIGNAL turns a closed peer into an error return
// instead of a SIGPIPE that would end the test process. Being an ASSERT inside a void helper, a
// failure returns from this helper only, and the calling test goes on.
void writeAll(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Fixed pid 42, process "proc" and tag "Tag" make the printed form "proc[42] <level> Tag: <text>"
// after the time. The default level 3 prints as "info".
std::string logLine(const std::string& text, int level = 3) {
    return encode(LogMessage{1, std::chrono::system_clock::now(), 42, "proc", "Tag", level, text, "", 0, ""});
}

using LogViewer = ViewerFixture;

// Both connections are open at once; lines from either come out in the order they were sent, since
// each write is awaited through its printed line.
TEST_F(LogViewer, PrintsMessagesOfEveryConnectionAndSkipsWhatIsNoMessage) {
    auto viewer = startViewer();
    const int first = connectRaw();
    const int second = connectRaw();
    // The non-message line follows a valid one in the same write. Its report carries no time
    // prefix, so it is compared whole and not through withoutTime.
    writeAll(first, logLine("one", 0) + "garbage\n");
    EXPECT_EQ(withoutTime(viewer->readLine()), "proc[42] error Tag: one");
    EXPECT_EQ(viewer->readLine(), "log-viewer: skipped a line that is no message: garbage");
    // A dropped notice prints without a time. Level 7 has the name "critical", while 9 has none
    // and prints as "level 9".
    writeAll(second, encode(DroppedMessages{3, 43, "other"}) + logLine("two", 7) + logLine("three", 9));
    EXPECT_EQ(viewer->readLine(), "other[43] dropped 3 messages");
    EXPECT_EQ(withoutTime(viewer->readLine()), "proc[42] critical Tag: two");
    EXPECT_EQ(withoutTime(viewer->readLine()), "proc[42] level 9 Tag: three");
    // A message in pieces is one message.
    const std::string split = logLine("in pieces");
    // Splitting at byte 10 with a pause makes the viewer read a partial line first. It must keep
    // those bytes until the newline in the second part arrives.
    writeAll(first, split.substr(0, 10));
    std::this_thread::sleep_for(20ms);
    writeAll(first, split.substr(10));
    EXPECT_EQ(withoutTime(viewer->readLine()), "proc[42] info Tag: in pieces");
    ::close(first);
    ::close(second);
}

// Messages, tags and process names carry untrusted text; none of it may act on the terminal.
TEST_F(LogViewer, ControlCharactersAndBidirectionalOverridesAreShownEscaped) {
    // One message with its raw process, tag and text, and the exact line expected after the time
    // prefix.
    struct Case {
        std::string process, tag, message;
        std::string shown;  // without the time
    };
    const Case cases[] = {
        {"proc", "Tag", "\x1b[31mred", "proc[42] info Tag: \\x1b[31mred"},
        {"proc", "Tag", "title\x1b]0;owned\x07", "proc[42] info Tag: title\\x1b]0;owned\\x07"},
        {"proc", "Tag", "c1 \xc2\x9b" "31m \xc2\x85", "proc[42] info Tag: c1 \\u009b31m \\u0085"},
        {"proc", "Tag", "del\x7f nul" + std::string(1, '\0') + " bs\b", "proc[42] info Tag: del\\x7f nul\\x00 bs\\x08"},
        {"proc", "Tag", "a\u202eb\u202a \u2066x\u2069", "proc[42] info Tag: a\\u202eb\\u202a \\u2066x\\u2069"},
        {"proc", "Tag", "marks \u200e\u200f\u061c", "proc[42] info Tag: marks \\u200e\\u200f\\u061c"},
        {"proc", "Tag", "one\u2028two\u2029", "proc[42] info Tag: one\\u2028two\\u2029"},
        {"proc", "Tag", "line\nbreak\rtab\t", "proc[42] info Tag: line\\nbreak\\rtab\\t"},
        {"proc", "Tag", "caf\u00e9 \u2014 \u65e5\u672c", "proc[42] info Tag: caf\u00e9 \u2014 \u65e5\u672c"},
        {"p\x1b]0;x\x07", "\x1b[2J", "m", "p\\x1b]0;x\\x07[42] info \\x1b[2J: m"},
    };
    auto viewer = startViewer();
    const int fd = connectRaw();
    // All cases go over one connection, so each readLine returns the line for the case just sent.
    for (const Case& c : cases) {
        writeAll(fd, encode(LogMessage{1, std::chrono::system_clock::now(), 42, c.process, c.tag, 3, c.message, "", 0, ""}));
        EXPECT_EQ(withoutTime(viewer->readLine()), c.shown);
    }
    // The report of a skipped line escapes its echoed text in the same way.
    writeAll(fd, "no message \x1b[31m\n");
    EXPECT_EQ(viewer->readLine(), "log-viewer: skipped a line that is no message: no message \\x1b[31m");
    ::close(fd);
}

TEST_F(LogViewer, ALineOverOneMebibyteClosesThatConnectionOnly) {
    auto viewer = startViewer();
    const int big = connectRaw();
    const int other = connectRaw();
    // 1 MiB plus 100 bytes with no newline, so the viewer's buffer passes the limit before any
    // line ends. The send result is not checked because the viewer may close mid-write.
    const std::string huge((1 << 20) + 100, 'x');
    ::send(big, huge.data(), huge.size(), MSG_NOSIGNAL);
    EXPECT_EQ(viewer->readLine(), "log-viewer: a line over 1 MiB; closing that connection");
    // recv returning 0 means the viewer closed this connection. Any other result fails with the
    // message shown.
    char byte;
    EXPECT_EQ(::recv(big, &byte, 1, 0), 0) << "the connection stays open";
    // The other connection, opened at the same time, must still be read after the big one is
    // dropped.
    writeAll(other, logLine("still served"));
    EXPECT_EQ(withoutTime(viewer->readLine()), "proc[42] info Tag: still served");
    ::close(big);
    ::close(other);
}

// A multi-line dump of a large state passes the viewer's line limit easily; it arrives cut, and
// nothing behind it waits.
TEST_F(LogViewer, AnOversizedMessageArrivesCutAndTheNextOnesFollow) {
    auto viewer = startViewer();
    // A real Client, with the same two options the other-user test relies on to keep messages
    // while unconnected, so the log calls below go out once the viewer is found.
    Client client(std::make_shared<SocketTransport>(socketPath()), 20ms);
    client.setOptions(holdUntilConnected | discoverViewers);
    // Two-byte characters after one odd byte: a cut on a byte count alone would split one.
    const std::string big = "x" + [] {
        std::string text;
        for (int i = 0; i < 1'000'000; ++i) text += "\u00e9";
        return text;
    }();
    client.log("Tag", 3, big, "", 0, "");
    for (int i = 1; i <= 5; ++i) client.log("Tag", 3, "small " + std::to_string(i), "", 0, "");
    // A long timeout, since encoding and sending some 2 MB takes time.
    const auto first = withoutTime(viewer->readLine(20s));
    ASSERT_TRUE(first);
    // The message text starts after the ": " that follows the tag.
    const auto text = first->substr(first->find(": ") + 2);
    EXPECT_LE(text.size(), maxLineBytes);
    EXPECT_EQ(text.substr(0, 3), "x\u00e9");
    const auto mark = text.rfind("\u2026 [cut ");
    ASSERT_NE(mark, std::string::npos) << text.substr(text.size() - 40);
    // The two bytes just before the mark must be one whole "é".
    EXPECT_EQ(text.substr(mark - 2, 2), "\u00e9") << "a character was split";
    // Since the text starts with the message, the mark's offset is the number of message bytes
    // kept.
    const std::size_t kept = mark;
    // The mark counts the dropped bytes. If 1,000,001 bytes were kept, it reads "… [cut 1000000
    // bytes]", because 2,000,001 − 1,000,001 = 1,000,000.
    EXPECT_EQ(text.substr(mark), "\u2026 [cut " + std::to_string(big.size() - kept) + " bytes]");
    // The five small messages logged after the big one arrive next, in order.
    for (int i = 1; i <= 5; ++i) {
        const auto line = withoutTime(viewer->readLine(20s));
        ASSERT_TRUE(line) << i;
        EXPECT_EQ(line->substr(line->find("] ") + 2), "info Tag: small " + std::to_string(i));
    }
}

// Clients that write faster than the viewer shows neither starve a quiet client nor hold up the signal.
// Measured in flood lines shown meanwhile, not in time: a turn over every connection shows at most
// some 500 lines of each (64 KiB), and the pipe to this test holds some 600 more.
TEST_F(LogViewer, FloodingClientsStarveNeitherAQuietOneNorTheSignal) {
    // An upper bound on flood lines, from the estimate in the comment above: a few turns of some
    // 500 lines per connection plus what the pipe holds.
    constexpr long fairShare = 20'000;
    auto viewer = startViewer();
    // floods counts printed flood lines. floodsAtQuiet takes that count when the quiet line shows,
    // and stays −1 until then.
    std::atomic<long> floods{0};
    std::atomic<long> floodsAtQuiet{-1};
    // Drains stdout on its own thread so the viewer never blocks on it. The loop ends on 30 s of
    // silence or when the viewer's stdout closes.
    std::thread reader([&] {
        while (const auto line = viewer->readLine(30s)) {
            if (line->ends_with("Tag: flood")) {
                ++floods;
            } else if (line->ends_with("Tag: quiet")) {
                floodsAtQuiet = floods.load();
            }
        }
    });
    // About 64 KiB of complete flood lines, sent whole by every flooder in each call.
    std::string block;
    while (block.size() < 65536) block += logLine("flood");
    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    for (int i = 0; i < 4; ++i) {
        // connectRaw runs here, in the capture, on the test thread. Each flooder then sends until
        // stop is set or send fails, as it does once the viewer has gone.
        flooders.emplace_back([&, fd = connectRaw()] {
            while (!stop && ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
            }
            ::close(fd);
        });
    }
    // The quiet connection is opened only after the flooders, so it cannot be served first merely
    // by being earlier.
    const int quiet = connectRaw();
    const auto flooding = std::chrono::steady_clock::now();
    while (floods < 10'000 && std::chrono::steady_clock::now() - flooding < 30s) std::this_thread::sleep_for(1ms);
    // Waiting for 10,000 flood lines makes sure the flood is at full rate before the quiet line is
    // sent.
    ASSERT_GE(floods, 10'000) << "the flood never showed";  // the flood is on
    const long floodsAtSend = floods;
    writeAll(quiet, logLine("quiet"));
    const auto sent = std::chrono::steady_clock::now();
    while (floodsAtQuiet < 0 && std::chrono::steady_clock::now() - sent < 30s) std::this_thread::sleep_for(1ms);
    ASSERT_GE(floodsAtQuiet, 0) << "the quiet client's line never appeared";
    // The flood lines printed between sending the quiet line and seeing it must stay under
    // fairShare.
    EXPECT_LT(floodsAtQuiet - floodsAtSend, fairShare) << "flood lines shown before the quiet one";
    const long floodsAtSignal = floods;
    // SIGTERM arrives while the flooders still send. The viewer must exit with status 0 within 30
    // s.
    viewer->signal(SIGTERM);
    const auto status = viewer->wait(30s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << status.value_or(-1);
    // stop is set only after the viewer has ended, so the flood lasts through the whole shutdown.
    stop = true;
    for (auto& flooder : flooders) flooder.join();
    // The reader ends once the viewer's stdout closes, so every line printed before the exit is
    // counted.
    reader.join();
    EXPECT_LT(floods - floodsAtSignal, fairShare) << "flood lines shown after the signal";
    ::close(quiet);
}

// With its stdout a pipe nobody reads, the viewer still serves the signal: it ends at once, with its
// usual status, and takes its socket away.
TEST_F(LogViewer, AFullStdoutDoesNotHoldUpTheSignal) {
    auto viewer = startViewer();
    const int fd = connectRaw();
    std::string block;
    while (block.size() < 65536) block += logLine("more than the pipe holds");
    // The viewer's stdout fills up; it may then stop reading, so the writes here never wait.
    const auto by = std::chrono::steady_clock::now() + 30s;
    // The bytes sitting unread in the viewer's stdout pipe, as FIONREAD reports them.
    int waiting = 0;
    // MSG_DONTWAIT makes a full socket buffer return at once instead of blocking the test. The
    // result is ignored, and the 5 ms pause gives the viewer time to print.
    auto send = [&] {
        [[maybe_unused]] const auto sent = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(5ms);
    };
    // Keeps sending until at least 48 KiB sit unread in the pipe, or 30 s pass. A failing ioctl
    // counts as not yet full.
    while ((::ioctl(viewer->output(), FIONREAD, &waiting) != 0 || waiting < 48 * 1024) &&
           std::chrono::steady_clock::now() < by) {
        send();
    }
    ASSERT_GE(waiting, 48 * 1024) << "the viewer's stdout never filled";
    // More than the rest of the pipe holds: the viewer has lines it cannot write.
    for (int i = 0; i < 40; ++i) send();
    // With writes pending to a full pipe, the signal must still end the viewer within 10 s.
    viewer->signal(SIGTERM);
    const auto status = viewer->wait(10s);
    ASSERT_TRUE(status.has_value()) << "the signal was not served";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // symlink_status checks the path entry itself, so any socket file left behind would be seen.
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
    ::close(fd);
}

// Started with stdin, stdout and stderr closed, the viewer's own descriptors stay off them: a message
// printed later must not land in its listening socket or a connection.
TEST_F(LogViewer, StartedWithTheStandardDescriptorsClosedItKeepsItsOwnOffThem) {
    // The shell closes descriptors 0, 1 and 2, then execs the viewer. The lowest free numbers,
    // which the viewer's first descriptors would get, are then those three.
    test::ChildProcess viewer({"/bin/sh", "-c", std::string("exec ") + VX_LOG_VIEWER + " <&- >&- 2>&-"},
                              {"XDG_RUNTIME_DIR=" + runtimeDir()});
    // Nothing can be read from this viewer, so the socket file appearing is taken as the sign it
    // is ready.
    const auto by = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(fs::symlink_status(socketPath())) && std::chrono::steady_clock::now() < by) {
        std::this_thread::sleep_for(5ms);
    }
    const std::string fds = "/proc/" + std::to_string(viewer.pid()) + "/fd/";
    // Each standard descriptor must be either not open, when read_symlink fails, or /dev/null.
    for (const char* standard : {"0", "1", "2"}) {
        std::error_code error;
        const std::string target = fs::read_symlink(fds + standard, error).string();
        EXPECT_TRUE(error || target == "/dev/null") << standard << " is " << target;
    }
    viewer.signal(SIGTERM);
    const auto status = viewer.wait(10s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << status.value_or(-1);
}

// Out of descriptors, the viewer waits for one to come free instead of spinning on the waiting connections.
TEST_F(LogViewer, OutOfDescriptorsItDoesNotSpin) {
    // ulimit -n 32 caps the viewer's descriptors. Its merged output lets the test wait for the
    // listening line.
    test::ChildProcess viewer({"/bin/sh", "-c", std::string("ulimit -n 32 && exec ") + VX_LOG_VIEWER},
                              {"XDG_RUNTIME_DIR=" + runtimeDir()}, test::ChildProcess::StandardError::withStandardOutput);
    ASSERT_TRUE(viewer.waitForLine("log-viewer: listening on " + socketPath()));
    std::vector<int> connections;
    // Sixty connections are more than 32 descriptors can hold, so some stay waiting, not yet
    // accepted.
    for (int i = 0; i < 60; ++i) connections.push_back(connectRaw());
    // Its CPU time over two seconds of waiting connections.
    const auto cpu = [&] {
        std::ifstream stat("/proc/" + std::to_string(viewer.pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14) ticks += std::stol(field);  // utime, stime
        }
        return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    };
    // A short settling time before the first sample.
    std::this_thread::sleep_for(200ms);
    const double before = cpu();
    std::this_thread::sleep_for(2s);
    // Under 0.4 CPU seconds over 2 s of waiting, that is below a fifth of one core.
    EXPECT_LT(cpu() - before, 0.4) << "seconds of CPU in two seconds";
    for (const int fd : connections) ::close(fd);
    viewer.signal(SIGTERM);
    EXPECT_TRUE(viewer.wait(10s));
}

TEST_F(LogViewer, OneViewerAtATimeAStaleSocketIsReclaimedAndTheSignalRemovesIt) {
    auto viewer = startViewer();
    // A second viewer on the same runtime folder, while the first listens, must refuse with a
    // message naming another process and exit with 1.
    test::ChildProcess second({VX_LOG_VIEWER}, {"XDG_RUNTIME_DIR=" + runtimeDir()},
                              test::ChildProcess::StandardError::withStandardOutput);
    const auto refusal = second.readLine();
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("another process"), std::string::npos) << *refusal;
    const auto status = second.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;

    // Killed outright, it leaves its socket behind; the next viewer takes it over.
    viewer->signal(SIGKILL);
    // The wait reaps the killed viewer. SIGKILL leaves it no chance to remove its socket, which
    // the next line checks.
    viewer->wait();
    EXPECT_TRUE(fs::exists(fs::symlink_status(socketPath())));
    // startViewer expects the usual listening line, so the new viewer must take over the stale
    // socket.
    viewer = startViewer();

    // SIGTERM and SIGINT must each give exit status 0 and remove the socket. After SIGTERM a fresh
    // viewer is started for the SIGINT round.
    for (const int signal : {SIGTERM, SIGINT}) {
        viewer->signal(signal);
        const auto ended = viewer->wait();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended;
        EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
        if (signal == SIGTERM) viewer = startViewer();
    }
}

// chmod to 0755 undoes the fixture's 0700. The viewer must then refuse the folder and exit with 1.
TEST_F(LogViewer, RefusesARuntimeFolderOpenToOthersAndArguments) {
    ::chmod(runtimeDir().c_str(), 0755);
    test::ChildProcess open({VX_LOG_VIEWER}, {"XDG_RUNTIME_DIR=" + runtimeDir()},
                            test::ChildProcess::StandardError::withStandardOutput);
    const auto refusal = open.readLine();
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("open to other users"), std::string::npos) << *refusal;
    auto status = open.wait();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1);

    // An unknown argument ends the viewer with status 64, even with an empty environment.
    test::ChildProcess usage({VX_LOG_VIEWER, "--bogus"}, {}, test::ChildProcess::StandardError::withStandardOutput);
    status = usage.wait();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 64);
}

TEST_F(LogViewer, AListenerOfAnotherUserReceivesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // Made before fork: the child only makes system calls.
    const std::string path = viewerSocketPath(true);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The child binds while still root, then takes gid and uid 65534 before it listens. It reports
    // 'r' once ready.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 16) != 0) ::_exit(3);
        const char ready = 'r';
        if (::write(report[1], &ready, 1) != 1) ::_exit(4);
        // total adds up bytes over all connections, so each report is 'y' once anything at all has
        // arrived, and otherwise 'n'.
        long total = 0;
        for (;;) {
            const int connection = ::accept(fd, nullptr, nullptr);
            if (connection < 0) ::_exit(5);
            char buffer[4096];
            for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) total += n;
            ::close(connection);
            const char got = total > 0 ? 'y' : 'n';
            if (::write(report[1], &got, 1) != 1) ::_exit(6);
        }
    }
    ::close(report[1]);
    char ready = 0;
    // The parent closed its write end above, so this read returns only the child's 'r', or fails
    // if the child exited early.
    ASSERT_EQ(::read(report[0], &ready, 1), 1);

    Client client(std::make_shared<SocketTransport>(path), 20ms);
    client.setOptions(holdUntilConnected | discoverViewers);
    client.log("Tag", 3, "secret", "", 0, "");
    // Several attempts reach the listener; each one closes before anything is sent.
    std::string answers;
    // Collects the reports of three connection attempts the client made.
    while (answers.size() < 3) {
        char got;
        ASSERT_EQ(::read(report[0], &got, 1), 1);
        answers.push_back(got);
    }
    // "nnn" means none of the three connections received a byte.
    EXPECT_EQ(answers, "nnn");
    // Nothing went out: the client is not connected and still holds the one message.
    EXPECT_FALSE(client.status().connected);
    EXPECT_EQ(client.status().held, 1u);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(report[0]);
}

}  // namespace
}  // namespace vx::remote_log_viewer::testing
