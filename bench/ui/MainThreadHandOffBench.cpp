// A worker hands 20,000 items one at a time to the main thread, each waiting for the last:
// through the main queue served by Qt's loop, and through Qt's own queued invokeMethod.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

#include "dispatch/DispatchQueue.hpp"
#include "ui/Application.hpp"

namespace {

constexpr int kItems = 20'000;

// Runs Qt's loop on this (main) thread while a worker sends the items through `send`.
template <class Send>
void handOff(benchmark::State& state, Send send) {
    for (auto _ : state) {
        std::atomic<int> ran{0};
        std::binary_semaphore done{0};
        std::thread worker([&] {
            for (int i = 0; i < kItems; ++i) {
                send([&] {
                    ran.fetch_add(1, std::memory_order_relaxed);
                    done.release();
                });
                done.acquire();
            }
        });
        vx::ui::Application::shared().runUntil([&] { return ran.load() == kItems; }, std::chrono::minutes(2));
        worker.join();
        if (ran.load() != kItems) state.SkipWithError("items were lost");
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_MainQueueServedByQt(benchmark::State& state) {
    const auto main = vx::dispatch::DispatchQueue::main();
    handOff(state, [&main](auto item) { main.async(item); });
}
BENCHMARK(BM_MainQueueServedByQt)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_QtQueuedInvokeMethod(benchmark::State& state) {
    QObject* target = QCoreApplication::instance();
    handOff(state, [target](auto item) { QMetaObject::invokeMethod(target, item, Qt::QueuedConnection); });
}
BENCHMARK(BM_QtQueuedInvokeMethod)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace
