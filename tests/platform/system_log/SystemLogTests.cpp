/*
 * Tests the system log facility. `MemorySystemLog` keeps texts verbatim. `systemLog()` gives a
 * `Journal` until another log is set, and setting `nullptr` restores the `Journal`. `Journal`
 * behaviour is checked against the live socket only in a child copy of this binary: each public
 * `Journal` test calls `runChild`, which reruns `/proc/self/exe` with the child variable set and a
 * filter selecting one `DISABLED_` `JournalChild` case. It then requires exit status 0 and one
 * passed test. Each child body calls `enterPrivateRun`, binds or leaves out the socket, and
 * captures standard output and error with `Redirected`. It then checks either the datagram fields
 * parsed by `parseEntry` or the fallback text on standard error.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb/ChildProcess.hpp"
#include "system_log/SystemLog.hpp"

namespace vx::system_log {
namespace {

TEST(MemorySystemLog, KeepsEveryTextAsItIs) {
    MemorySystemLog log;
    log.write("one");
    log.write("two\nlines \"quoted\"");
    log.write("");
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"one", "two\nlines \"quoted\"", ""}));
}

TEST(SystemLog, IsTheJournalUntilAnotherIsPutInPlace) {
    // `dynamic_cast` yields non-null for a `Journal` or a type derived from it.
    EXPECT_NE(dynamic_cast<Journal*>(systemLog().get()), nullptr);
    auto memory = std::make_shared<MemorySystemLog>();
    setSystemLog(memory);
    // Four threads write at once through the swapped-in log; a count of 4 shows every write
    // reached it.
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([] { systemLog()->write("entry"); });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(memory->entries().size(), 4u);
    setSystemLog(nullptr);
    EXPECT_NE(dynamic_cast<Journal*>(systemLog().get()), nullptr);
}

// The live journal. Each case runs this program again as a child with only its DISABLED_
// body selected; the body gives its thread a mount namespace of its own with an empty /run,
// so it controls what sits at the journal's socket path without touching the machine's.

constexpr const char* childVariable = "VX_SYSTEM_LOG_CHILD";

// Only the variable's presence counts, not its value.
bool isChild() { return std::getenv(childVariable) != nullptr; }

void enterPrivateRun() {
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno) << " (needs root)";
    // Makes every mount private recursively, so the tmpfs mounted next does not propagate back to
    // the host's namespace.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    // The empty tmpfs hides the real journal socket; the two directories then give the socket path
    // an existing parent while the socket itself is absent.
    ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
    ASSERT_EQ(::mkdir("/run/systemd", 0755), 0);
    ASSERT_EQ(::mkdir("/run/systemd/journal", 0755), 0);
}

// A datagram socket bound where the journal's would be.
int bindJournalSocket() {
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // No terminator is copied, but `address` was zero-initialised, so the path stays terminated as
    // long as it is shorter than `sun_path`.
    std::memcpy(address.sun_path, journalSocketPath.data(), journalSocketPath.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "bind: " << std::strerror(errno);
    }
    // 8 << 20 is 8 MiB. `SO_RCVBUFFORCE` needs privilege and can exceed the system's normal cap,
    // so every entry's datagram can queue before the test reads any; the result is not checked.
    int size = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    return fd;
}

std::string readWhole(int fd) {
    std::string data;
    char buffer[65536];
    ::lseek(fd, 0, SEEK_SET);
    // The loop stops at end of file (0) or on error (-1).
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<std::size_t>(n));
    return data;
}

// One datagram of the journal's native protocol; a large entry comes as a memory file
// passed along with an empty datagram.
std::string receiveDatagram(int socket) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) {
        ADD_FAILURE() << "no entry arrived";
        return {};
    }
    // Starts with 4 MiB of room for an inline datagram and is shrunk to the received size below.
    std::string data(4 << 20, '\0');
    iovec part{data.data(), data.size()};
    // Room for one control message carrying one descriptor, aligned as `cmsghdr` requires.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (received < 0) {
        ADD_FAILURE() << "recvmsg: " << std::strerror(errno);
        return {};
    }
    data.resize(static_cast<std::size_t>(received));
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
            // When a descriptor arrives, that file's whole contents replace the datagram's
            // payload, which for a large entry is empty.
            data = readWhole(fd);
            ::close(fd);
        }
    }
    return data;
}

// Fields are "NAME=value\n", or "NAME\n", a 64-bit little-endian length, the value and "\n".
std::map<std::string, std::string> parseEntry(std::string_view data) {
    std::map<std::string, std::string> fields;
    while (!data.empty()) {
        std::size_t lineEnd = data.find('\n');
        std::size_t equals = data.find('=');
        if (lineEnd == std::string_view::npos) {
            ADD_FAILURE() << "unterminated field";
            break;
        }
        // `find('=')` searched all of the remaining data, so it may hit a later field; only an `=`
        // before this line's end, never `npos`, marks a "NAME=value" field.
        if (equals < lineEnd) {
            fields[std::string(data.substr(0, equals))] = std::string(data.substr(equals + 1, lineEnd - equals - 1));
            data.remove_prefix(lineEnd + 1);
            continue;
        }
        std::string name(data.substr(0, lineEnd));
        data.remove_prefix(lineEnd + 1);
        std::uint64_t length = 0;
        // Reads bytes 7 down to 0, so byte 0 ends up lowest: bytes 05 00 00 00 00 00 00 00 give a
        // length of 5.
        for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
        fields[name] = std::string(data.substr(8, length));
        // Skips the 8 length bytes, the value and its closing newline.
        data.remove_prefix(8 + length + 1);
    }
    return fields;
}

// Standard output or error sent to a memory file until taken back.
class Redirected {
public:
    // `saved_` is declared before `file_`, so the original target is duplicated before `dup2`
    // replaces it. `fflush(nullptr)` first pushes out all stdio output buffered for the original
    // target.
    explicit Redirected(int fd) : fd_(fd), saved_(::dup(fd)), file_(::memfd_create("captured", MFD_CLOEXEC)) {
        std::fflush(nullptr);
        ::dup2(file_, fd_);
    }
    std::string take() {
        // Flushes before restoring, so text still buffered in stdio lands in the memory file
        // rather than the real stream.
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        std::string text = readWhole(file_);
        ::close(saved_);
        ::close(file_);
        return text;
    }

private:
    int fd_, saved_, file_;
};

std::string largeText() {
    std::string text;
    // Each line holds quotes, a backslash and a newline; lines are added until at least 100 KiB,
    // then the text is cut to exactly 102,400 bytes.
    for (int line = 0; text.size() < 100 * 1024; ++line) text += "line " + std::to_string(line) + " \"x\" \\\n";
    text.resize(100 * 1024);
    return text;
}

TEST(JournalChild, DISABLED_WritesEntriesToTheSocket) {
    if (!isChild()) GTEST_SKIP();
    enterPrivateRun();
    int socket = bindJournalSocket();
    const std::vector<std::string> texts = {"two\nlines", "quotes \" ' and back\\slashes \\n %@ %s", largeText()};
    Redirected out(STDOUT_FILENO), err(STDERR_FILENO);
    Journal journal;
    for (const auto& text : texts) journal.write(text);
    // Both streams are restored before any expectation, so gtest's own failure messages reach the
    // real output.
    const std::string printed = out.take(), complained = err.take();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(complained, "");
    for (const auto& text : texts) {
        const auto fields = parseEntry(receiveDatagram(socket));
        // Exactly three fields: the message, the priority and the identifier, with no code
        // location.
        EXPECT_EQ(fields.size(), 3u) << "no code location or other fields";
        EXPECT_EQ(fields.count("MESSAGE") ? fields.at("MESSAGE") : "<none>", text);
        EXPECT_EQ(fields.count("PRIORITY") ? fields.at("PRIORITY") : "<none>", "5");
        EXPECT_EQ(fields.count("SYSLOG_IDENTIFIER") ? fields.at("SYSLOG_IDENTIFIER") : "<none>",
                  "vx_system_log_tests");
    }
    ::close(socket);
}

void expectStandardErrorInstead(const std::string& reason) {
    Redirected out(STDOUT_FILENO), err(STDERR_FILENO);
    Journal journal;
    journal.write("first \"text\"\nsystem log: a forged line \x1b[2J\xc2\x9b\u202e");
    journal.write("second");
    const std::string printed = out.take(), complained = err.take();
    EXPECT_EQ(printed, "");
    // One line per entry, nothing in it acting on the terminal.
    EXPECT_EQ(complained, "system log: " + reason +
                              "; entries go to standard error\nfirst \"text\"\\nsystem log: a forged line "
                              "\\x1b[2J\\u009b\\u202e\nsecond\n");
}

TEST(JournalChild, DISABLED_WithoutTheSocketWritesToStandardError) {
    if (!isChild()) GTEST_SKIP();
    enterPrivateRun();
    expectStandardErrorInstead("no journal at /run/systemd/journal/socket");
}

TEST(JournalChild, DISABLED_WithAStaleSocketWritesToStandardError) {
    if (!isChild()) GTEST_SKIP();
    enterPrivateRun();
    ::close(bindJournalSocket());  // the file stays, nobody listens
    expectStandardErrorInstead("the journal refused an entry (Connection refused)");
}

// A thread stuck writing to a stderr nobody reads holds the fallback's lock when the process forks;
// the child still gets its entries out.
TEST(JournalChild, DISABLED_AForkedChildWritesWhileItsParentIsStuckWriting) {
    if (!isChild()) GTEST_SKIP();
    enterPrivateRun();
    int full[2];
    // Non-blocking, so the fill loop ends when the pipe is full instead of hanging; `F_SETFL 0`
    // then clears `O_NONBLOCK` so the stuck thread's write blocks.
    ASSERT_EQ(::pipe2(full, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string chunk(4096, 'f');
    while (::write(full[1], chunk.data(), chunk.size()) > 0) {
    }
    ::fcntl(full[1], F_SETFL, 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(full[1], STDERR_FILENO);
    // With no socket bound, `Journal` falls back to standard error, now the full pipe, and blocks
    // there.
    std::thread stuck([] { Journal().write("stuck"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it holds the lock, blocked in its write
    const pid_t child = ::fork();
    if (child == 0) {
        // The child's standard error goes to `/dev/null`, so its fallback write cannot block the
        // way the parent's did.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        Journal().write("from the child");
        ::_exit(0);
    }
    int status = -1;
    // Polls with `WNOHANG` up to 1000 times 10 ms, about 10 s, leaving `status` at -1 if the child
    // never ends.
    for (int i = 0; i < 1000 && ::waitpid(child, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    // A child that never ended is killed; `status` stays -1, so the expectation below fails.
    if (status == -1) ::kill(child, SIGKILL);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not get its entry out: " << status;
    // Read, the pipe lets the stuck write finish.
    ::close(full[1]);
    char buffer[4096];
    // Draining the pipe lets the blocked write finish, so `stuck.join()` returns.
    while (::read(full[0], buffer, sizeof buffer) > 0) {
    }
    stuck.join();
    ::close(full[0]);
}

void runChild(const std::string& test) {
    if (isChild()) GTEST_SKIP();
    // Mounting a private `/run` needs root, so without it the case is skipped instead of failing.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a /run of its own";
    // Appended in place: GCC 12 warns falsely (-Warray-bounds) on a temporary string plus a literal.
    std::string filter = "--gtest_filter=JournalChild.";
    filter += test;
    std::string variable(childVariable);
    variable += "=1";
    // `--gtest_also_run_disabled_tests` lets the selected `DISABLED_` body run. The variable makes
    // `isChild` true, so that body proceeds while any `runChild` in the child skips.
    test::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests", filter}, {variable},
                             test::ChildProcess::StandardError::withStandardOutput);
    std::string output;
    while (auto line = child.readLine(std::chrono::seconds(20))) output += *line + "\n";
    const auto status = child.wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the child did not end\n" << output;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
    // Finding "[  PASSED  ] 1 test" shows the filtered case actually ran, not that it merely
    // skipped.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(Journal, EntriesCarryTheTextThePriorityAndTheExecutable) { runChild("DISABLED_WritesEntriesToTheSocket"); }

TEST(Journal, WithoutAJournalTheTextGoesToStandardError) {
    runChild("DISABLED_WithoutTheSocketWritesToStandardError");
}

TEST(Journal, AStaleSocketSendsTheTextToStandardError) { runChild("DISABLED_WithAStaleSocketWritesToStandardError"); }

TEST(Journal, AForkedChildWritesWhileItsParentIsStuckWriting) {
    runChild("DISABLED_AForkedChildWritesWhileItsParentIsStuckWriting");
}

}  // namespace
}  // namespace vx::system_log
