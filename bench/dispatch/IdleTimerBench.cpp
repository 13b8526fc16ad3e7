#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <thread>

#include "dispatch/DispatchQueue.hpp"
#include "dispatch/TimerSource.hpp"

// What an idle process pays for a 30 ms polling timer: the CPU time of the thread that wakes
// up for each tick, from one tick to the next, in microseconds per tick ("cpu_us_per_tick")
// and as a share of one core ("cpu_percent"). The bare form is the floor on this machine:
// a thread that only sleeps until each deadline.

namespace {

using vx::dispatch::DispatchQueue;
using vx::dispatch::DispatchTime;
using vx::dispatch::DispatchTimeInterval;
using vx::dispatch::TimerSource;

constexpr int kTicks = 100;
constexpr std::int64_t kPeriodNs = 30'000'000;

std::int64_t threadCpuNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void report(benchmark::State& state, std::int64_t cpuNs, std::int64_t ticks) {
    const double perTick = static_cast<double>(cpuNs) / static_cast<double>(ticks);
    state.counters["cpu_us_per_tick"] = perTick / 1e3;
    state.counters["cpu_percent"] = perTick / static_cast<double>(kPeriodNs) * 100.0;
}

void BM_SerialQueueTimerIdleTick(benchmark::State& state) {
    std::int64_t cpuNs = 0;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        DispatchQueue queue("vx.bench.idle-timer");
        std::promise<std::int64_t> done;
        int seen = 0;
        std::int64_t first = 0;
        auto timer = TimerSource::make(queue);
        timer->setEventHandler([&] {
            const std::int64_t now = threadCpuNs();
            if (seen == 0) first = now;
            if (++seen == kTicks) done.set_value(now - first);
        });
        timer->schedule(DispatchTime::now(), DispatchTimeInterval::nanoseconds(kPeriodNs));
        timer->resume();
        cpuNs += done.get_future().get();
        ticks += kTicks - 1;
        timer->cancelAndWait();
    }
    report(state, cpuNs, ticks);
}
BENCHMARK(BM_SerialQueueTimerIdleTick)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareSleepIdleTick(benchmark::State& state) {
    std::int64_t cpuNs = 0;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        std::thread([&] {
            timespec next{};
            ::clock_gettime(CLOCK_MONOTONIC, &next);
            const std::int64_t first = threadCpuNs();
            std::int64_t last = first;
            for (int i = 1; i < kTicks; ++i) {
                next.tv_nsec += kPeriodNs;
                if (next.tv_nsec >= 1'000'000'000) {
                    next.tv_nsec -= 1'000'000'000;
                    ++next.tv_sec;
                }
                ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                last = threadCpuNs();  // as the timer's handler does
            }
            cpuNs += last - first;
        }).join();
        ticks += kTicks - 1;
    }
    report(state, cpuNs, ticks);
}
BENCHMARK(BM_BareSleepIdleTick)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
