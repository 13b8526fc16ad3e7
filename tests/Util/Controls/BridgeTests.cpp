/*
 * Tests small bridging helpers: writeString on a MemoryPasteboard, setAction and the
 * ActionContainer it installs as a ui::Control's target, keepAlive tying an object's life to a
 * QObject, WKLeakAvoider forwarding script messages, and Visibility announcing changes. Lifetimes
 * are checked with weak_ptr. A weak pointer is taken before an operation and tested with expired()
 * afterwards, which shows whether a helper released or kept what it held.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "Util/Controls/ActionContainer.hpp"
#include "Util/Controls/Ext+Object.hpp"
#include "Util/Controls/Ext+Pasteboard.hpp"
#include "Util/Controls/Visibility.hpp"
#include "Util/Controls/WKLeakAvoider.hpp"
#include "combine/Sink.hpp"
#include "pasteboard/MemoryPasteboard.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/Control.hpp"

namespace vx {
namespace {

using pasteboard::plainTextType;
using pasteboard::Type;

TEST(WriteString, DeclaresTheStringTypeThenTheFurtherOnesAndRaisesTheCount) {
    const Type plain(plainTextType);
    struct Case {
        std::vector<Type> further;
        std::vector<Type> types;
    };
    // Each case pairs the further types passed in with the declared types expected. The plain-text
    // type always comes first and is not repeated when passed again, so {marker, plain} gives
    // {plain, marker}. The others keep the caller's order, as {b, a} shows.
    const std::vector<Case> cases{
        {{}, {plain}},
        {{"com.example.marker", plain}, {plain, "com.example.marker"}},
        {{"b", "a"}, {plain, "b", "a"}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh board that already holds an older copy with its own type, so the
        // checks show the write replaces the board's contents rather than adding to them.
        pasteboard::MemoryPasteboard board(7);
        board.copyText("old", {"x-old"});
        const auto before = board.changeCount();
        writeString(board, "h\xC3\xA9llo \xF0\x9F\x98\x80", c.further);
        EXPECT_GT(board.changeCount(), before);
        EXPECT_EQ(board.types(), c.types);
        // Exactly one item must be written, and it must carry the same type list as the board.
        ASSERT_TRUE(board.pasteboardItems().has_value());
        ASSERT_EQ(board.pasteboardItems()->size(), 1u);
        EXPECT_EQ(board.pasteboardItems()->front()->types(), c.types);
        EXPECT_EQ(board.string(plainTextType), "h\xC3\xA9llo \xF0\x9F\x98\x80");
        EXPECT_EQ(board.string("x-old"), std::nullopt);
    }
}

// The container the control targets now, kept for watching its release.
std::weak_ptr<ActionContainer> targetOf(const ui::Control& control) {
    // dynamic_cast yields null when the target is no ActionContainer; the empty weak_ptr returned
    // then counts as expired.
    auto* container = dynamic_cast<ActionContainer*>(control.target());
    return container ? container->weak_from_this() : std::weak_ptr<ActionContainer>();
}

TEST(SetAction, OneRunPerClickAndOnlyTheLatestClosure) {
    testing::qtApplication();
    ui::Control control;
    int first = 0, second = 0;
    setAction(control, [&] { ++first; });
    // The click is routed through the selector name "execute" on the container installed as
    // target.
    EXPECT_EQ(control.action(), "execute");
    const auto firstContainer = targetOf(control);
    ASSERT_FALSE(firstContainer.expired());
    EXPECT_TRUE(control.sendAction());
    EXPECT_TRUE(control.sendAction());
    EXPECT_EQ(first, 2);

    setAction(control, [&] { ++second; });
    // Replacing the closure releases the first container together with whatever it captured.
    EXPECT_TRUE(firstContainer.expired());
    EXPECT_TRUE(control.sendAction());
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);

    // The container goes with the control.
    const auto secondContainer = targetOf(control);
    auto other = std::make_unique<ui::Control>();
    setAction(*other, [] {});
    const auto otherContainer = targetOf(*other);
    EXPECT_FALSE(otherContainer.expired());
    // Destroying a control releases its own container and leaves another control's container
    // alive.
    other.reset();
    EXPECT_TRUE(otherContainer.expired());
    EXPECT_FALSE(secondContainer.expired());
}

TEST(SetAction, AClosureThatReplacesItselfRunsToItsEnd) {
    testing::qtApplication();
    ui::Control control;
    std::vector<std::string> steps;
    auto text = std::make_shared<std::string>("captured");
    // This closure replaces itself mid-run and then reads its own capture. The test passes only if
    // the running closure is kept alive until it returns.
    setAction(control, [&control, &steps, text] {
        steps.push_back("before");
        setAction(control, [&steps] { steps.push_back("replacement"); });
        // Still alive: the closure's captures are read after the replacement.
        steps.push_back(*text);
    });
    const std::weak_ptr<std::string> textGone = text;
    // From here on, the closure's copy is the only owner of the string.
    text.reset();
    EXPECT_TRUE(control.sendAction());
    // Once the first run has finished and the closure has been replaced, its captures are freed.
    EXPECT_TRUE(textGone.expired());
    EXPECT_TRUE(control.sendAction());
    EXPECT_EQ(steps, (std::vector<std::string>{"before", "captured", "replacement"}));
}

TEST(KeepAlive, ReleasedWithTheReceiverAndOnReplacement) {
    auto receiver = std::make_unique<QObject>();
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    std::weak_ptr<int> firstGone = first, secondGone = second;
    // keepAlive holds one object per receiver: a second call releases the first.
    keepAlive(*receiver, std::move(first));
    EXPECT_FALSE(firstGone.expired());
    keepAlive(*receiver, std::move(second));
    EXPECT_TRUE(firstGone.expired());
    EXPECT_FALSE(secondGone.expired());
    receiver.reset();
    EXPECT_TRUE(secondGone.expired());
}

// Records the addresses it receives, so the test can show the controller and message arrive as the
// very objects delivered.
struct RecordingHandler final : ScriptMessageHandler {
    void userContentController(UserContentController& controller, const ScriptMessage& message) override {
        controllers.push_back(&controller);
        messages.push_back(&message);
    }
    std::vector<const UserContentController*> controllers;
    std::vector<const ScriptMessage*> messages;
};

TEST(WKLeakAvoider, ForwardsTheSameControllerAndMessageWhileTheDelegateLivesAndDropsThemAfter) {
    UserContentController controller;
    auto handler = std::make_shared<RecordingHandler>();
    std::weak_ptr<RecordingHandler> handlerGone = handler;
    // The controller owns the avoider, not the handler, and routes messages named "translate" to
    // it.
    controller.add(std::make_shared<WKLeakAvoider>(handler), "translate");
    const ScriptMessage message{"translate", nlohmann::json{{"text", "hallo"}}, true, "https://app.example"};

    EXPECT_TRUE(controller.deliver(message));
    ASSERT_EQ(handler->messages.size(), 1u);
    EXPECT_EQ(handler->controllers[0], &controller);
    EXPECT_EQ(handler->messages[0], &message);

    // The registration does not keep the handler alive.
    handler.reset();
    EXPECT_TRUE(handlerGone.expired());
    // With the handler gone, a registered name still reports delivery, while an unregistered name
    // is refused.
    EXPECT_TRUE(controller.deliver(message));
    EXPECT_FALSE(controller.deliver(ScriptMessage{"other", nullptr, false, ""}));
}

TEST(Visibility, AnnouncesEveryAssignmentBeforeTheValueChanges) {
    Visibility visibility(false);
    int announced = 0;
    std::vector<bool> values;
    std::vector<bool> storedWhenSent;
    // Each sink records from the moment it subscribes. The value publisher sends its current value
    // at once, which is the leading false in the values below.
    auto changes = visibility.objectWillChange() | combine::sink([&](std::monostate) { ++announced; });
    auto published = visibility.isHiddenPublisher() | combine::sink([&](bool value) {
                         values.push_back(value);
                         storedWhenSent.push_back(visibility.isHidden());
                     });
    // Assigning the same value again still announces and still publishes.
    visibility.setIsHidden(true);
    visibility.setIsHidden(true);
    visibility.setIsHidden(false);
    EXPECT_EQ(announced, 3);
    EXPECT_EQ(values, (std::vector<bool>{false, true, true, false}));
    // Each value is sent while the old one is still stored. Traced: the initial false with false
    // stored, true with false stored, the repeated true with true stored, then false with true
    // stored.
    EXPECT_EQ(storedWhenSent, (std::vector<bool>{false, false, true, true}));
    EXPECT_FALSE(visibility.isHidden());
}

}  // namespace
}  // namespace vx
