// One value through PassthroughSubject -> map -> filter -> sink, against a
// hand-written equivalent that does only what the contract needs: one lock
// for the subject's subscriber list, one for the subscription's demand and
// three std::function calls. Also counts heap allocations per value.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include "combine/Combine.hpp"

namespace {
std::atomic<std::size_t> gAllocations{0};
}

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Our operator new allocates with malloc, so free is the right match; GCC
// cannot see that through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace vx::combine;

void reportAllocations(benchmark::State& state, std::size_t before) {
    const double perValue = double(gAllocations.load() - before) / double(state.iterations());
    state.counters["allocs_per_value"] = perValue;
    if (perValue > 0) state.SkipWithError("allocates per value");
}

void BM_Pipeline(benchmark::State& state) {
    PassthroughSubject<int> subject;
    long sum = 0;
    auto handle = subject | map([](int v) { return v * 2; }) | filter([](int v) { return v >= 0; }) |
                  sink([&sum](int v) { sum += v; });
    int i = 0;
    const std::size_t before = gAllocations.load();
    for (auto _ : state) subject.send(i++ & 0xffff);
    reportAllocations(state, before);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Pipeline);

// The reference: a subject with a locked subscriber list and one subscription
// with a locked demand, calling three std::functions.
struct HandSubscription {
    std::mutex demandLock;
    long demand = -1; // unlimited
    std::function<int(int)> map;
    std::function<bool(int)> filter;
    std::function<void(int)> sink;

    void deliver(int value) {
        {
            std::lock_guard lock(demandLock);
            if (demand == 0) return;
            if (demand > 0) --demand;
        }
        int mapped = map(value);
        if (filter(mapped)) sink(mapped);
    }
};

struct HandSubject {
    std::mutex listLock;
    std::vector<HandSubscription*> subscriptions;

    void send(int value) {
        HandSubscription* first;
        {
            std::lock_guard lock(listLock);
            first = subscriptions.front();
        }
        first->deliver(value);
    }
};

void BM_HandWritten(benchmark::State& state) {
    long sum = 0;
    HandSubscription subscription;
    subscription.map = [](int v) { return v * 2; };
    subscription.filter = [](int v) { return v >= 0; };
    subscription.sink = [&sum](int v) { sum += v; };
    HandSubject subject;
    subject.subscriptions.push_back(&subscription);
    int i = 0;
    const std::size_t before = gAllocations.load();
    for (auto _ : state) subject.send(i++ & 0xffff);
    reportAllocations(state, before);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_HandWritten);

} // namespace

BENCHMARK_MAIN();
