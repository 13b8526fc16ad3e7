// The shortcut setting over three stored keys: the mapping both ways, the publisher, and no torn views
// between threads or processes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/VXUserDefaults+ShortcutSettings.hpp"
#include "VXDependencies/VXUserDefaultsStatics.hpp"
#include "combine/AnyScheduler.hpp"
#include "combine/TestScheduler.hpp"
#include "dependencies/WithDependencies.hpp"
#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"
#include "support/concurrency/Recorder.hpp"
#include "support/concurrency/RunWithin.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace VX = vx::VXUserDefaults;
using vx::ShortcutSettings;
using vx::plist::Value;

namespace {

using Shortcut = std::shared_ptr<vx::VXKeyboardShortcut>;

// Builds a shared shortcut from a key code and raw flag bits. Flags default to none, so
// shortcut(122) carries flags 0 and describes as "(122/0)".
Shortcut shortcut(std::uint16_t keyCode, std::uint64_t flags = 0) {
    return std::make_shared<vx::VXKeyboardShortcut>(keyCode, vx::CGEventFlags{flags});
}

// Renders a setting as its case name, then "(keyCode/rawFlags)" when it carries a shortcut. For
// example, singleStroke of key 49 with flags 0x100000 reads "singleStroke(49/1048576)" and a bare
// none reads "none". The tests compare these texts, so alreadyTaken plays no part. The name table
// is indexed by the numeric value of kind(), which ties it to the order doubleStroke,
// singleStroke, none.
std::string describe(const ShortcutSettings& settings) {
    static const char* const names[] = {"doubleStroke", "singleStroke", "none"};
    std::string text = names[static_cast<int>(settings.kind())];
    if (const Shortcut& carried = settings.shortcut()) {
        text += "(" + std::to_string(carried->keyCode()) + "/" + std::to_string(carried->modifierFlags().rawValue) + ")";
    }
    return text;
}

// Asks the dependency for the suite on every call rather than keeping one, so each test uses
// whatever suite is current when it runs.
std::shared_ptr<vx::defaults::UserDefaults> store() { return vx::userDefaults(); }

// What the suite itself holds under a key, registered defaults left out.
std::optional<Value> persistent(const std::string& key) {
    std::optional<Value> value;
    // An absent key leaves value empty. That lets the tables tell a key that was never written, or
    // was removed, from one written as false.
    store()->transact([&](vx::defaults::Transaction& suite) { value = suite.object(key); });
    return value;
}

// The form a shortcut is expected to take under keyboardShortcut: the data storedValue encodes,
// wrapped as a plist value. A null shortcut gives nullopt, matching a removed key.
std::optional<Value> dataOf(const Shortcut& carried) {
    return carried ? std::optional<Value>(Value(*vx::storedValue(*carried))) : std::nullopt;
}

// Removes all three keys the setting spans, so each table row starts from an empty suite.
void clearKeys() {
    for (const char* key : {"shortcutDisabled", "singleShortcutEnabled", "keyboardShortcut"}) {
        store()->remove(key);
    }
}

}  // namespace

// Each row applies its sets in order, then checks the three raw keys and the view read back. The
// rows show the mapping. shortcutDisabled is true only for none. singleShortcutEnabled is written
// by the two stroke cases but left alone by none, so singleStroke followed by none keeps it true,
// while none alone never writes it. A null shortcut removes keyboardShortcut instead of storing an
// empty value.
TEST(ShortcutSettingsView, MapsEachViewToTheStoredKeysAndBack) {
    const Shortcut a = shortcut(49, 0x100000);
    const Shortcut b = shortcut(122);
    struct Row {
        const char* what;
        std::vector<ShortcutSettings> sets;  // in this order, on an empty suite
        std::optional<Value> disabled;
        std::optional<Value> single;
        std::optional<Value> stored;
    };
    const std::vector<Row> rows = {
        {"doubleStroke", {ShortcutSettings::doubleStroke(a)}, Value(false), Value(false), dataOf(a)},
        {"singleStroke", {ShortcutSettings::singleStroke(a)}, Value(false), Value(true), dataOf(a)},
        {"none writes no single flag", {ShortcutSettings::none(b)}, Value(true), std::nullopt, dataOf(b)},
        {"doubleStroke without a shortcut", {ShortcutSettings::doubleStroke(nullptr)}, Value(false), Value(false),
         std::nullopt},
        {"none after singleStroke keeps the single flag",
         {ShortcutSettings::singleStroke(a), ShortcutSettings::none(a)}, Value(true), Value(true), dataOf(a)},
        {"doubleStroke after that", {ShortcutSettings::singleStroke(a), ShortcutSettings::none(a), ShortcutSettings::doubleStroke(b)},
         Value(false), Value(false), dataOf(b)},
        {"an absent shortcut removes the key", {ShortcutSettings::singleStroke(a), ShortcutSettings::singleStroke(nullptr)},
         Value(false), Value(true), std::nullopt},
        {"none without a shortcut after doubleStroke", {ShortcutSettings::doubleStroke(a), ShortcutSettings::none(nullptr)},
         Value(true), Value(false), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Without this, a key left by an earlier row could pass for one this row wrote.
        clearKeys();
        for (const ShortcutSettings& settings : row.sets) {
            VX::setShortcutSettings(settings);
        }
        EXPECT_EQ(persistent("shortcutDisabled"), row.disabled);
        EXPECT_EQ(persistent("singleShortcutEnabled"), row.single);
        EXPECT_EQ(persistent("keyboardShortcut"), row.stored);
        // Only the last set decides the view. The comparison goes through describe, so case, key
        // code and flags are checked but alreadyTaken is not.
        EXPECT_EQ(describe(VX::shortcutSettings()), describe(row.sets.back()));
        // The statics read the same keys alike.
        EXPECT_EQ(VX::shortcutDisabled().wrappedValue(), row.sets.back().kind() == ShortcutSettings::Case::none);
        // The static holds a value, not a pointer, so it is wrapped back into a shared pointer for
        // equalShortcuts, which counts two nulls as equal.
        const std::optional<vx::VXKeyboardShortcut> stored = VX::keyboardShortcut().wrappedValue();
        EXPECT_TRUE(vx::equalShortcuts(stored ? std::make_shared<vx::VXKeyboardShortcut>(*stored) : nullptr,
                                       row.sets.back().shortcut()));
    }
}

// Stored combinations that no set writes read through the statics' own rules.
TEST(ShortcutSettingsView, ReadsWhatOthersStoredThroughTheStaticsRules) {
    const Shortcut a = shortcut(49, 0x100000);
    struct Row {
        const char* what;
        std::optional<Value> disabled;
        std::optional<Value> single;
        std::optional<Value> stored;
        std::string expected;
    };
    // Worked rows: an empty suite reads as doubleStroke without a shortcut. Both flags true gives
    // none, so shortcutDisabled wins over singleShortcutEnabled. A text or a number under
    // shortcutDisabled reads as false, so "YES" with single true gives singleStroke. A text under
    // singleShortcutEnabled reads as false too. Undecodable data or a text under keyboardShortcut
    // leaves the case intact but carries no shortcut.
    const std::vector<Row> rows = {
        {"an empty suite", std::nullopt, std::nullopt, std::nullopt, "doubleStroke"},
        {"both flags true", Value(true), Value(true), dataOf(a), "none(49/1048576)"},
        {"a text under shortcutDisabled reads as its default", Value("YES"), Value(true), dataOf(a),
         "singleStroke(49/1048576)"},
        {"a number under shortcutDisabled", Value(1), std::nullopt, std::nullopt, "doubleStroke"},
        {"a text under singleShortcutEnabled", Value(false), Value("true"), std::nullopt, "doubleStroke"},
        {"undecodable data under keyboardShortcut", Value(false), Value(true), Value(vx::Data{1, 2, 3}), "singleStroke"},
        {"a text under keyboardShortcut", Value(true), std::nullopt, Value("49"), "none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // All three keys are written in one transaction, and a nullopt leaves its key absent, as
        // the empty-suite row needs. Every key is written on every row, so no clearing is needed
        // between rows.
        store()->transact([&](vx::defaults::Transaction& suite) {
            suite.set("shortcutDisabled", row.disabled);
            suite.set("singleShortcutEnabled", row.single);
            suite.set("keyboardShortcut", row.stored);
        });
        const ShortcutSettings read = VX::shortcutSettings();
        EXPECT_EQ(describe(read), row.expected);
        // The same fallbacks as the statics'.
        EXPECT_EQ(read.kind() == ShortcutSettings::Case::none, VX::shortcutDisabled().wrappedValue());
        EXPECT_EQ(read.shortcut() != nullptr, VX::keyboardShortcut().wrappedValue().has_value());
    }
}

// modifyShortcutSettings hands the current view to the closure and stores what the closure leaves.
// Turning singleStroke into none this way keeps singleShortcutEnabled true, the same as a plain
// set of none.
TEST(ShortcutSettingsView, ChangesInPlace) {
    const Shortcut a = shortcut(49);
    VX::setShortcutSettings(ShortcutSettings::singleStroke(a));
    VX::modifyShortcutSettings([](ShortcutSettings& settings) { settings = ShortcutSettings::none(settings.shortcut()); });
    EXPECT_EQ(describe(VX::shortcutSettings()), "none(49/0)");
    EXPECT_EQ(persistent("singleShortcutEnabled"), Value(true));
}

namespace {

// The publisher on a test scheduler: `advance` moves its clock and then lets the main queue run.
class ShortcutSettingsPublisher : public ::testing::Test {
protected:
    // Moving the test clock fires what is due by then. Work that lands on the main queue only runs
    // when pumpMain drains it, so both steps come before any check of what was sent.
    void advance(int milliseconds) {
        scheduler_.advance(vx::combine::SchedulerStride::milliseconds(milliseconds));
        pumpMain();
    }
    // Runs the main loop once, with a deadline of now, until a pass handles no source. Work queued
    // by queued work also runs, and the loop never blocks waiting for more.
    static void pumpMain() {
        while (vx::dispatch::RunLoop::main()->runOnce(vx::dispatch::DispatchTime::now()) ==
               vx::dispatch::RunLoop::RunResult::handledSource) {
        }
    }
    // Creates the publisher with the global scheduler replaced by this fixture's test scheduler,
    // so its delays follow advance rather than the wall clock.
    vx::Driver<ShortcutSettings> publisher() {
        return vx::deps::withDependencies(
            [&](vx::deps::DependencyValues& values) { values.set(vx::globalScheduler, vx::combine::AnyScheduler(scheduler_)); },
            [] { return VX::shortcutSettingsPublisher(); });
    }

    vx::combine::TestScheduler scheduler_;
};

struct Sent {
    std::vector<std::string> values;
    bool offMain = false;
};

// Records what a Driver sends, as descriptions, and whether any value came off the main thread.
class SettingsRecorder {
public:
    // The callback runs for every delivered value. offMain_ can only turn true, so a single
    // delivery off the main thread is enough to fail the later check. offMain_ is declared before
    // recorder_, so it is initialised before the recorder can call back.
    explicit SettingsRecorder(const vx::Driver<ShortcutSettings>& publisher)
        : recorder_(publisher, [this](const ShortcutSettings&) {
              offMain_ = offMain_ || !vx::dispatch::isMainThread();
          }) {}
    std::vector<std::string> values() const {
        std::vector<std::string> described;
        for (const ShortcutSettings& settings : recorder_.values()) {
            described.push_back(describe(settings));
        }
        return described;
    }
    bool offMain() const { return offMain_; }

private:
    std::atomic<bool> offMain_{false};
    vx::test::Recorder<ShortcutSettings> recorder_;
};

using Values = std::vector<std::string>;

}  // namespace

// The value arrives exactly 10 ms after subscribing: nothing at 9 ms, one at 10 ms, and no repeat
// by 110 ms with nothing changed. The first pumpMain lets any main-queue work from subscribing run
// before the clock moves.
TEST_F(ShortcutSettingsPublisher, SendsTheSettingTenMillisecondsAfterSubscribing) {
    VX::setShortcutSettings(ShortcutSettings::singleStroke(shortcut(49)));
    const SettingsRecorder sent(publisher());
    pumpMain();
    advance(9);
    EXPECT_EQ(sent.values(), Values{});
    advance(1);
    EXPECT_EQ(sent.values(), Values{"singleStroke(49/0)"});
    advance(100);
    EXPECT_EQ(sent.values(), Values{"singleStroke(49/0)"});
    EXPECT_FALSE(sent.offMain());
}

TEST_F(ShortcutSettingsPublisher, SendsOneValuePerBurstOfChanges) {
    const vx::Driver<ShortcutSettings> settings = publisher();
    const SettingsRecorder sent(settings);
    advance(10);
    ASSERT_EQ(sent.values(), Values{"doubleStroke"});

    // A set that changes all three keys.
    VX::setShortcutSettings(ShortcutSettings::none(shortcut(7)));
    // At 9 ms the count is still one, so the three key writes of that set did not each send a
    // partial value.
    advance(9);
    EXPECT_EQ(sent.values().size(), 1u);
    advance(1);
    EXPECT_EQ(sent.values(), (Values{"doubleStroke", "none(7/0)"}));
    EXPECT_EQ(sent.values().back(), describe(VX::shortcutSettings()));

    // Two sets 5 ms apart: the later one alone.
    VX::setShortcutSettings(ShortcutSettings::singleStroke(shortcut(8)));
    advance(5);
    VX::setShortcutSettings(ShortcutSettings::doubleStroke(nullptr));
    advance(10);
    // Timeline: the first set lands at 10 ms and the second at 15 ms, which restarts the wait.
    // Only doubleStroke is sent, at 25 ms, even though the earlier singleStroke was a different
    // value.
    EXPECT_EQ(sent.values(), (Values{"doubleStroke", "none(7/0)", "doubleStroke"}));

    // A set made on another thread still arrives on the main thread.
    std::thread([] { VX::setShortcutSettings(ShortcutSettings::singleStroke(shortcut(9))); }).join();
    // Drains whatever the other thread's set queued on the main loop before the clock moves, so
    // the 10 ms wait is measured from here.
    pumpMain();
    advance(10);
    EXPECT_EQ(sent.values().back(), "singleStroke(9/0)");
    EXPECT_EQ(sent.values().size(), 4u);

    // A late subscriber gets the latest value at once.
    const SettingsRecorder late(settings);
    // No advance happens before this check, so the publisher hands its latest value to a new
    // subscriber at once.
    EXPECT_EQ(late.values(), Values{"singleStroke(9/0)"});
    EXPECT_FALSE(sent.offMain());
    EXPECT_FALSE(late.offMain());
}

// Two threads set different settings while a third reads: every read is one that was set.
TEST(ShortcutSettingsView, NoTornViewsBetweenThreads) {
    const ShortcutSettings first = ShortcutSettings::singleStroke(shortcut(1, 0x100000));
    const ShortcutSettings second = ShortcutSettings::doubleStroke(shortcut(2, 0x20000));
    VX::setShortcutSettings(first);
    const std::set<std::string> set = {describe(first), describe(second)};
    // The test thread's dependencies are captured here and reinstated in each worker, so all three
    // threads use the same suite.
    const auto values = vx::deps::DependencyValues::current();
    std::atomic<int> writersLeft{2};
    std::atomic<int> started{0};
    // All three begin together, so that the reads meet the writes.
    const auto startTogether = [&] {
        // Each caller counts itself in, then spins until all three have, so no loop starts while
        // another thread is still being created.
        ++started;
        while (started.load() < 3) {
            std::this_thread::yield();
        }
    };
    // Only the reader thread touches torn and reads; the test reads them after runWithin returns.
    std::vector<std::string> torn;
    int reads = 0;
    const auto writer = [&](const ShortcutSettings& settings) {
        // settings is copied into each returned task; everything else is captured by reference.
        return [&, settings] {
            startTogether();
            vx::deps::withDependencies(values, [&] {
                for (int i = 0; i < 1000; ++i) {
                    VX::setShortcutSettings(settings);
                }
            });
            // The count drops after a writer's last set, so the reader keeps reading until both
            // writers have finished.
            --writersLeft;
        };
    };
    vx::test::runWithin(std::chrono::seconds(60), {
        writer(first),
        writer(second),
        [&] {
            startTogether();
            vx::deps::withDependencies(values, [&] {
                // The do-while makes at least one read even if both writers are already done,
                // which reads > 0 relies on. Any description outside the two that were set would
                // be a view mixing keys from both writers.
                do {
                    const std::string read = describe(VX::shortcutSettings());
                    ++reads;
                    if (!set.contains(read)) {
                        torn.push_back(read);
                    }
                } while (writersLeft.load() > 0);
            });
        },
    });
    EXPECT_EQ(torn, std::vector<std::string>{}) << torn.size() << " of " << reads << " reads";
    EXPECT_GT(reads, 0);
    // Whichever writer finished last, the final view must still be one of the two settings.
    EXPECT_TRUE(set.contains(describe(VX::shortcutSettings())));
}

namespace {

// The probe on a private live suite.
class ShortcutSettingsProbe : public ::testing::Test {
protected:
    // Points XDG_CONFIG_HOME at this test's own temporary folder, so each test's tool runs use a
    // fresh suite. DISPLAY is set empty.
    std::vector<std::string> env() const { return {"XDG_CONFIG_HOME=" + folder_.path().string(), "DISPLAY="}; }
    // Puts the tool path in front of the arguments and returns the tool's output lines. A failing
    // exit shows up as a single "<status N>" line.
    std::vector<std::string> probe(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), VX_SETTINGS_TOOL);
        return toolrun::linesOf(std::move(arguments), env());
    }

    vx::test::TemporaryFolder folder_;
};

// Sets and gets are compared as text, so these images must match the tool's output exactly, in key
// order and spacing.
const std::string singleA = R"({"case":"singleStroke","shortcut":{"keyCode":1,"modifierFlags":1048576,"alreadyTaken":false}})";
const std::string doubleB = R"({"case":"doubleStroke","shortcut":{"keyCode":2,"modifierFlags":131072,"alreadyTaken":false}})";
const std::string noneB = R"({"case":"none","shortcut":{"keyCode":2,"modifierFlags":131072,"alreadyTaken":false}})";
const std::string doubleNothing = R"({"case":"doubleStroke","shortcut":null})";

}  // namespace

TEST_F(ShortcutSettingsProbe, GetsAndSetsTheSetting) {
    using Lines = std::vector<std::string>;
    // Trace: a fresh suite reads as doubleStroke with a null shortcut. After singleA is set,
    // singleShortcutEnabled reads true. Setting none with a null shortcut removes
    // keyboardShortcut, which then reads null. --repeat 0 prints nothing.
    EXPECT_EQ(probe({"get", "shortcutSettings"}), Lines{doubleNothing});
    EXPECT_EQ(probe({"set", "shortcutSettings", singleA}), Lines{});
    EXPECT_EQ(probe({"get", "shortcutSettings", "--repeat", "2"}), (Lines{singleA, singleA}));
    EXPECT_EQ(probe({"get", "singleShortcutEnabled"}), Lines{"true"});
    EXPECT_EQ(probe({"set", "shortcutSettings", R"({"case":"none","shortcut":null})", "--repeat", "3"}), Lines{});
    EXPECT_EQ(probe({"get", "shortcutSettings"}), Lines{R"({"case":"none","shortcut":null})"});
    EXPECT_EQ(probe({"get", "keyboardShortcut"}), Lines{"null"});
    EXPECT_EQ(probe({"get", "singleShortcutEnabled", "--repeat", "0"}), Lines{});
    // Bad images write nothing; bad repeats are usage errors.
    for (const char* bad : {R"({"case":"triple","shortcut":null})", R"({"case":"none"})",
                                   R"({"case":"none","shortcut":null,"x":1})", R"({"case":"none","shortcut":5})",
                                   R"(["none", null])"}) {
        // Each of these fails with status 2: an unknown case, a missing shortcut, an extra field,
        // a number as the shortcut, and an array. The get that follows shows the earlier setting
        // untouched.
        EXPECT_EQ(probe({"set", "shortcutSettings", bad}), Lines{"<status 2>"}) << bad;
    }
    EXPECT_EQ(probe({"get", "shortcutSettings"}), Lines{R"({"case":"none","shortcut":null})"});
    // A missing repeat count or an unknown option is a usage error, status 64. A count that is not
    // a number gives status 2.
    EXPECT_EQ(probe({"get", "shortcutSettings", "--repeat"}), Lines{"<status 64>"});
    EXPECT_EQ(probe({"get", "shortcutSettings", "--times", "2"}), Lines{"<status 64>"});
    EXPECT_EQ(probe({"get", "shortcutSettings", "--repeat", "x"}), Lines{"<status 2>"});
    EXPECT_EQ(probe({"set", "shortcutSettings", singleA, "--repeat"}), Lines{"<status 64>"});
}

// Another process's writes reach the publisher, one value per set.
TEST_F(ShortcutSettingsProbe, WatchSeesTheSetsOfAnotherProcess) {
    // The watcher prints the current setting at once, then one line per set. After the four sets
    // it closes its output and exits with status 0.
    vx::test::ChildProcess watch({VX_SETTINGS_TOOL, "watch", "shortcutSettings", "5"}, env());
    EXPECT_EQ(watch.readLine(), doubleNothing);
    for (const std::string& image : {singleA, doubleB, noneB, doubleNothing}) {
        // ASSERT stops here if a set fails, so readLine never waits for a line that will not come.
        ASSERT_EQ(probe({"set", "shortcutSettings", image}), std::vector<std::string>{});
        EXPECT_EQ(watch.readLine(), image);
    }
    EXPECT_EQ(watch.readLine(), std::nullopt);
    EXPECT_EQ(watch.wait(), 0);
}

// Two processes set different settings 300 times each while a third reads 600 times.
TEST_F(ShortcutSettingsProbe, NoTornViewsBetweenProcesses) {
    // Starts from singleA, so a read taken before either writer's first set is still one of the
    // two valid images.
    ASSERT_EQ(probe({"set", "shortcutSettings", singleA}), std::vector<std::string>{});
    const std::string tool = VX_SETTINGS_TOOL;
    vx::test::ChildProcess first({tool, "set", "shortcutSettings", singleA, "--repeat", "300"}, env());
    vx::test::ChildProcess second({tool, "set", "shortcutSettings", doubleB, "--repeat", "300"}, env());
    vx::test::ChildProcess reader({tool, "get", "shortcutSettings", "--repeat", "600"}, env());
    int reads = 0;
    std::vector<std::string> torn;
    // readLine returns nullopt when the reader's output ends or when 60 s pass without a line,
    // which ends the loop.
    while (const std::optional<std::string> line = reader.readLine(std::chrono::seconds(60))) {
        ++reads;
        // Any other text would be a view that mixed the two writers' keys.
        if (*line != singleA && *line != doubleB) {
            torn.push_back(*line);
        }
    }
    EXPECT_EQ(reads, 600);
    EXPECT_EQ(torn, std::vector<std::string>{});
    // The writers may still have many of their sets to make after the reader's last read: on a
    // busy machine that takes longer than the usual wait.
    constexpr auto writersEnd = std::chrono::seconds(120);
    EXPECT_EQ(first.wait(writersEnd), 0);
    EXPECT_EQ(second.wait(writersEnd), 0);
    EXPECT_EQ(reader.wait(), 0);
    // Whichever child wrote last, the stored setting must read back whole.
    const std::vector<std::string> last = probe({"get", "shortcutSettings"});
    ASSERT_EQ(last.size(), 1u);
    EXPECT_TRUE(last[0] == singleA || last[0] == doubleB) << last[0];
}
