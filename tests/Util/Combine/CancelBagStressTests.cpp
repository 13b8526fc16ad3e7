// Several threads at once; these run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Util/Combine/CancelBag.hpp"
#include "Util/Combine/IdentifiableCancelBag.hpp"
#include "combine/Combine.hpp"

namespace vx {
namespace {

using namespace vx::combine;

// Thread 0 cancels the bag every 50 iterations and thread 1 sends values. Threads 2 and 3 each
// subscribe a new sink and store it. Stores, sends and cancels therefore interleave, and after the
// final cancel neither the bag nor the subject may keep a subscriber.
TEST(CancelBagStress, StoreAndCancelFromSeveralThreads) {
    CancelBag bag;
    PassthroughSubject<int> subject;
    std::atomic<int> received{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (t == 0) {
                    if (i % 50 == 0) bag.cancel();
                } else if (t == 1) {
                    subject.send(i);
                }
                else (subject | sink([&](int) { ++received; })).store(bag);
            }
        });
    for (auto& th : threads) th.join();
    bag.cancel();
    EXPECT_EQ(bag.count(), 0);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

struct Item {
    int id;
};

// Ids run from 0 to 7 (i % 8), so threads 2 and 3 keep replacing each other's entries. Thread 1
// cancels single items while thread 0 cancels the whole bag.
TEST(CancelBagStress, IdentifiableBagFromSeveralThreads) {
    IdentifiableCancelBag<Item> bag;
    std::atomic<int> cancels{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                Item item{i % 8};
                if (t == 0) {
                    if (i % 100 == 0) bag.cancel();
                } else if (t == 1) {
                    bag.cancel(item);
                }
                else AnyCancellable([&] { ++cancels; }).store(bag, item);
            }
        });
    for (auto& th : threads) th.join();
    bag.cancel();
    EXPECT_EQ(bag.count(), 0);
    // 2 * 1000 is the handles stored by threads 2 and 3. None is held outside the bag, so every
    // one of them must run its action exactly once.
    EXPECT_EQ(cancels, 2 * 1000) << "every handle ends once: replaced, cancelled or released";
}

} // namespace
} // namespace vx
