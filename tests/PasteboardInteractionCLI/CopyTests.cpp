// A copy end to end: another application copies a text, the helper sends it to the desktop
// application's port, the listener prints it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "PasteboardInteractionCLI/HelperHarness.hpp"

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

}  // namespace
}  // namespace vx::test
