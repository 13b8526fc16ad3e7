/*
 * Checks that a ReactiveServer pairs a running server with the subject its owner publishes
 * through. The server's typed handler sends each request's text into the subject. A sink on
 * reactive.events receives those texts and values sent into events directly, in the order they
 * were sent.
 */
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MessagePortCommunication/MessagePortsProtoClient.hpp"
#include "MessagePortCommunication/MessagePortsReactiveServer.hpp"
#include "MessagePortCommunication/ProtoMessageHandler.hpp"
#include "TestSupport.hpp"
#include "combine/PassthroughSubject.hpp"
#include "combine/Sink.hpp"

namespace {

using msgtest::Note;
using vx::MessagePorts::Client;
using vx::MessagePorts::Name;
using vx::MessagePorts::Server;
using NoteClient = vx::MessagePorts::ProtoClient<Note, Note>;

class ReactiveServerTest : public msgtest::TransportFixture {};

TEST_F(ReactiveServerTest, ReactiveServerCarriesWhatItsOwnerSends) {
    vx::combine::PassthroughSubject<std::string> subject;
    // The owner's handler tells of every request through the subject.
    auto server = Server::create(Name("vx.test.reactive"),
                                 vx::makeProtoMessageHandler(vx::ProtoRequestHandlerFunction<Note, Note>{
                                     [subject](const Note& n) {
                                         // The lambda holds a copy of the subject. The sink on
                                         // reactive.events still sees "one", so both copies reach
                                         // the same subscribers.
                                         subject.send(n.text);
                                         // Answering with no Note makes the client's request come
                                         // back empty.
                                         return std::optional<Note>();
                                     }}));
    ASSERT_NE(server, nullptr);
    const vx::MessagePorts::ReactiveServer<std::string> reactive(server, subject);
    // The wrapper keeps the very server pointer it was given.
    EXPECT_EQ(reactive.server, server);

    std::mutex mutex;
    std::vector<std::string> events;
    auto handle = vx::combine::sinkTo(
        reactive.events, [](auto) {},
        [&](std::string text) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(text));
        });
    EXPECT_EQ(NoteClient(Client(Name("vx.test.reactive"))).request(Note{"one"}), std::nullopt);
    reactive.events.send("two");
    // "one" may have been delivered from the server's thread, so events is read under the same
    // mutex the sink uses.
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
