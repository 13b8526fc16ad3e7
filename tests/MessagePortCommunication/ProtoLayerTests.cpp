/*
 * Tests the typed layer over the message-port transport. makeProtoMessageHandler turns a handler
 * of Note requests into a raw byte handler, and ProtoClient turns a Note request into a byte send
 * and parses the reply. The handler tests call handle directly with bytes. The ProtoLayerTest
 * cases go through a real Server and Client inside TransportFixture. Note throws when serialising
 * the text "unserialisable" and when parsing bytes that start with 0xFF, and the tables use this
 * to reach the failure paths; every such case expects an absent value back.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "MessagePortCommunication/MessagePortsProtoClient.hpp"
#include "MessagePortCommunication/MessagePortsServer.hpp"
#include "MessagePortCommunication/ProtoMessageHandler.hpp"
#include "TestSupport.hpp"
#include "message_port/SendRequest.hpp"

namespace {

using namespace std::chrono_literals;
using msgtest::bytesOf;
using msgtest::Note;
using vx::MessagePorts::Bytes;
using vx::MessagePorts::Client;
using vx::MessagePorts::Name;
using vx::MessagePorts::ProtoClient;
using vx::MessagePorts::Server;

using NoteHandler = vx::ProtoRequestHandlerFunction<Note, Note>;
using NoteClient = ProtoClient<Note, Note>;

// Fails the build if a handler made from a Note-to-Note function stops meeting the
// ProtoRequestHandler concept.
static_assert(vx::ProtoRequestHandler<NoteHandler>);

// Counts its calls and answers "re: " and the request, or as told.
struct CountingHandler {
    using Request = Note;
    using Response = Note;
    // Shared through a pointer so any copy of the handler counts into the same atomic that the
    // test reads. It is atomic because in the server tests handle runs on the server's thread.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    // When set, this is the answer whatever the request says.
    std::optional<Note> fixed;
    bool answer = true;

    // The count goes up before the answer check, so a call that answers nothing still counts; the
    // "no response" row expects 1 call.
    std::optional<Note> handle(const Note& request) {
        ++*calls;
        if (!answer) {
            return std::nullopt;
        }
        return fixed ? *fixed : Note{"re: " + request.text};
    }
};

TEST(ProtoMessageHandlerTest, AnswersFromTheTypedHandler) {
    struct Case {
        const char* label;
        std::optional<Bytes> data;
        std::optional<Note> fixed;
        bool answer;
        // Absent when the bytes never reach the typed handler, or when its response cannot be
        // serialised.
        std::optional<Bytes> reply;
        // 0 means the raw handler turned the data away before the typed handler ran.
        int calls;
    };
    // Absent data and bytes starting with 0xFF stop before the typed handler. Zero bytes parse to
    // a Note with empty text and come back as "re: ". A fixed "unserialisable" response throws on
    // serialising, so the handler ran once but nothing goes back. A fixed empty response
    // serialises to zero bytes, which is a present, empty reply rather than none.
    const std::vector<Case> cases = {
        {"a request", bytesOf("hi"), std::nullopt, true, bytesOf("re: hi"), 1},
        {"zero bytes are a default request", Bytes{}, std::nullopt, true, bytesOf("re: "), 1},
        {"absent data is not handled", std::nullopt, std::nullopt, true, std::nullopt, 0},
        {"bytes that are no request", Bytes{0xFF, 1}, std::nullopt, true, std::nullopt, 0},
        {"no response", bytesOf("hi"), std::nullopt, false, std::nullopt, 1},
        {"a response that cannot be serialised", bytesOf("hi"), Note{"unserialisable"}, true, std::nullopt, 1},
        {"an empty response", bytesOf("hi"), Note{""}, true, Bytes{}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh handler each round, so the count starts at zero.
        CountingHandler typed;
        typed.fixed = c.fixed;
        typed.answer = c.answer;
        auto handler = vx::makeProtoMessageHandler(typed);
        EXPECT_EQ(handler->handle(1, c.data), c.reply);
        EXPECT_EQ(typed.calls->load(), c.calls);
    }
}

TEST(ProtoMessageHandlerTest, MessageIdIsNotLookedAt) {
    auto handler = vx::makeProtoMessageHandler(CountingHandler{});
    // Zero and a negative id are included; each must get the same answer.
    for (const std::int32_t id : {1, 7, 0, -5}) {
        EXPECT_EQ(handler->handle(id, bytesOf("x")), bytesOf("re: x")) << id;
    }
}

class ProtoLayerTest : public msgtest::TransportFixture {};

TEST_F(ProtoLayerTest, MessageIdSevenIsHandledAsOne) {
    CountingHandler typed;
    auto server = Server::create(Name("vx.test.proto.ids"), vx::makeProtoMessageHandler(typed));
    ASSERT_NE(server, nullptr);
    const Bytes payload = bytesOf("q");
    // The raw send lets the test choose the message id.
    const auto one = vx::msgport::sendRequest("vx.test.proto.ids", 1, std::span<const std::uint8_t>(payload), 1s, 1s);
    const auto seven =
        vx::msgport::sendRequest("vx.test.proto.ids", 7, std::span<const std::uint8_t>(payload), 1s, 1s);
    EXPECT_EQ(one.status, vx::msgport::SendStatus::success);
    EXPECT_EQ(seven.status, vx::msgport::SendStatus::success);
    EXPECT_EQ(one.reply, bytesOf("re: q"));
    EXPECT_EQ(seven.reply, one.reply);
    // Two sends give two handler calls, so neither id is dropped.
    EXPECT_EQ(typed.calls->load(), 2);
}

TEST_F(ProtoLayerTest, RequestGivesTheResponseOrNothing) {
    struct Case {
        const char* label;
        std::optional<Bytes> serverReply; // what the raw server answers
        Note request;
        std::optional<Note> response;
        // 0 means the client never sent, because serialising the request failed first.
        int delivered;
    };
    // An empty reply parses to a Note with empty text. A missing reply and a reply starting with
    // 0xFF both make request return nullopt.
    const std::vector<Case> cases = {
        {"a response", bytesOf("fine"), Note{"q"}, Note{"fine"}, 1},
        {"an empty reply is a default response", Bytes{}, Note{"q"}, Note{""}, 1},
        {"no reply data", std::nullopt, Note{"q"}, std::nullopt, 1},
        {"reply bytes that are no response", Bytes{0xFF, 0x00}, Note{"q"}, std::nullopt, 1},
        {"a request that cannot be serialised is not sent", bytesOf("fine"), Note{"unserialisable"}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto delivered = std::make_shared<std::atomic<int>>(0);
        // Bypasses the typed layer so each case controls the exact reply bytes.
        struct Raw : vx::MessagePortMessageHandler {
            std::optional<Bytes> reply;
            std::shared_ptr<std::atomic<int>> delivered;
            std::optional<Bytes> handle(std::int32_t, std::optional<Bytes>) override {
                ++*delivered;
                return reply;
            }
        };
        auto raw = std::make_shared<Raw>();
        raw->reply = c.serverReply;
        raw->delivered = delivered;
        // The same port name is reused each round. The previous round's server is destroyed at the
        // end of its loop body, before this create.
        auto server = Server::create(Name("vx.test.proto.request"), raw);
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(NoteClient(Client(Name("vx.test.proto.request"))).request(c.request), c.response);
        EXPECT_EQ(delivered->load(), c.delivered);
    }
}

TEST_F(ProtoLayerTest, RequestWithoutPortOrInTimeIsAbsent) {
    // No server is bound to this name, so the request comes back empty.
    EXPECT_EQ(NoteClient(Client(Name("vx.test.proto.nobody"))).request(Note{"q"}), std::nullopt);

    auto server = Server::create(Name("vx.test.proto.slow"), vx::makeProtoMessageHandler(NoteHandler{[](const Note&) {
                                     // Sleeps longer than the client waits, so the late answer is
                                     // dropped and request gives nothing.
                                     std::this_thread::sleep_for(1500ms);
                                     return std::optional<Note>(Note{"late"});
                                 }}));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(NoteClient(Client(Name("vx.test.proto.slow"))).request(Note{"q"}), std::nullopt);
}

TEST_F(ProtoLayerTest, EmptyEncodingGoesOutAsZeroBytes) {
    struct Raw : vx::MessagePortMessageHandler {
        // An empty outer optional means handle was never called. The inner optional tells absent
        // data from zero bytes.
        std::optional<std::optional<Bytes>> seen;
        std::optional<Bytes> handle(std::int32_t, std::optional<Bytes> data) override {
            seen = data;
            return std::nullopt;
        }
    };
    auto raw = std::make_shared<Raw>();
    auto server = Server::create(Name("vx.test.proto.empty"), raw);
    ASSERT_NE(server, nullptr);
    // Raw answers nothing, so the client has no response to parse.
    EXPECT_EQ(NoteClient(Client(Name("vx.test.proto.empty"))).request(Note{""}), std::nullopt);
    server.reset(); // joins the server thread, so `seen` is settled
    ASSERT_TRUE(raw->seen.has_value());
    // The data is present but empty: an empty Note is sent as zero bytes, not as absent data.
    EXPECT_EQ(*raw->seen, std::optional<Bytes>(Bytes{}));
}

}  // namespace
