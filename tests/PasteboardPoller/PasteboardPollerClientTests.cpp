// The in-process pasteboard poller client: its ticks on a virtual clock over the in-memory forms, its
// three values in the container, and the whole on X11 with the main run loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PasteboardPoller/Dep+PasteboardPoller.hpp"
#include "VXDependencies/VXUserDefaultsStatics.hpp"
#include "combine/DispatchQueueScheduler.hpp"
#include "combine/TestScheduler.hpp"
#include "dependencies/DefaultValues.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "pasteboard/MemoryPasteboard.hpp"
#include "support/concurrency/RunMainLoop.hpp"
#include "support/xvfb/Xvfb.hpp"
#include "workspace/MemoryWorkspace.hpp"

namespace vx {
namespace {

using Text = std::optional<std::string>;
using List = std::vector<std::string>;
using combine::SchedulerStride;
using desktop::RunningApplication;
using pasteboard::MemoryPasteboard;

// This is the poller's sampling interval as the table assumes it. A step advances by one tick
// unless it says otherwise, and the first row shows the first read landing at exactly 100 ms:
// nothing at 99 ms, then a value after 1 ms more.
const SchedulerStride tick = SchedulerStride::milliseconds(100);

// The poller's timer subscription keeps itself for the life of the process, as the application's
// does; what it ticks on is kept as long, so that nothing it holds looks leaked at exit.
void keepForTheProcess(const combine::TestScheduler& scheduler) {
    // The vector is allocated on the heap and never freed, so it is never destroyed at exit and
    // the schedulers pushed into it are never destroyed either.
    static auto* kept = new std::vector<combine::TestScheduler>();
    kept->push_back(scheduler);
}

// The process identifier and start time are fixed, so applications differ only in their bundle
// identifier, which may be absent.
RunningApplication app(std::optional<std::string> bundleIdentifier) {
    return RunningApplication{.processIdentifier = 4242, .startTime = 7, .bundleIdentifier = std::move(bundleIdentifier)};
}

// The pasteboard and workspace are held by shared_ptr because PasteboardPoller::make receives
// them, while the test keeps changing those same objects during the steps.
struct Rig {
    std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
    std::shared_ptr<desktop::MemoryWorkspace> workspace = std::make_shared<desktop::MemoryWorkspace>();
    combine::TestScheduler scheduler;

    void front(std::optional<std::string> bundleIdentifier) { workspace->setFrontmostApplication(app(std::move(bundleIdentifier))); }
    void copy(std::string text) { pasteboard->copyText(std::move(text)); }
};

// This writes the stored blocked list in the user defaults. Since each row starts from a fresh
// store, a row that never calls this sees the stored default.
void setBlocked(List list) { VXUserDefaults::blacklistItems().setWrappedValue(std::move(list)); }

// Each step runs act, then advances the scheduler by advance, then compares the poller's text and
// change count with text and count. A text of nullopt means no text has been reported yet.
struct Step {
    std::string what;
    std::function<void(Rig&)> act;
    Text text;
    std::int64_t count;
    SchedulerStride advance = tick;
};

// The before function runs before the poller is made, so whatever it sets up is exactly what the
// first tick finds.
struct Row {
    std::string name;
    std::function<void(Rig&)> before;  // before the poller exists
    std::vector<Step> steps;
};

void nothing(Rig&) {}

const std::vector<Row>& rows() {
    static const std::vector<Row> table{
        {"what is there before the poller exists comes with the first tick",
         [](Rig& r) {
             // Setting the count to 4 and then copying makes it 5, and the first tick reports 5.
             // This shows the poller takes the pasteboard's own count rather than counting changes
             // itself.
             r.pasteboard->setChangeCount(4);
             r.copy("a");
         },
         {{"just before the first tick", nothing, std::nullopt, 0, SchedulerStride::milliseconds(99)},
          {"the first tick", nothing, "a", 5, SchedulerStride::milliseconds(1)},
          {"a later tick", nothing, "a", 5}}},

        {"a copy in a blocked application is counted and its text never reported",
         [](Rig& r) {
             // In the steps below, a blocked copy still raises the count to 2 while the text stays
             // "one". Bringing an allowed application to the front, even a second later, does not
             // make the poller read the blocked text.
             setBlocked({"org.example.vault"});
             r.front("org.example.editor");
         },
         {{"an allowed copy", [](Rig& r) { r.copy("one"); }, "one", 1},
          {"a copy in the blocked application",
           [](Rig& r) {
               r.front("org.example.vault");
               r.copy("secret");
           },
           "one", 2},
          {"an allowed application comes to the front", [](Rig& r) { r.front("org.example.editor"); }, "one", 2},
          {"a second later", nothing, "one", 2, SchedulerStride::seconds(1)},
          {"the next allowed copy", [](Rig& r) { r.copy("two"); }, "two", 3}}},

        {"the built-in identifiers block with an empty stored list; no identifier and no application pass",
         [](Rig&) { setBlocked({}); },
         {{"the application itself",
           [](Rig& r) {
               // Even with the stored list set to {}, these two identifiers block: the text stays
               // nullopt while the count goes 1, then 2.
               r.front("com.morvane.VortaCopyTranslator");
               r.copy("x");
           },
           std::nullopt, 1},
          {"the file manager",
           [](Rig& r) {
               r.front("com.apple.finder");
               r.copy("y");
           },
           std::nullopt, 2},
          {"an application without identifier",
           [](Rig& r) {
               // A missing bundle identifier does not block the copy.
               r.front(std::nullopt);
               r.copy("z");
           },
           "z", 3},
          {"no frontmost application",
           [](Rig& r) {
               // No frontmost application at all does not block either, so "w" is reported.
               r.workspace->setFrontmostApplication(std::nullopt);
               r.copy("w");
           },
           "w", 4}}},

        {"copies without plain text, concealed copies, a count going down, two copies in one interval",
         nothing,
         {{"a text", [](Rig& r) { r.copy("a"); }, "a", 1},
          {"an image only",
           [](Rig& r) {
               // This copy has an image type and no plain text. It is counted as 2, but the text
               // stays "a".
               r.pasteboard->copy({.types = List{"public.png"}, .items = MemoryPasteboard::makeItems({"public.png"}), .strings = {}});
           },
           "a", 2},
          {"a concealed text",
           [](Rig& r) { r.pasteboard->copyText("hunter2", {std::string(pasteboard::concealedType)}); }, "a", 3},
          {"a text whose types cannot be read (a busy password manager's)",
           [](Rig& r) {
               // The types cannot be read here, so the copy is counted but its plain-text string
               // is not taken.
               r.pasteboard->copy({.types = std::nullopt,
                                   .items = std::nullopt,
                                   .strings = {{std::string(pasteboard::plainTextType), "hunter3"}}});
           },
           "a", 4},
          {"a lower count with a new text",
           [](Rig& r) {
               // The contents change and the count then drops from 4 to 1. The tick still treats
               // this as a change, and reports count 1 with the new text.
               r.pasteboard->setContents({.types = List{std::string(pasteboard::plainTextType)},
                                          .items = MemoryPasteboard::makeItems({std::string(pasteboard::plainTextType)}),
                                          .strings = {{std::string(pasteboard::plainTextType), "c"}}});
               r.pasteboard->setChangeCount(1);
           },
           "c", 1},
          {"two copies between two ticks",
           [](Rig& r) {
               // Two copies between ticks raise the count from 1 to 3, and only the last text,
               // "e", is ever reported.
               r.copy("d");
               r.copy("e");
           },
           "e", 3}}},

        {"the stored list is read afresh at every tick",
         [](Rig& r) { r.front("com.apple.keychainaccess"); },
         {{"the stored default blocks", [](Rig& r) { r.copy("k1"); }, std::nullopt, 1},
          {"a list without it",
           [](Rig& r) {
               // A stored list without the keychain identifier lets "k2" through on the very next
               // tick, with the same poller.
               setBlocked({"org.example.notes"});
               r.copy("k2");
           },
           "k2", 2},
          {"a listed application",
           [](Rig& r) {
               // The newly stored entry now blocks: the count rises to 3 and the text stays "k2".
               r.front("org.example.notes");
               r.copy("n1");
           },
           "k2", 3},
          {"its entry removed",
           [](Rig& r) {
               // The keychain identifier's blocking came from the stored default, unlike the
               // built-in identifiers in the row before. Once the list is {}, both it and notes
               // pass.
               setBlocked({});
               r.copy("n2");
           },
           "n2", 4}}},
    };
    return table;
}

// Each row gets a fresh store and rig. The poller must start with nullopt and 0 before any tick.
TEST(PasteboardPollerClient, TicksOverTheMemoryForms) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        deps::resetTestValues();  // a fresh store for each row
        Rig rig;
        keepForTheProcess(rig.scheduler);
        row.before(rig);
        // The poller ticks on the rig's test scheduler, so nothing is read until advance is
        // called. That is why the first checks below see only the starting values.
        const PasteboardPoller poller = PasteboardPoller::make(rig.pasteboard, rig.workspace, rig.scheduler);
        EXPECT_EQ(poller.pasteboardString.value(), std::nullopt);
        EXPECT_EQ(poller.changeCount.value(), 0);
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.what);
            step.act(rig);
            // Advancing the test scheduler runs the due ticks before it returns, so the values can
            // be checked right afterwards.
            rig.scheduler.advance(step.advance);
            EXPECT_EQ(poller.pasteboardString.value(), step.text);
            EXPECT_EQ(poller.changeCount.value(), step.count);
        }
    }
}

// The pasteboard's types-read counter shows that the poller checks the frontmost application and
// the change count before it looks at the contents.
TEST(PasteboardPollerClient, ReadsTheTypesOnlyForAnAllowedChange) {
    Rig rig;
    keepForTheProcess(rig.scheduler);
    setBlocked({"org.example.vault"});
    rig.front("org.example.vault");
    const PasteboardPoller poller = PasteboardPoller::make(rig.pasteboard, rig.workspace, rig.scheduler);
    rig.copy("secret");
    rig.scheduler.advance(tick * 3);
    EXPECT_EQ(rig.pasteboard->typesReadCount(), 0u) << "a blocked copy is not looked at";
    rig.front("org.example.editor");
    rig.scheduler.advance(tick * 3);
    EXPECT_EQ(rig.pasteboard->typesReadCount(), 0u) << "an unchanged count is not looked at";
    rig.copy("open");
    rig.scheduler.advance(tick);
    // A changed count in an allowed application causes exactly one read of the types, within a
    // single tick.
    EXPECT_EQ(rig.pasteboard->typesReadCount(), 1u);
    EXPECT_EQ(poller.pasteboardString.value(), Text("open"));
}

// Two PasteboardPoller values count as the same instance when both of their subjects are equal.
bool sameInstance(const PasteboardPoller& a, const PasteboardPoller& b) {
    return a.pasteboardString.subject == b.pasteboardString.subject && a.changeCount.subject == b.changeCount.subject;
}

// The test-context value sends only its starting nullopt and 0, even while the main loop runs.
// After resetTestValues the same instance comes back, so it is built once per process and not once
// per store.
TEST(PasteboardPollerClient, TheTestValueNeverChangesAndIsBuiltOncePerProcess) {
    const PasteboardPoller poller = pasteboardPoller();
    std::vector<Text> texts;
    std::vector<std::int64_t> counts;
    auto a = poller.pasteboardString | combine::sink([&texts](Text t) { texts.push_back(std::move(t)); });
    auto b = poller.changeCount | combine::sink([&counts](std::int64_t c) { counts.push_back(c); });
    MemoryPasteboard pasteboard;
    // This pasteboard is a separate in-memory one that the test value never sees, so copying to it
    // must not add any value.
    pasteboard.copyText("not seen");
    test::runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_EQ(texts, std::vector<Text>{std::nullopt});
    EXPECT_EQ(counts, std::vector<std::int64_t>{0});
    deps::resetTestValues();
    EXPECT_TRUE(sameInstance(pasteboardPoller(), poller));
}

// Sets DISPLAY for the life of the value, and puts back what was there.
class DisplayVariable {
public:
    // The old value is kept only if DISPLAY was set, so the destructor can tell a variable that
    // was unset apart from one that was empty.
    explicit DisplayVariable(const std::string& value) {
        if (const char* old = std::getenv("DISPLAY")) old_ = old;
        setenv("DISPLAY", value.c_str(), 1);
    }
    // The destructor restores the old value, or unsets DISPLAY if there was none before.
    ~DisplayVariable() {
        if (old_) {
            setenv("DISPLAY", old_->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }

private:
    std::optional<std::string> old_;
};

// The only test that reads the live value, so its first read is the two threads' one.
TEST(PasteboardPollerClient, TheLiveValueIsBuiltOnceOnTheDisplayAndTheMainQueueAndPreviewIsIt) {
    test::Xvfb xvfb;
    const auto owner = test::startClipboardClient(xvfb.displayName(), {"--text", "live text", "--net-wm-pid", "self"});
    std::optional<PasteboardPoller> first;
    std::optional<PasteboardPoller> second;
    {
        const DisplayVariable display(xvfb.displayName());
        // The barrier releases both threads together, so the two live builds race. Both must get
        // the same instance.
        std::barrier start(2);
        std::thread other([&] {
            start.arrive_and_wait();
            second = deps::defaultValue<PasteboardPoller>(deps::DependencyContext::live);
        });
        start.arrive_and_wait();
        first = deps::defaultValue<PasteboardPoller>(deps::DependencyContext::live);
        other.join();
    }
    EXPECT_TRUE(sameInstance(*first, *second));
    // The preview context gives the same instance as the live one.
    EXPECT_TRUE(sameInstance(*first, deps::defaultValue<PasteboardPoller>(deps::DependencyContext::preview)));
    // These checks run after DISPLAY has been restored. The text arrives only while the main run
    // loop runs.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return first->pasteboardString.value() == Text("live text"); }));
    EXPECT_GE(first->changeCount.value(), 1);
    // The display goes with the server at the end; the process goes on.
    testing::internal::CaptureStderr();
    xvfb.kill();
    test::runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vx: lost the X display"), std::string::npos);
}

// This counts newline characters only, so a last line with no newline is not counted.
std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(PasteboardPollerClient, EndToEndOnX11WithTheMainRunLoop) {
    test::Xvfb xvfb;
    setBlocked({"org.example.vault"});
    // The owners are kept in this vector until the test ends.
    std::vector<std::unique_ptr<test::ChildProcess>> owners;
    // Every owner stays until the end: one leaving would count as a change.
    auto copyIn = [&](const std::string& application, std::vector<std::string> args) {
        args.insert(args.end(), {"--gtk-application-id", application, "--net-wm-pid", "self"});
        owners.push_back(test::startClipboardClient(xvfb.displayName(), std::move(args)));
    };
    copyIn("org.example.editor", {"--text", "before"});

    const PasteboardPoller poller = PasteboardPoller::onX11Display(
        xvfb.displayName(), combine::DispatchQueueScheduler(dispatch::DispatchQueue::main()));
    EXPECT_EQ(poller.pasteboardString.value(), std::nullopt);
    EXPECT_EQ(poller.changeCount.value(), 0);
    // The poller starts empty; the first text appears only once the main run loop runs.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return poller.pasteboardString.value() == Text("before"); }));
    EXPECT_GE(poller.changeCount.value(), 1);

    struct Case {
        std::string what;
        std::string application;
        std::vector<std::string> args;
        Text text;  // none: the text stays
    };
    const std::vector<Case> cases{
        {"a copy in a blocked application", "org.example.vault", {"--text", "vault secret"}, std::nullopt},
        {"a copy marked by a password manager", "org.example.keys", {"--text", "hunter2", "--target", "x-kde-passwordManagerHint"}, std::nullopt},
        {"an image only", "org.example.viewer", {"--no-text", "--target", "image/png"}, std::nullopt},
        {"an allowed copy after them", "org.example.editor", {"--text", "after"}, "after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Text textBefore = poller.pasteboardString.value();
        const std::int64_t countBefore = poller.changeCount.value();
        copyIn(c.application, c.args);
        // Each case first waits for the count to rise, then runs 250 ms more so that any text that
        // would be reported has time to arrive. The text is then compared with the case's text, or
        // with the previous text if the case has none.
        EXPECT_TRUE(test::runMainLoopUntil([&] { return poller.changeCount.value() > countBefore; }));
        test::runMainLoopFor(std::chrono::milliseconds(250));
        EXPECT_EQ(poller.pasteboardString.value(), c.text ? c.text : textBefore);
    }

    const Text textBefore = poller.pasteboardString.value();
    const std::int64_t countBefore = poller.changeCount.value();
    // After the server is killed, standard error must hold exactly one line, and the text and
    // count must stay at their last values.
    testing::internal::CaptureStderr();
    xvfb.kill();
    test::runMainLoopFor(std::chrono::milliseconds(500));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineCount(said), 1u) << said;
    EXPECT_NE(said.find("vx: lost the X display"), std::string::npos) << said;
    EXPECT_EQ(poller.pasteboardString.value(), textBefore);
    EXPECT_EQ(poller.changeCount.value(), countBefore);
}

}  // namespace
}  // namespace vx
