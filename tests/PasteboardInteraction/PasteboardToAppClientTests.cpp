/*
 * Tests for PasteboardToAppClient. It names its port as a fixed prefix followed by the identifier,
 * unchanged. It writes each text copy as bytes to a message-port server. It returns quietly when
 * nobody listens or the text cannot be serialised. Recorder stands in for the server's handler and
 * collects every payload. The fixture waits for sends still in flight before its base teardown
 * runs.
 */
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/message_port/RuntimeDirFixture.hpp"
#include "MessagePortCommunication/MessagePortsServer.hpp"
#include "PasteboardInteraction/MessagePortsPasteboard.hpp"
#include "PasteboardInteraction/PasteboardToAppClient.hpp"

namespace {

using namespace std::chrono_literals;
using vx::PasteboardToAppClient;
using vx::MessagePorts::Bytes;
using vx::MessagePorts::Name;
using vx::MessagePorts::Pasteboard::Identifier;
using vx::MessagePorts::Pasteboard::portName;

TEST(PasteboardPortNameTest, PrefixFollowedByTheIdentifierAsItIs) {
    struct Case {
        std::string identifier;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"abc", "group.com.morvane.Vorta.pasteboardToApp.abc"},
        {"", "group.com.morvane.Vorta.pasteboardToApp."},
        {" a b ", "group.com.morvane.Vorta.pasteboardToApp. a b "},
        {"x/../y", "group.com.morvane.Vorta.pasteboardToApp.x/../y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(portName(Identifier(c.identifier)), Name(c.name));
        // The client's inner client must carry the same name that portName builds.
        EXPECT_EQ(PasteboardToAppClient(Identifier(c.identifier)).client.client.name, Name(c.name));
    }
    // The expected names have exactly 40 characters before the identifier, so the empty identifier
    // yields the bare prefix.
    EXPECT_EQ(vx::MessagePorts::Pasteboard::portNamePrefix.size(), 40u);
}

// Collects the payloads that reach the port.
class Recorder : public vx::MessagePortMessageHandler {
public:
    // The message id is ignored and no reply is returned. The payload is appended under the lock
    // before waiters are woken.
    std::optional<Bytes> handle(std::int32_t, std::optional<Bytes> data) override {
        std::lock_guard lock(mutex_);
        payloads_.push_back(std::move(data));
        changed_.notify_all();
        return std::nullopt;
    }

    // This gives up after 10 s even if fewer payloads came, and returns a copy of everything so
    // far. Callers therefore check the size themselves.
    std::vector<std::optional<Bytes>> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return payloads_.size() >= count; });
        return payloads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Bytes>> payloads_;
};

class PasteboardToAppClientTest : public RuntimeDirFixture {
protected:
    // Ends the test as a failure if a send is still under way after 10 s.
    void TearDown() override {
        EXPECT_TRUE(vx::MessagePorts::Client::waitUntilNoSendsInFlight(10s));
        RuntimeDirFixture::TearDown();
    }
};

TEST_F(PasteboardToAppClientTest, SendsTheWireFormOfEachCopy) {
    struct Case {
        const char* label;
        std::int64_t changeCount;
        std::string text;
        std::int32_t pid;
        double time;
        Bytes wire;
    };
    // In the second case the inner message is 5 bytes: text (0x12, length 1, 'x') and pid (0x18,
    // 7). The zero change count and time are not written, so the outer length is 7.
    const std::vector<Case> cases = {
        {"blanks kept", 42, "  hi  ", 1234, 1.5,
         Bytes{0x0A, 0x18, 0x0A, 0x16,                                      // Request.1, PasteboardItemRecognized.1
               0x08, 0x2A,                                                  // change_count 42
               0x12, 0x06, 0x20, 0x20, 0x68, 0x69, 0x20, 0x20,              // text "  hi  "
               0x18, 0xD2, 0x09,                                            // application_pid 1234
               0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}},      // time 1.5
        {"change count 0 and time 0 left out", 0, "x", 7, 0.0,
         Bytes{0x0A, 0x07, 0x0A, 0x05, 0x12, 0x01, 0x78, 0x18, 0x07}},
        {"only defaults", 0, "", 0, 0.0, Bytes{0x0A, 0x02, 0x0A, 0x00}},
    };
    auto recorder = std::make_shared<Recorder>();
    // The server must exist before the client sends, or the payload would have no listener.
    auto server = vx::MessagePorts::Server::create(portName(Identifier("wire")), recorder);
    ASSERT_NE(server, nullptr);
    PasteboardToAppClient client(Identifier("wire"));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        vx::RunningApplication application;
        application.processIdentifier = c.pid;
        // No field in the expected bytes carries this start time.
        application.startTime = 99;
        client.send(vx::PasteboardItem::text(vx::PasteboardChangeCount(c.changeCount), c.text, application, c.time));
        // Payloads pile up across cases, so case i waits for i + 1 in total and checks only the
        // newest.
        const auto payloads = recorder->waitFor(i + 1);
        ASSERT_EQ(payloads.size(), i + 1);
        ASSERT_TRUE(payloads[i].has_value());
        EXPECT_EQ(*payloads[i], c.wire);

        // Parsing the bytes back must give the same values that were sent.
        const auto parsed = vx::PasteboardToAppRequest::parsedFrom(*payloads[i]);
        const auto item = parsed.pasteboardItemRecognized().textItem();
        EXPECT_EQ(item.changeCount, c.changeCount);
        EXPECT_EQ(item.text, c.text);
        EXPECT_EQ(item.applicationPid, c.pid);
        EXPECT_EQ(item.time, c.time);
    }
}

TEST_F(PasteboardToAppClientTest, SendWithoutListenerReturnsQuietly) {
    PasteboardToAppClient client(Identifier("nobody"));
    client.send(vx::PasteboardItem::text(vx::PasteboardChangeCount(1), "text", vx::RunningApplication{}, 1.0));
    // A text that is not UTF-8 cannot be serialised: nothing is sent, nothing thrown.
    client.sendRequest(PasteboardToAppClient::makeRequest(2, std::string("\xFF\xFE", 2), 1, 1.0));
    // A send to an absent listener, or one dropped for bad text, must still not leave work in
    // flight.
    EXPECT_TRUE(vx::MessagePorts::Client::waitUntilNoSendsInFlight(10s));
}

TEST_F(PasteboardToAppClientTest, ClientMadeFromAProtoClientSendsThere) {
    auto recorder = std::make_shared<Recorder>();
    auto server = vx::MessagePorts::Server::create(Name("vx.test.custom"), recorder);
    ASSERT_NE(server, nullptr);
    // Built from a bare client, so the name goes unchanged, with no pasteboard prefix added.
    PasteboardToAppClient client(PasteboardToAppClient::ProtoClient(vx::MessagePorts::Client(Name("vx.test.custom"))));
    client.sendRequest(PasteboardToAppClient::makeRequest(5, "t", 1, 2.0));
    EXPECT_EQ(recorder->waitFor(1).size(), 1u);
}

}  // namespace
