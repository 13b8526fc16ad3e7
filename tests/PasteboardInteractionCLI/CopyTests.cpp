// A copy end to end: another application copies a text, the helper sends it to the desktop
// application's port, the listener prints it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PasteboardInteractionCLI/HelperHarness.hpp"
#include "message_port/Frame.hpp"
#include "message_port/PortPath.hpp"

namespace vx::test {
namespace {

double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

TEST(CopyTest, ACopiedTextFromAnAllowedApplicationReachesThePort) {
    HelperSession session;
    const auto probe = session.waitUntilDelivering();
    ASSERT_TRUE(probe);

    const double before = now();
    auto editor = session.copy("hello", {"--gtk-application-id", "org.example.Editor"});
    const auto request = session.listener().nextRequest();
    const double after = now();

    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "hello");
    EXPECT_EQ(request->pid, editor->pid());
    EXPECT_GT(request->changeCount, probe->changeCount);
    EXPECT_GE(request->time, before - 1);
    EXPECT_LE(request->time, after + 1);
    EXPECT_LE(request->time, request->received + 1);
    // The helper lives on after sending.
    EXPECT_FALSE(session.helper().wait(std::chrono::milliseconds(0)));
}

// With its address space limited (ulimit -v) to a little more than it maps, the helper still sends a
// copy of a few MiB, and the next one.
TEST(CopyTest, UnderALimitOnAddressSpaceCopiesThatFitArrive) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime maps far more address space than such a limit leaves";
#endif
    HelperSession session;
    ASSERT_TRUE(session.waitUntilDelivering());
    ASSERT_TRUE(limitAddressSpace(session.helper().pid(), 48u << 20));

    const std::size_t size = 2u << 20;
    auto large = session.copy("", {"--fill-text", std::to_string(size), "61", "--wm-class", "editor,Editor"});
    auto request = session.listener().nextRequest(20s);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->text == std::string(size, 'a')) << request->text.size();
    auto next = session.copy("the next copy");
    request = session.listener().nextRequest(20s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "the next copy");
    EXPECT_FALSE(session.helper().wait(std::chrono::milliseconds(0)));
}

TEST(ListenerOutputTest, LinesAreFlatJsonObjects) {
    const auto object = parseJsonLine(R"({"event":"request","changeCount":7,"text":"a \"b\"\\\n\u0001","pid":12,"time":1.5})");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->at("event"), "request");
    EXPECT_EQ(object->at("changeCount"), "7");
    EXPECT_EQ(object->at("text"), "a \"b\"\\\n\x01");
    EXPECT_EQ(object->at("pid"), "12");
    EXPECT_EQ(object->at("time"), "1.5");
    EXPECT_FALSE(parseJsonLine("ready"));
    EXPECT_FALSE(parseJsonLine(R"({"text":"unterminated})"));
}

// The listener leaves no socket file behind when told to stop, also while a request it took is
// held without a reply.
class ListenerExitTest : public ::testing::TestWithParam<bool> {};

TEST_P(ListenerExitTest, SigtermRemovesTheSocketFile) {
    const bool hung = GetParam();
    RuntimeDirectory runtime;
    Listener listener(runtime, "leaving", hung ? std::vector<std::string>{"--hang"} : std::vector<std::string>{});
    const std::string path = msgport::socketPathIn(runtime.path() + "/msgports", listener.portName());
    ASSERT_TRUE(std::filesystem::exists(path));
    int client = -1;
    if (hung) {
        // A Request without fields: printed, then held.
        client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const auto header = msgport::encodeRequestHeader({1, true, 0});
        ASSERT_EQ(::send(client, header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
        ASSERT_TRUE(listener.nextLine());
    }
    listener.process().signal(SIGTERM);
    EXPECT_EQ(exitStatusOf(listener.process().wait(std::chrono::seconds(5))), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    if (client >= 0) ::close(client);
}

INSTANTIATE_TEST_SUITE_P(Listener, ListenerExitTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WhileAReplyIsHeld" : "Idle"; });

}  // namespace
}  // namespace vx::test
