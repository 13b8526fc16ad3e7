/*
 * Exercises the message-port client and server end to end over Unix domain sockets, each test
 * inside the shared transport fixture. A Client sends a request to a named port; a Server created
 * for that name passes it to its handler, which runs on the server's own run-loop thread, and the
 * handler's reply comes back to the client. FunctionHandler records every message ID and payload
 * it receives so tests can check what arrived, and answering builds handlers with a fixed reply.
 * The tests cover absent versus empty payloads and replies, missing and stale ports, time-outs,
 * one name passing between servers, release of the server from any thread, handler swaps, and a
 * name held by another process.
 */
#include <sys/socket.h>
#include <sys/wait.h>
#include <csignal>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MessagePortCommunication/MessagePortsClient.hpp"
#include "MessagePortCommunication/MessagePortsServer.hpp"
#include "TestSupport.hpp"
#include "../platform/message_port/SlowPeer.hpp"
#include "dispatch/RunLoop.hpp"
#include "message_port/LocalPort.hpp"
#include "message_port/PortPath.hpp"
#include "message_port/SendRequest.hpp"

namespace {

using namespace std::chrono_literals;
using msgtest::bytesOf;
using vx::MessagePorts::Bytes;
using vx::MessagePorts::Client;
using vx::MessagePorts::Name;
using vx::MessagePorts::Server;

// Answers with whatever its function gives and records what it was asked.
class FunctionHandler : public vx::MessagePortMessageHandler {
public:
    using Body = std::function<std::optional<Bytes>(std::int32_t, std::optional<Bytes>)>;
    // The body decides the reply; the handler only records the call before delegating to it.
    explicit FunctionHandler(Body body) : body_(std::move(body)) {}

    // The copy of the payload is pushed under the lock before the original moves into the body.
    // The lock is released first, so a body that sleeps or blocks never stalls ids() or payloads()
    // readers on the test thread.
    std::optional<Bytes> handle(std::int32_t messageID, std::optional<Bytes> data) override {
        {
            std::lock_guard lock(mutex_);
            ids_.push_back(messageID);
            payloads_.push_back(data);
        }
        return body_(messageID, std::move(data));
    }

    // Returns a copy taken under the lock, so the test thread can inspect it while the server
    // thread may still be appending.
    std::vector<std::int32_t> ids() const {
        std::lock_guard lock(mutex_);
        return ids_;
    }
    std::vector<std::optional<Bytes>> payloads() const {
        std::lock_guard lock(mutex_);
        return payloads_;
    }

private:
    Body body_;
    // Mutable so the const accessors can lock it.
    mutable std::mutex mutex_;
    std::vector<std::int32_t> ids_;
    std::vector<std::optional<Bytes>> payloads_;
};

// The reply is captured by value, so every call returns the same reply whatever the message ID or
// payload.
std::shared_ptr<FunctionHandler> answering(std::optional<Bytes> reply) {
    return std::make_shared<FunctionHandler>([reply](std::int32_t, std::optional<Bytes>) { return reply; });
}

// Any exception from request propagates, which lets ASSERT_NO_THROW in the caller report it as a
// failure.
std::optional<Bytes> requestOrThrowNothing(const Client& client, const std::optional<Bytes>& payload) {
    return client.request(payload);
}

class ClientServerTest : public msgtest::TransportFixture {};

struct TransportCase {
    const char* label;
    std::optional<Bytes> payload;
    // Not optional, unlike payload, because an absent payload reaches the handler as an empty byte
    // vector.
    Bytes expectedPayload; // what the handler sees: always present
    std::optional<Bytes> reply;
};

TEST_F(ClientServerTest, PayloadsAndRepliesKeepAbsentAndEmptyApart) {
    const std::vector<TransportCase> cases = {
        {"absent payload, absent reply", std::nullopt, {}, std::nullopt},
        {"absent payload, empty reply", std::nullopt, {}, Bytes{}},
        {"empty payload, reply with data", Bytes{}, {}, bytesOf("pong")},
        {"payload with data, absent reply", bytesOf("ping"), bytesOf("ping"), std::nullopt},
        {"payload with data, empty reply", bytesOf("ping"), bytesOf("ping"), Bytes{}},
        {"binary payload, binary reply", Bytes{0, 0xFF, 0, 7}, Bytes{0, 0xFF, 0, 7}, Bytes{0xFE, 0}},
        {"large payload", Bytes(300000, 0x5A), Bytes(300000, 0x5A), Bytes(1, 1)},
    };
    // Each case creates its own server and client on one name. The server is released when the
    // iteration ends, before the next case creates one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto handler = answering(c.reply);
        auto server = Server::create(Name("vx.test.table"), handler);
        ASSERT_NE(server, nullptr);
        const Client client(Name("vx.test.table"));
        std::optional<Bytes> reply;
        ASSERT_NO_THROW(reply = requestOrThrowNothing(client, c.payload));
        EXPECT_EQ(reply, c.reply);
        // Exactly one handler call per request, with nothing duplicated or left over from an
        // earlier case.
        ASSERT_EQ(handler->payloads().size(), 1u);
        // An absent payload goes out as present zero bytes.
        EXPECT_EQ(handler->payloads()[0], std::optional<Bytes>(c.expectedPayload));
        // Client always sends its fixed Client::messageID, so the handler sees only that ID.
        EXPECT_EQ(handler->ids(), std::vector<std::int32_t>{Client::messageID});
    }
}

TEST_F(ClientServerTest, MissingAndStalePortsAreNoPort) {
    const Client missing(Name("vx.test.nobody"));
    try {
        missing.request(bytesOf("x"));
        ADD_FAILURE() << "no error for a missing port";
    } catch (const Client::Error& error) {
        EXPECT_TRUE(error.isNoPort());
        // A no-port error compares equal to the one built by the noPort factory.
        EXPECT_EQ(error, Client::Error::noPort());
    }

    // A socket file that nobody listens on any more.
    const std::string path = vx::msgport::socketPath("vx.test.stale", vx::msgport::DirectoryAccess::create);
    {
        // Bind and listen, then close without unlinking. The socket file stays on disk, but with
        // no listener a connect to it is refused.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most sizeof sun_path - 1 bytes, so the zero-initialised addr keeps its
        // terminator even for a long path.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        ::close(fd);
    }
    const Client stale(Name("vx.test.stale"));
    try {
        stale.request(std::nullopt);
        ADD_FAILURE() << "no error for a stale port";
    } catch (const Client::Error& error) {
        EXPECT_TRUE(error.isNoPort());
        // A no-port error carries no result code.
        EXPECT_FALSE(error.resultCodeStatus().has_value());
    }

    // The stale file does not keep a server from the name.
    auto server = Server::create(Name("vx.test.stale"), answering(bytesOf("ok")));
    ASSERT_NE(server, nullptr);
    // The same Client object succeeds once a server exists, so a failed earlier request leaves
    // nothing behind that blocks later ones.
    EXPECT_EQ(stale.request(std::nullopt), bytesOf("ok"));
}

TEST_F(ClientServerTest, SlowServerGivesReceiveTimeout) {
    auto server = Server::create(Name("vx.test.slow"),
                                 std::make_shared<FunctionHandler>([](std::int32_t, std::optional<Bytes>) {
                                     // Sleeps 1.5 s, longer than the client's time-out, which the
                                     // comment in the large-copy test puts at about a third of
                                     // three seconds.
                                     std::this_thread::sleep_for(1500ms);
                                     return std::optional<Bytes>(bytesOf("late"));
                                 }));
    ASSERT_NE(server, nullptr);
    try {
        Client(Name("vx.test.slow")).request(bytesOf("x"));
        ADD_FAILURE() << "no error for a late reply";
    } catch (const Client::Error& error) {
        // -2 is the result code the client reports here for a reply that comes too late.
        EXPECT_EQ(error.resultCodeStatus(), std::optional<std::int32_t>(-2));
        EXPECT_EQ(error, Client::Error::resultCode(-2));
        EXPECT_FALSE(error.isNoPort());
    }
}

TEST_F(ClientServerTest, ALargeCopyReachesAPortThatTakesItSlowlyButSteadily) {
    // 60 MiB taken in pieces of 512 KiB, one every 25 ms: about three seconds in all, three times the
    // client's time-out, yet never a pause near it.
    const std::size_t size = 60 * 1024 * 1024;
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Fills the buffer with a repeating pattern, so dropped, repeated or shifted bytes show up
        // in the comparison below.
        payload[i] = static_cast<std::uint8_t>(i % 253);
    }
    // A bare peer that reads in 512 KiB pieces 25 ms apart, per the comment above, and answers
    // "taken", the reply checked below.
    SlowPeer peer("vx.test.slow-reader", {512 * 1024, 25ms, std::nullopt, bytesOf("taken"), std::nullopt});
    ASSERT_TRUE(peer.listening());
    std::optional<Bytes> reply;
    ASSERT_NO_THROW(reply = Client(Name("vx.test.slow-reader")).request(payload));
    EXPECT_EQ(reply, bytesOf("taken"));
    // The raw bytes the peer received: a request header of requestHeaderSize bytes followed by the
    // whole payload.
    const Bytes request = peer.request();
    ASSERT_EQ(request.size(), vx::msgport::requestHeaderSize + size);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), request.begin() + vx::msgport::requestHeaderSize));
}

TEST_F(ClientServerTest, HandlerSeesEveryMessageID) {
    auto handler = answering(bytesOf("r"));
    auto server = Server::create(Name("vx.test.ids"), handler);
    ASSERT_NE(server, nullptr);
    // Calls sendRequest directly, because Client always uses its own messageID. The list includes
    // a negative ID and zero.
    for (const std::int32_t id : {7, -1, 0}) {
        const Bytes payload = bytesOf("p");
        const auto result = vx::msgport::sendRequest("vx.test.ids", id, std::span<const std::uint8_t>(payload), 1.0s,
                                                     1.0s);
        EXPECT_EQ(result.status, vx::msgport::SendStatus::success);
    }
    // The requests are sent one after another, so the handler records the IDs in sending order.
    EXPECT_EQ(handler->ids(), (std::vector<std::int32_t>{7, -1, 0}));
}

TEST_F(ClientServerTest, NewServerOfTheSameNameTakesOver) {
    auto first = answering(bytesOf("first"));
    auto second = answering(bytesOf("second"));
    auto older = Server::create(Name("vx.test.takeover"), first);
    ASSERT_NE(older, nullptr);
    const Client client(Name("vx.test.takeover"));
    EXPECT_EQ(client.request(std::nullopt), bytesOf("first"));

    auto newer = Server::create(Name("vx.test.takeover"), second);
    ASSERT_NE(newer, nullptr);
    // Creating a second server for the name invalidates the first.
    EXPECT_FALSE(older->isValid());
    EXPECT_TRUE(newer->isValid());
    EXPECT_EQ(client.request(std::nullopt), bytesOf("second"));

    // The older server's teardown still works, and leaves the newer one serving.
    older.reset();
    EXPECT_EQ(client.request(std::nullopt), bytesOf("second"));
    // The first handler saw only the request before the takeover, and the second saw both requests
    // after it.
    EXPECT_EQ(first->payloads().size(), 1u);
    EXPECT_EQ(second->payloads().size(), 2u);

    newer.reset();
    // With no server left for the name, any request throws.
    EXPECT_THROW(client.request(std::nullopt), Client::Error);
}

TEST_F(ClientServerTest, ServerReleasedAtOnceServesNothing) {
    // Repeated twenty times so that a race between creation and immediate release has several
    // chances to show.
    for (int i = 0; i < 20; ++i) {
        auto handler = answering(bytesOf("never"));
        auto server = Server::create(Name("vx.test.brief"), handler);
        ASSERT_NE(server, nullptr);
        server.reset();
        try {
            Client(Name("vx.test.brief")).request(std::nullopt);
            ADD_FAILURE() << "a released server answered";
        } catch (const Client::Error& error) {
            EXPECT_TRUE(error.isNoPort());
        }
        // A server released right after creation never calls its handler.
        EXPECT_TRUE(handler->payloads().empty());
    }
}

TEST_F(ClientServerTest, ServerRunsOnItsOwnThreadAndRunLoop) {
    std::mutex mutex;
    std::optional<std::thread::id> handlerThread;
    auto server = Server::create(Name("vx.test.thread"),
                                 std::make_shared<FunctionHandler>([&](std::int32_t, std::optional<Bytes>) {
                                     std::lock_guard lock(mutex);
                                     handlerThread = std::this_thread::get_id();
                                     // An empty optional, which reaches the client as an absent
                                     // reply.
                                     return std::optional<Bytes>();
                                 }));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(Client(Name("vx.test.thread")).request(std::nullopt), std::nullopt);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(handlerThread.has_value());
    // The handler runs on a thread other than the test thread, and the check below shows it is the
    // server's run-loop thread.
    EXPECT_NE(*handlerThread, std::this_thread::get_id());
    ASSERT_NE(server->runloop(), nullptr);
    EXPECT_EQ(server->runloop()->thread(), *handlerThread);
    EXPECT_EQ(server->name(), Name("vx.test.thread"));
}

TEST_F(ClientServerTest, NullHandlerAnswersWithoutData) {
    auto server = Server::create(Name("vx.test.null"), nullptr);
    ASSERT_NE(server, nullptr);
    // A server with a null handler still answers, with no data.
    EXPECT_EQ(Client(Name("vx.test.null")).request(bytesOf("x")), std::nullopt);
}

TEST_F(ClientServerTest, NameServedByAnotherProcessCannotBeTaken) {
    // The child serves the name with the transport layer alone, then waits to be ended.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Child process: it binds the name using the transport's LocalPort directly, reports readiness
    // through the pipe, then pauses until the parent kills it.
    if (child == 0) {
        ::close(ready[0]);
        try {
            auto port = vx::msgport::LocalPort::create("vx.test.foreign");
            const char one = 1;
            static_cast<void>(::write(ready[1], &one, 1));
            ::pause();
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char got = 0;
    // Blocks until the child has bound the name. If the child fails, it exits without writing, and
    // because the parent has already closed its write end, read returns 0 and the assertion fails
    // instead of hanging.
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ::close(ready[0]);

    // Server::create returns null when another process serves the name.
    EXPECT_EQ(Server::create(Name("vx.test.foreign"), answering(std::nullopt)), nullptr);

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST_F(ClientServerTest, HandlerReplacedWhileServing) {
    auto a = answering(bytesOf("a"));
    auto b = answering(bytesOf("b"));
    auto server = Server::create(Name("vx.test.swap"), a);
    ASSERT_NE(server, nullptr);

    std::atomic<bool> done{false};
    // Keeps switching the handler between a and b for as long as the requests run.
    std::thread swapper([&] {
        bool useA = false;
        while (!done.load()) {
            server->setHandler(useA ? a : b);
            useA = !useA;
            std::this_thread::yield();
        }
    });
    const Client client(Name("vx.test.swap"));
    for (int i = 0; i < 50; ++i) {
        const auto reply = client.request(std::nullopt);
        // Each reply comes from exactly one of the two handlers, never a mix or nothing.
        EXPECT_TRUE(reply == bytesOf("a") || reply == bytesOf("b"));
    }
    done = true;
    swapper.join();
    // The counts add up to 50, so every request was handled once, by whichever handler was
    // current.
    EXPECT_EQ(a->payloads().size() + b->payloads().size(), 50u);

    // With the swapper stopped, setHandler takes effect deterministically.
    server->setHandler(b);
    EXPECT_EQ(server->handler(), b);
    EXPECT_EQ(client.request(std::nullopt), bytesOf("b"));
}

TEST_F(ClientServerTest, HandlerMayReleaseTheLastReferenceToItsServer) {
    std::mutex mutex;
    std::shared_ptr<Server> held;
    // The handler takes the only reference to its server and releases it on the server's own
    // thread, during the call.
    auto handler = std::make_shared<FunctionHandler>([&](std::int32_t, std::optional<Bytes>) {
        std::shared_ptr<Server> last;
        {
            std::lock_guard lock(mutex);
            // Moved out under the mutex because the test thread writes held under the same lock.
            last = std::move(held);
        }
        last.reset(); // teardown on the server's own thread
        return std::optional<Bytes>(bytesOf("bye"));
    });
    {
        auto server = Server::create(Name("vx.test.self"), handler);
        ASSERT_NE(server, nullptr);
        std::lock_guard lock(mutex);
        held = std::move(server);
    }
    const Client client(Name("vx.test.self"));
    // The reply from the handler that released the server still reaches the client. The next
    // request finds no server.
    EXPECT_EQ(client.request(std::nullopt), bytesOf("bye"));
    EXPECT_THROW(client.request(std::nullopt), Client::Error);
    EXPECT_EQ(handler->payloads().size(), 1u);
}

TEST_F(ClientServerTest, ReleasingTheServerNeverWaitsForAHandlerThatWaitsForTheReleasingThread) {
    std::promise<void> entered;
    std::promise<void> released;
    auto releasedSignal = released.get_future().share();
    // Blocks until the test thread has finished releasing the server. If release waited for the
    // handler to return, reset would hang for the full 10 s wait.
    auto handler = std::make_shared<FunctionHandler>([&, releasedSignal](std::int32_t, std::optional<Bytes>) {
        entered.set_value();
        // Waits for the thread that releases the server, bounded so that a failing run still ends.
        releasedSignal.wait_for(10s);
        return std::optional<Bytes>(bytesOf("late"));
    });
    auto server = Server::create(Name("vx.test.waiting"), handler);
    ASSERT_NE(server, nullptr);
    // The result is ignored; this thread only needs to get the handler running.
    std::thread client([] { static_cast<void>(vx::msgport::sendRequest("vx.test.waiting", 1, std::nullopt,
                                                                        vx::msgport::Seconds(1), vx::msgport::Seconds(15))); });
    // Ensures the handler is inside its call before the server is released.
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

    const auto start = std::chrono::steady_clock::now();
    server.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Signalled only after reset has returned and been timed, which unblocks the handler.
    released.set_value();
    client.join();
    EXPECT_LT(elapsed, 5s) << "the release waited for the handler";
}

TEST_F(ClientServerTest, ErrorsDescribeThemselves) {
    // what() includes the result code as text. Errors with different codes, or of different kinds,
    // compare unequal.
    EXPECT_NE(std::string(Client::Error::resultCode(-1).what()).find("-1"), std::string::npos);
    EXPECT_NE(Client::Error::resultCode(-1), Client::Error::resultCode(-2));
    EXPECT_NE(Client::Error::resultCode(-3), Client::Error::noPort());
}

}  // namespace
