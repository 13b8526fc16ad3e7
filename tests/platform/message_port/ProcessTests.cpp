/*
 * Runs message ports across processes made with fork. A second process cannot take a live name,
 * and the socket left by a dead process is reclaimed. A lock held on the port folder makes
 * creation give up with a reason, and under root, server and client each refuse a peer of another
 * user. Children report through exit codes, which the parent reads with exitStatusOf.
 */
#include "message_port/Frame.hpp"
#include "message_port/LocalPort.hpp"
#include "message_port/PortError.hpp"
#include "message_port/PortPath.hpp"
#include "message_port/SendRequest.hpp"
#include "message_port/ServeLoop.hpp"
#include "RuntimeDirFixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vx::msgport;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr uid_t nobody = 65534;
const Seconds oneSecond{1.0};

// The zeroed struct supplies the terminating NUL after the copied path.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

// Retries waitpid when a signal interrupts it, and reports death by signal as 128 plus the signal
// number, so a crashed child never reads as exit 0.
int exitStatusOf(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// These tests fork; no other thread may run at that moment, so no ServeLoop is alive across a fork.
class ProcessTest : public RuntimeDirFixture {};

TEST_F(ProcessTest, AnotherProcessCannotTakeALiveName) {
    auto port = LocalPort::create("taken");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 1;
        try {
            // Even with takeover allowed, the live port belongs to another process, so creation
            // must fail with nameInUse. Exit 0 marks that refusal, 2 any other error and 1
            // success.
            LocalPort::create("taken", {.allowInProcessTakeover = true});
        } catch (const PortError& e) {
            code = e.reason() == PortError::Reason::nameInUse ? 0 : 2;
        }
        ::_exit(code);
    }
    EXPECT_EQ(exitStatusOf(child), 0) << "the child took a live name";
    EXPECT_TRUE(port->isValid());
    // The original port still answers, so the child neither removed nor replaced its socket.
    ServeLoop loop(port, [](std::int32_t, std::optional<Bytes>) { return std::optional<Bytes>(Bytes{5}); });
    EXPECT_EQ(sendRequest("taken", 1, std::nullopt, oneSecond, oneSecond).reply, Bytes{5});
}

// A process that takes the port folder's lock and keeps it (stopped mid-creation, or any program of the
// user) delays a new port by at most the lock's patience, then the creation fails saying why.
TEST_F(ProcessTest, AFolderLockHeldByAnotherProcessDelaysANewPortOnlyForAWhile) {
    const std::string path = socketPath("held", DirectoryAccess::create);
    const std::string directory = path.substr(0, path.rfind('/'));
    int ready[2];
    // The pipe makes the parent wait until the holder owns the exclusive flock, so creation meets
    // a held lock.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        [[maybe_unused]] const auto written = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    try {
        LocalPort::create("held");
        ADD_FAILURE() << "a port was made while another process held the folder's lock";
    } catch (const PortError& error) {
        EXPECT_EQ(error.reason(), PortError::Reason::directoryUnavailable);
        EXPECT_NE(std::string(error.what()).find("held the lock"), std::string::npos) << error.what();
    }
    ::kill(holder, SIGKILL);
    // Reaping the killed holder closes its descriptor and with it the flock, so the next create
    // can proceed.
    exitStatusOf(holder);
    // Once the holder is gone, the name is there to take.
    auto port = LocalPort::create("held");
    EXPECT_TRUE(port->isValid());
}

TEST_F(ProcessTest, NameOfADeadProcessIsReclaimed) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            // _exit skips destructors, so the socket file stays behind with nobody listening.
            auto port = LocalPort::create("orphan");
            ::_exit(0); // dies without cleaning up
        } catch (...) {
            ::_exit(1);
        }
    }
    ASSERT_EQ(exitStatusOf(child), 0);
    // The leftover file gives code -3, and the create that follows reclaims the name rather than
    // calling it in use.
    EXPECT_EQ(sendRequest("orphan", 1, std::nullopt, oneSecond, oneSecond).code(), -3);
    auto port = LocalPort::create("orphan");
    ServeLoop loop(port, [](std::int32_t, std::optional<Bytes>) { return std::optional<Bytes>(Bytes{6}); });
    EXPECT_EQ(sendRequest("orphan", 1, std::nullopt, oneSecond, oneSecond).reply, Bytes{6});
}

TEST_F(ProcessTest, ServerRefusesAClientOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a client as another user";
    }
    std::atomic<int> handled{0};
    auto port = LocalPort::create("guarded", {.receiveTimeout = Seconds(2)});
    const std::string path = port->path();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Effective user nobody, but file-system access as root, so the private directory stays reachable:
        // the server sees the effective user.
        if (::setresgid(nobody, nobody, 0) != 0 || ::setresuid(nobody, nobody, 0) != 0) {
            ::_exit(10);
        }
        ::setfsuid(0);
        // The child exits 10 if the id switch failed, 11 if connect failed, 12 if nothing happened
        // within five seconds and 13 if reply bytes came; 0 means the server hung up without
        // replying.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = addressOf(path);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::_exit(11);
        }
        const auto header = encodeRequestHeader({1, false, 0});
        static_cast<void>(::send(fd, header.data(), header.size(), MSG_NOSIGNAL));
        std::uint8_t reply[replyHeaderSize];
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) {
            ::_exit(12);
        }
        ::_exit(::recv(fd, reply, sizeof reply, 0) > 0 ? 13 : 0);
    }
    ServeOutcome outcome = ServeOutcome::noConnection;
    // Polls up to 100 times for 100 ms each, about ten seconds, until serveReady finds a
    // connection.
    for (int i = 0; i < 100 && outcome == ServeOutcome::noConnection; ++i) {
        pollfd p{port->pollFd(), POLLIN, 0};
        ::poll(&p, 1, 100);
        outcome = port->serveReady([&](std::int32_t, std::optional<Bytes>) {
            ++handled;
            return std::optional<Bytes>(Bytes{1});
        });
    }
    // The connection of a different effective user is dropped before the handler runs, so handled
    // stays 0.
    EXPECT_EQ(outcome, ServeOutcome::dropped);
    EXPECT_EQ(handled.load(), 0);
    EXPECT_EQ(exitStatusOf(child), 0) << "the client of another user got a reply or could not connect";
}

TEST_F(ProcessTest, ClientRefusesAServerOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a server as another user";
    }
    const std::string path = socketPath("impostor", DirectoryAccess::create);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = addressOf(path);
    // The socket is bound as root, but listen() runs in the child after the switch to nobody, so
    // its peer credentials show nobody.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The listener's credentials are taken at listen(), after the switch to nobody.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0 || ::listen(listener, 4) != 0) {
            ::_exit(10);
        }
        static_cast<void>(::write(ready[1], "r", 1));
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) {
            ::_exit(11);
        }
        const int conn = ::accept(listener, nullptr, nullptr);
        std::uint8_t request[requestHeaderSize];
        pollfd c{conn, POLLIN, 0};
        ::poll(&c, 1, 5000);
        // The client hangs up without sending anything.
        ::_exit(::recv(conn, request, sizeof request, 0) > 0 ? 12 : 0);
    }
    ::close(listener);
    char byte = 0;
    // Waits until the child listens, so the request meets a server of another user rather than a
    // refused connect.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // The client gives up with code -3 after connecting, without sending; the child exits 0 only
    // when it reads nothing.
    EXPECT_EQ(sendRequest("impostor", 1, Bytes{1, 2, 3}, oneSecond, oneSecond).code(), -3);
    EXPECT_EQ(exitStatusOf(child), 0) << "the server of another user received the request";
    ::close(ready[0]);
    ::close(ready[1]);
}
