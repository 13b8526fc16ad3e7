/*
 * Runs one workload of concurrent writes, reads, default registration and observer churn against a
 * memory store and then a file store, then checks that the file holds what the file store holds,
 * apart from registered defaults.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DefaultsFixture.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "defaults/MemoryUserDefaults.hpp"
#include "plist/BinaryReader.hpp"

using vx::defaults::FileUserDefaults;
using vx::defaults::MemoryUserDefaults;
using vx::defaults::Observation;
using vx::defaults::UserDefaults;
using vx::plist::Dictionary;
using vx::plist::Value;

namespace {

// Writers, readers and threads that keep observing and releasing, all on one store.
void hammer(UserDefaults& store, int writes) {
    std::atomic<int> told{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < writes; ++i) {
                store.set("k" + std::to_string(i % 4), Value(w * 1000 + i));
                // Every fifth write (i = 0, 5, 10 and so on) removes the key just set, and with i
                // % 4 the removed key cycles through k0, k1, k2 and k3.
                if (i % 5 == 0) {
                    store.remove("k" + std::to_string(i % 4));
                }
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (!done) {
                store.object("k1");
                store.dictionaryRepresentation();
                store.registerDefaults(Dictionary{{"k2", "default"}});
            }
        });
    }
    for (int c = 0; c < 2; ++c) {
        threads.emplace_back([&, c] {
            while (!done) {
                // The observation is destroyed at the end of each pass, so subscribing and
                // releasing churn while writers notify, and the callback reads the store from
                // inside a notification.
                Observation observation = store.observe("k" + std::to_string(c), [&](const auto&) {
                    store.object("k0");
                    ++told;
                });
                std::this_thread::yield();
            }
        });
    }
    // The writers were emplaced first, at indices 0 to 2, and done is raised only after they
    // finish, so readers and observers overlap every write.
    for (int w = 0; w < 3; ++w) {
        threads[static_cast<std::size_t>(w)].join();
    }
    done = true;
    for (std::size_t t = 3; t < threads.size(); ++t) {
        threads[t].join();
    }
    EXPECT_NE(store.dictionaryRepresentation().find("k2"), nullptr);
}

} // namespace

class UserDefaultsConcurrency : public DefaultsFixture {};

TEST_F(UserDefaultsConcurrency, ReadsWritesAndObserverChurnFromManyThreads) {
    MemoryUserDefaults memory;
    hammer(memory, 2000);
    const auto file = FileUserDefaults::open("vx.threads");
    hammer(*file, 15);
    // The file holds what the store holds.
    Dictionary stored;
    for (const auto& [key, value] : file->dictionaryRepresentation()) {
        // Registered defaults are never written, so k2 is left out when it holds only the
        // registered "default".
        if (key != "k2" || file->object(key) != Value("default")) {
            stored.set(key, value);
        }
    }
    EXPECT_EQ(vx::plist::readBinary(readFile(fileOf("vx.threads"))), Value(stored));
}
