/*
 * Tests the asynchronous side of the message-port clients. Client::send and ProtoClient::send
 * return streams whose value and completion arrive on the run loop of the thread that sent, and
 * AnyProtoClient wraps any type that meets MessagePortsProtoClientProtocol. collect subscribes to
 * a stream and spins the current run loop until the stream completes, recording the values, the
 * completion and each delivery's thread. Echo is a raw server handler that records payloads and
 * can hold its replies, which lets a test show that send returns before any answer.
 * TransportFixture's teardown waits for sends still in flight.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MessagePortCommunication/MessagePortsAnyProtoClient.hpp"
#include "MessagePortCommunication/MessagePortsClient.hpp"
#include "MessagePortCommunication/MessagePortsProtoClient.hpp"
#include "MessagePortCommunication/MessagePortsServer.hpp"
#include "MessagePortCommunication/ProtoMessageHandler.hpp"
#include "TestSupport.hpp"
#include "combine/Sink.hpp"
#include "dispatch/RunLoop.hpp"

namespace {

using namespace std::chrono_literals;
using msgtest::bytesOf;
using msgtest::Note;
using vx::MessagePorts::Bytes;
using vx::MessagePorts::Client;
using vx::MessagePorts::Name;
using vx::MessagePorts::Server;
using NoteClient = vx::MessagePorts::ProtoClient<Note, Note>;
using AnyNoteClient = vx::MessagePorts::AnyProtoClient<Note, Note>;

// Both the plain and the type-erased client must meet the protocol at compile time.
static_assert(vx::MessagePortsProtoClientProtocol<NoteClient>);
static_assert(vx::MessagePortsProtoClientProtocol<AnyNoteClient>);

// What a subscriber saw, and on which thread.
template <class Value, class Failure>
struct Seen {
    std::vector<Value> values;
    std::optional<vx::combine::Completion<Failure>> completion;
    // One entry per value and one for the completion, in delivery order, so tests can check which
    // thread ran each.
    std::vector<std::thread::id> threads;
};

// Subscribes and runs the calling thread's run loop until the stream completes (bounded).
template <class Stream>
auto collect(const Stream& stream) {
    using Value = vx::combine::OutputOf<Stream>;
    using Failure = vx::combine::FailureOf<Stream>;
    // Shared, so the sink's closures and the caller see one record. The handle lives only until
    // collect returns, after completion or after the deadline.
    auto seen = std::make_shared<Seen<Value, Failure>>();
    auto handle = vx::combine::sinkTo(
        stream,
        [seen](vx::combine::Completion<Failure> c) {
            seen->completion = c;
            seen->threads.push_back(std::this_thread::get_id());
        },
        [seen](Value v) {
            seen->values.push_back(std::move(v));
            seen->threads.push_back(std::this_thread::get_id());
        });
    // Delivery is expected on this thread's loop, so nothing arrives unless the loop is run here.
    const auto loop = vx::dispatch::RunLoop::current();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Bounded at ten seconds of short runs. On timeout, seen comes back without a completion, and
    // the callers' asserts catch that.
    while (!seen->completion && std::chrono::steady_clock::now() < deadline) {
        loop->runOnce(vx::dispatch::DispatchTime::now() + 0.05);
    }
    return seen;
}

// Answers "re: " and the payload; can hold its answer until released.
class Echo : public vx::MessagePortMessageHandler {
public:
    std::optional<Bytes> handle(std::int32_t, std::optional<Bytes> data) override {
        std::unique_lock lock(mutex_);
        // Absent data is recorded as empty bytes.
        received_.push_back(data.value_or(Bytes{}));
        changed_.notify_all();
        // wait_for releases the lock while it waits, so hold(false) and waitForReceived can run
        // meanwhile. After ten seconds it answers anyway.
        changed_.wait_for(lock, 10s, [&] { return !hold_; });
        Bytes reply = bytesOf("re: ");
        reply.insert(reply.end(), data->begin(), data->end());
        return reply;
    }
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        hold_ = on;
        // Wakes any held handle so it rechecks the flag.
        changed_.notify_all();
    }
    std::size_t waitForReceived(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return received_.size() >= count; });
        // Returns the size even when the bound expires, so callers compare it against what they
        // expected.
        return received_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Bytes> received_;
    bool hold_ = false;
};

class SendTest : public msgtest::TransportFixture {};

TEST_F(SendTest, ReplyArrivesOnTheCallersRunLoop) {
    auto echo = std::make_shared<Echo>();
    auto server = Server::create(Name("vx.test.send"), echo);
    ASSERT_NE(server, nullptr);
    // The Client is a temporary, yet the stream it returns still delivers after the Client is
    // gone.
    const auto seen = collect(Client(Name("vx.test.send")).send(bytesOf("hi")));
    ASSERT_EQ(seen->values.size(), 1u);
    EXPECT_EQ(seen->values[0], bytesOf("re: hi"));
    ASSERT_TRUE(seen->completion.has_value());
    EXPECT_TRUE(seen->completion->isFinished());
    // The value and the completion both ran on the test thread.
    for (const auto id : seen->threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST_F(SendTest, MissingPortFailsWithNoPort) {
    // Sending absent data to a name with no server fails the stream with the no-port error.
    const auto seen = collect(Client(Name("vx.test.send.nobody")).send(std::nullopt));
    EXPECT_TRUE(seen->values.empty());
    ASSERT_TRUE(seen->completion.has_value());
    ASSERT_TRUE(seen->completion->isFailure());
    EXPECT_TRUE(seen->completion->error().isNoPort());
    // A single entry: the failure completion, with no value before it.
    ASSERT_EQ(seen->threads.size(), 1u);
    EXPECT_EQ(seen->threads[0], std::this_thread::get_id());
}

TEST_F(SendTest, SendReturnsBeforeTheReplyAndDroppedStreamsStillDeliver) {
    auto echo = std::make_shared<Echo>();
    // The hold is set before the server starts, so the first handle blocks until it is released.
    echo->hold(true);
    auto server = Server::create(Name("vx.test.send.dropped"), echo);
    ASSERT_NE(server, nullptr);
    const Client client(Name("vx.test.send.dropped"));
    // Neither stream is kept: the messages go out all the same, and the calls do not wait for replies.
    static_cast<void>(client.send(bytesOf("one")));
    // Each returned stream is discarded at once.
    static_cast<void>(client.send(bytesOf("two")));
    // At least one payload arrives while the replies are held, so send returned without waiting.
    // Only one is required, since the second may queue behind the held first.
    EXPECT_GE(echo->waitForReceived(1), 1u);
    echo->hold(false);
    // Once released, both payloads have reached the handler.
    EXPECT_EQ(echo->waitForReceived(2), 2u);
}

TEST_F(SendTest, DeliveryFollowsTheRunLoopOfTheSendingThread) {
    auto echo = std::make_shared<Echo>();
    auto server = Server::create(Name("vx.test.send.thread"), echo);
    ASSERT_NE(server, nullptr);
    // The other thread has its own run loop, and collect spins that loop.
    std::thread other([&] {
        const auto seen = collect(Client(Name("vx.test.send.thread")).send(bytesOf("x")));
        ASSERT_EQ(seen->values.size(), 1u);
        EXPECT_EQ(seen->values[0], bytesOf("re: x"));
        // Two entries, one value and one completion, both on the sending thread.
        ASSERT_EQ(seen->threads.size(), 2u);
        EXPECT_EQ(seen->threads[0], std::this_thread::get_id());
        EXPECT_EQ(seen->threads[1], std::this_thread::get_id());
    });
    other.join();
}

TEST_F(SendTest, ProtoSendGivesOneResponseOrNothingAndFinishes) {
    struct Case {
        const char* label;
        const char* port;
        Note request;
        std::optional<Note> response;
        std::size_t delivered;
    };
    // Every case, no port included, expects exactly one value and a normal finish. A failure
    // appears as a nullopt value, not as a failure completion.
    const std::vector<Case> cases = {
        {"a response", "vx.test.proto.send", Note{"q"}, Note{"re: q"}, 1},
        {"reply bytes that are no response", "vx.test.proto.send", Note{"bad"}, std::nullopt, 1},
        {"no port", "vx.test.proto.send.nobody", Note{"q"}, std::nullopt, 0},
        {"a request that cannot be serialised is not sent", "vx.test.proto.send", Note{"unserialisable"},
         std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto delivered = std::make_shared<std::atomic<int>>(0);
        // The reply to "bad" starts with 0xFF, which no Note parses from.
        auto server = Server::create(Name("vx.test.proto.send"),
                                     vx::makeProtoMessageHandler(vx::ProtoRequestHandlerFunction<Note, Note>{
                                         [delivered](const Note& n) {
                                             ++*delivered;
                                             return std::optional<Note>(Note{n.text == "bad" ? "\xFF" : "re: " + n.text});
                                         }}));
        ASSERT_NE(server, nullptr);
        // The port varies per case, so the no-port case sends to a name with no server while this
        // round's server still runs.
        const NoteClient client{Client(Name(c.port))};
        const auto seen = collect(client.send(c.request));
        ASSERT_EQ(seen->values.size(), 1u);
        EXPECT_EQ(seen->values[0], c.response);
        ASSERT_TRUE(seen->completion.has_value());
        EXPECT_TRUE(seen->completion->isFinished());
        // Destroying the server before reading the counter makes the handler's count final.
        server.reset();
        EXPECT_EQ(static_cast<std::size_t>(delivered->load()), c.delivered);
    }
}

TEST_F(SendTest, AnyProtoClientCallsTheWrappedClient) {
    auto server = Server::create(Name("vx.test.any"),
                                 vx::makeProtoMessageHandler(vx::ProtoRequestHandlerFunction<Note, Note>{
                                     [](const Note& n) { return std::optional<Note>(Note{"re: " + n.text}); }}));
    ASSERT_NE(server, nullptr);
    // Wraps a real ProtoClient, so both calls travel over the transport.
    const AnyNoteClient any(NoteClient{Client(Name("vx.test.any"))});
    EXPECT_EQ(any.request(Note{"a"}), std::optional<Note>(Note{"re: a"}));
    const auto seen = collect(any.send(Note{"b"}));
    ASSERT_EQ(seen->values.size(), 1u);
    EXPECT_EQ(seen->values[0], std::optional<Note>(Note{"re: b"}));

    // Any conformer will do; each function keeps its own copy of it.
    struct Fake {
        using Request = Note;
        using Response = Note;
        // A shared log, so calls made on the wrapper's copy of Fake show up in the test's fake.
        std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
        std::optional<Note> request(const Note& n) const {
            calls->push_back("request " + n.text);
            return Note{"r"};
        }
        vx::Publishers::Single<std::optional<Note>, vx::combine::Never> send(const Note& n) const {
            calls->push_back("send " + n.text);
            // An already-completed stream with a failure type of Never, enough to meet the
            // protocol.
            return vx::Publishers::Single<std::optional<Note>, vx::combine::Never>::just(Note{"s"});
        }
    };
    static_assert(vx::MessagePortsProtoClientProtocol<Fake>);
    Fake fake;
    const AnyNoteClient wrapped(fake);
    EXPECT_EQ(wrapped.request(Note{"1"}), std::optional<Note>(Note{"r"}));
    const auto fromFake = collect(wrapped.send(Note{"2"}));
    ASSERT_EQ(fromFake->values.size(), 1u);
    EXPECT_EQ(fromFake->values[0], std::optional<Note>(Note{"s"}));
    // Each wrapper method forwarded exactly once, in the order called.
    EXPECT_EQ(*fake.calls, (std::vector<std::string>{"request 1", "send 2"}));
}

}  // namespace
