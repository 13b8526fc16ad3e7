/*
 * Tests SignalSource with SIGTERM blocked for the whole process. A SIGTERM sent to the process
 * must run its handler off the main thread, as work of the global queue, and leave the source
 * reporting its signal and its cancellation. A source for a signal that is not blocked must be
 * refused with std::logic_error.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "TestSupport.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/Runtime.hpp"
#include "dispatch/SignalSource.hpp"

namespace vx::dispatch {
namespace {

// As the helper's main does: block SIGTERM before any thread exists, so that every
// thread inherits the mask and the signal reaches only the signalfd.
const bool sigtermBlocked = [] {
    blockSignalsForProcess({SIGTERM});
    return true;
}();

TEST(SignalSource, SigtermReachesItsHandlerOnAGlobalQueueAndTheProcessLives) {
    ASSERT_TRUE(sigtermBlocked);
    static DispatchSpecificKey<int> key;
    DispatchQueue::global().setSpecific(key, 1);
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{true};
    std::atomic<int> queueMark{0};
    auto source = SignalSource::make(SIGTERM, DispatchQueue::global(), [&] {
        onMainThread = isMainThread();
        // The global queue carries 1 under key, so reading 1 here shows the handler ran as that
        // queue's work; 0 means no value was found.
        queueMark = DispatchQueue::currentSpecific(key).value_or(0);
        calls.fetch_add(1);
    });
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return calls.load() >= 1; }));
    EXPECT_FALSE(onMainThread.load());
    EXPECT_EQ(queueMark.load(), 1);
    EXPECT_EQ(source->signal(), SIGTERM);
    source->cancel();
    EXPECT_TRUE(source->isCancelled());
    // Clears the value under key again, so later tests on the global queue find nothing there.
    DispatchQueue::global().setSpecific<int>(key, std::nullopt);
}

TEST(SignalSource, RefusesASignalThatIsNotBlocked) {
    // SIGUSR2 was never passed to blockSignalsForProcess, so make throws instead of returning a
    // source.
    EXPECT_THROW(SignalSource::make(SIGUSR2, DispatchQueue::global(), [] {}), std::logic_error);
}

}  // namespace
}  // namespace vx::dispatch
