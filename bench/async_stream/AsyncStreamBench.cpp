// 1,000,000 values from a PassthroughSubject, sent on the benchmark thread, through
// asAsyncStream() to a consumer task on the global queue; against a hand-written
// hand-off of the same values between two threads (mutex, deque, condition variable).
// Both report the time per value (items_per_second); the target is at most 2x the
// hand-off's time per value.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "Util/Combine/AsyncBridging.hpp"
#include "combine/PassthroughSubject.hpp"
#include "tasks/Task.hpp"

namespace {

constexpr int kValues = 1'000'000;

vx::tasks::Task<long> sumOf(vx::tasks::AsyncStream<int> stream) {
    long sum = 0;
    while (auto v = co_await stream.next()) sum += *v;
    co_return sum;
}

void BM_AsAsyncStreamToTask(benchmark::State& state) {
    for (auto _ : state) {
        vx::combine::PassthroughSubject<int> subject;
        std::promise<long> total;
        vx::tasks::spawn(sumOf(subject | vx::asAsyncStream()),
                         [&total](vx::tasks::Outcome<long> outcome) { total.set_value(outcome.value()); });
        for (int i = 0; i < kValues; ++i) subject.send(i & 0xff);
        subject.sendFinished();
        benchmark::DoNotOptimize(total.get_future().get());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_AsAsyncStreamToTask)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: what a hand-off between two threads needs and no more.
void BM_HandWrittenHandOff(benchmark::State& state) {
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<int> queue;
        bool finished = false;
        long total = 0;
        std::thread consumer([&] {
            long sum = 0;
            for (;;) {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return !queue.empty() || finished; });
                if (queue.empty()) break;
                int v = queue.front();
                queue.pop_front();
                lock.unlock();
                sum += v;
            }
            total = sum;
        });
        for (int i = 0; i < kValues; ++i) {
            {
                std::lock_guard lock(mutex);
                queue.push_back(i & 0xff);
            }
            ready.notify_one();
        }
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        ready.notify_one();
        consumer.join();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_HandWrittenHandOff)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
