/*
 * Tests for associated objects, which are shared values kept on a `QObject` under a string key,
 * and for `performOnMainThread`. Weak pointers show when a held value is released: on replacement,
 * on an empty value, or when the receiver is destroyed. A lookup under a key with nothing stored
 * yields null. `performOnMainThread` work queued from the main thread or another thread runs later
 * on the main thread, never inside the call.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <memory>
#include <thread>

#include "dispatch/Runtime.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/ObjectRuntime.hpp"

namespace vx::ui {
namespace {

using testing::execUntil;

constexpr const char* key = "test.associated";

TEST(AssociatedObjects, HeldUnderTheirKeyUntilReplacedRemovedOrTheReceiverGoes) {
    auto receiver = std::make_unique<QObject>();
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    // Weak pointers only observe, so they expire as soon as the receiver lets go of a value.
    std::weak_ptr<int> firstGone = first, secondGone = second;

    setAssociatedObject(*receiver, key, std::move(first));
    setAssociatedObject(*receiver, "test.other", std::make_shared<int>(3));
    EXPECT_EQ(*std::static_pointer_cast<int>(associatedObject(*receiver, key)), 1);
    EXPECT_EQ(*std::static_pointer_cast<int>(associatedObject(*receiver, "test.other")), 3);
    EXPECT_EQ(associatedObject(*receiver, "test.none"), nullptr);

    setAssociatedObject(*receiver, key, std::move(second));
    // Replacing the value under a key releases the old one at once.
    EXPECT_TRUE(firstGone.expired());
    EXPECT_EQ(*std::static_pointer_cast<int>(associatedObject(*receiver, key)), 2);

    receiver.reset();
    // Destroying the receiver releases every value it holds.
    EXPECT_TRUE(secondGone.expired());
}

TEST(AssociatedObjects, AnEmptyValueRemovesTheOneHeld) {
    QObject receiver;
    auto value = std::make_shared<int>(1);
    std::weak_ptr<int> gone = value;
    setAssociatedObject(receiver, key, std::move(value));
    setAssociatedObject(receiver, key, nullptr);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(associatedObject(receiver, key), nullptr);
}

TEST(PerformOnMainThread, RunsOnALaterTurnOfTheMainLoopFromAnyThread) {
    testing::qtApplication();
    std::atomic<int> ran{0}, offMain{0};
    auto work = [&] {
        if (!dispatch::isMainThread()) ++offMain;
        ++ran;
    };
    performOnMainThread(work);
    EXPECT_EQ(ran, 0);  // never at once, even on the main thread
    // The thread is joined before the loop turns, so both calls are pending when `execUntil`
    // starts.
    std::thread([&] { performOnMainThread(work); }).join();
    EXPECT_TRUE(execUntil([&] { return ran == 2; }));
    EXPECT_EQ(offMain, 0);
}

}  // namespace
}  // namespace vx::ui
