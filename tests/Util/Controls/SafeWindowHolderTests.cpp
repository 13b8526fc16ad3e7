/*
 * Tests that a SafeWindowHolder keeps at most one window: present hands it a window with a resign
 * action, a close action and a caller's event stream, and runs as a task that ends only when
 * cancelled, while dismiss closes and drops the held window. Each test drives present through
 * Presenting, which starts the task on the test thread with startHere and counts the actions in
 * shared atomics. Checks then pump the event loop with execUntil or settle. Every Presenting must
 * be ended by cancelling its handle, because its loop waits otherwise. The last test reads the
 * holder from eight threads while the main thread presents and dismisses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "StartHere.hpp"
#include "Util/Controls/SafeWindowHolder.hpp"
#include "combine/Sink.hpp"
#include "dispatch/Runtime.hpp"
#include "ui/Window.hpp"

namespace vx {
namespace {

using NSWindow::KeyOrClose;
using testing::CloseCounter;
using testing::execUntil;
using testing::settle;
using testing::startHere;

// The builder keeps no continuation, so this stream never yields or finishes, and present hears
// only the window's own events.
tasks::AsyncStream<KeyOrClose> noEvents() {
    return tasks::AsyncStream<KeyOrClose>([](const tasks::AsyncStream<KeyOrClose>::Continuation&) {});
}

// One present in flight: its actions' counts and its task.
struct Presenting {
    std::shared_ptr<ui::Window> window;
    // The action lambdas and startHere's completion capture copies of these pointers, so the
    // counts stay valid as long as those callbacks do.
    std::shared_ptr<std::atomic<int>> resigned = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> closed = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::optional<tasks::TaskHandle> handle;

    Presenting(SafeWindowHolder& holder, std::shared_ptr<ui::Window> w,
               tasks::AsyncStream<KeyOrClose> events = noEvents())
        : window(std::move(w)) {
        // startHere runs present up to its first wait before returning, so the holder already
        // holds the window when this constructor ends, which tests check right away.
        handle = startHere(holder.present(window, [r = resigned] { ++*r; }, [c = closed] { ++*c; }, std::move(events)),
                           done);
    }
    // Cancelling is the only way the present loop ends. On timeout the ASSERT returns from end
    // alone, not from the calling test.
    void end() {
        handle->cancel();
        ASSERT_TRUE(execUntil([&] { return done->load(); }));
    }
};

class SafeWindowHolderTest : public ::testing::Test {
protected:
    void SetUp() override { testing::qtApplication(); }
    SafeWindowHolder holder;
};

TEST_F(SafeWindowHolderTest, PresentingClosesTheHeldWindowWhoseLoopGoesOnUntilCancelled) {
    Presenting first(holder, ui::Window::make());
    EXPECT_EQ(holder.currentWindow(), first.window);
    Presenting second(holder, ui::Window::make());
    EXPECT_EQ(holder.currentWindow(), second.window);
    // The second present closes the first window exactly once, yet the first task keeps going, as
    // done stays false after settling, because only its cancellation ends it.
    ASSERT_TRUE(execUntil([&] { return first.closed->load() == 1; }));
    settle();
    EXPECT_FALSE(first.done->load());
    EXPECT_EQ(second.closed->load(), 0);
    first.end();
    second.end();
}

TEST_F(SafeWindowHolderTest, UnderTheTestRunnerTheWindowIsHeldButNotShown) {
    Presenting presenting(holder, ui::Window::make());
    EXPECT_EQ(holder.currentWindow(), presenting.window);
    EXPECT_FALSE(presenting.window->isVisible());
    presenting.end();
}

TEST_F(SafeWindowHolderTest, DismissClosesTheHeldWindowHoldsNoneAndReturns) {
    Presenting presenting(holder, ui::Window::make());
    CloseCounter closes(presenting.window);
    auto dismissed = std::make_shared<std::atomic<bool>>(false);
    // Clearing the holder and closing the window happen before dismiss's first wait, so both show
    // right after startHere returns, while the dismiss task itself may finish later.
    startHere(holder.dismiss(), dismissed);
    EXPECT_EQ(holder.currentWindow(), nullptr);
    EXPECT_EQ(closes.count->load(), 1);
    ASSERT_TRUE(execUntil([&] { return dismissed->load(); }));
    presenting.end();
}

TEST_F(SafeWindowHolderTest, CancellingAWaitingPresentReturnsThenClosesAndLetsGoOfItsWindow) {
    Presenting presenting(holder, ui::Window::make());
    CloseCounter closes(presenting.window);
    presenting.end();
    // Cancelling ends the task first, and the held window is cleared and closed after that, so the
    // test waits for the holder to empty.
    ASSERT_TRUE(execUntil([&] { return holder.currentWindow() == nullptr; }));
    EXPECT_EQ(closes.count->load(), 1);
}

TEST_F(SafeWindowHolderTest, CancellingAnOlderPresentLeavesTheNewerWindowAlone) {
    Presenting older(holder, ui::Window::make());
    Presenting newer(holder, ui::Window::make());
    CloseCounter newerCloses(newer.window);
    // The holder no longer holds the older window, so cancelling its present must neither clear
    // the holder nor close the newer window.
    older.end();
    settle();
    EXPECT_EQ(holder.currentWindow(), newer.window);
    EXPECT_EQ(newerCloses.count->load(), 0);
    newer.end();
    ASSERT_TRUE(execUntil([&] { return holder.currentWindow() == nullptr; }));
    EXPECT_EQ(newerCloses.count->load(), 1);
}

TEST_F(SafeWindowHolderTest, EventsOfTheWindowAndOfTheCallerReachTheActionsOnTheMainThread) {
    std::optional<tasks::AsyncStream<KeyOrClose>::Continuation> feed;
    // The builder stores its continuation in feed, which is dereferenced below to yield events by
    // hand.
    tasks::AsyncStream<KeyOrClose> events([&](tasks::AsyncStream<KeyOrClose>::Continuation c) { feed = c; });
    auto window = ui::Window::make();
    Presenting presenting(holder, window, std::move(events));
    feed->yield(KeyOrClose::resignedKey);
    feed->yield(KeyOrClose::resignedKey);
    // Finishing the caller's stream does not end the loop: the window's close still reaches the
    // close action afterwards.
    feed->finish();
    ASSERT_TRUE(execUntil([&] { return presenting.resigned->load() == 2; }));
    window->close();
    ASSERT_TRUE(execUntil([&] { return presenting.closed->load() == 1; }));
    // The window's own events never end: the loop waits for the cancellation.
    settle();
    EXPECT_FALSE(presenting.done->load());
    presenting.end();
}

TEST_F(SafeWindowHolderTest, HoldersAreEqualOnlyToThemselves) {
    SafeWindowHolder other;
    EXPECT_TRUE(holder == holder);
    EXPECT_FALSE(holder == other);
    EXPECT_NE(holder.id(), other.id());
    Presenting presenting(holder, ui::Window::make());
    EXPECT_TRUE(holder == holder);
    presenting.end();
}

TEST_F(SafeWindowHolderTest, ReadersOnEightThreadsDuringPresentAndDismiss) {
    SafeWindowHolder other;
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    // Eight readers compare the holder while 50 present and dismiss rounds run, so equality must
    // not depend on the held window.
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                auto window = holder.currentWindow();
                const bool same = holder == holder;
                const bool different = holder == other;
                if (!same || different) ADD_FAILURE() << "equality changed";
                reads.fetch_add(1);
            }
        });
    }
    for (int round = 0; round < 50; ++round) {
        Presenting presenting(holder, ui::Window::make());
        auto dismissed = std::make_shared<std::atomic<bool>>(false);
        startHere(holder.dismiss(), dismissed);
        ASSERT_TRUE(execUntil([&] { return dismissed->load(); }));
        presenting.end();
    }
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(holder.currentWindow(), nullptr);
}

}  // namespace
}  // namespace vx
