// Zip of N subjects fed round-robin: time per value for N = 10 and 1,000, and
// at 1,000 a hand-written zip (a deque per input, a count of non-empty ones,
// one mutex, a direct call) for comparison, fed directly and through the
// same subjects. The per-value cost should not
// grow with N: an array is built once every N values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "Util/Combine/ZipCollection.hpp"
#include "combine/Combine.hpp"

namespace {

using namespace vx::combine;

// Values 0, 0, ... (one per input), then 1, 1, ...: one complete array every n values.
template <class Send>
void feedRoundRobin(benchmark::State& state, std::size_t n, Send send) {
    std::size_t next = 0;
    int value = 0;
    for (auto _ : state) {
        send(next, value);
        if (++next == n) {
            next = 0;
            ++value;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ZipSubjects(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<PassthroughSubject<int>> subjects(n);
    std::int64_t sum = 0;
    auto handle = vx::zip(subjects) | sink([&sum](std::vector<int> array) { sum += array.back(); });
    feedRoundRobin(state, n, [&](std::size_t i, int v) { subjects[i].send(v); });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ZipSubjects)->Arg(10)->Arg(1000);

// The same work written out by hand for one known consumer.
class HandZip {
public:
    explicit HandZip(std::size_t n, std::int64_t& sum) : buffers_(n), sum_(sum) {}
    void receive(std::size_t i, int v) {
        std::vector<int> array;
        {
            std::lock_guard lock(mutex_);
            auto& b = buffers_[i];
            if (b.empty()) ++nonEmpty_;
            b.push_back(v);
            if (nonEmpty_ < buffers_.size()) return;
            array.reserve(buffers_.size());
            for (auto& q : buffers_) {
                array.push_back(q.front());
                q.pop_front();
                if (q.empty()) --nonEmpty_;
            }
        }
        deliver(std::move(array));
    }

private:
    void deliver(std::vector<int> array) { sum_ += array.back(); }
    std::mutex mutex_;
    std::vector<std::deque<int>> buffers_;
    std::size_t nonEmpty_ = 0;
    std::int64_t& sum_;
};

void BM_HandWrittenZip(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::int64_t sum = 0;
    HandZip zip(n, sum);
    feedRoundRobin(state, n, [&](std::size_t i, int v) { zip.receive(i, v); });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_HandWrittenZip)->Arg(1000);

// The hand-written zip fed by the same subjects, so only the zipping differs.
void BM_HandWrittenZipOnSubjects(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::int64_t sum = 0;
    HandZip zip(n, sum);
    std::vector<PassthroughSubject<int>> subjects(n);
    std::vector<AnyCancellable> handles;
    for (std::size_t i = 0; i < n; ++i) handles.push_back(subjects[i] | sink([&zip, i](int v) { zip.receive(i, v); }));
    feedRoundRobin(state, n, [&](std::size_t i, int v) { subjects[i].send(v); });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_HandWrittenZipOnSubjects)->Arg(1000);

// The subjects and one sink each, without any zip: the share of the layer's send.
void BM_SubjectsOnly(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::int64_t sum = 0;
    std::vector<PassthroughSubject<int>> subjects(n);
    std::vector<AnyCancellable> handles;
    for (std::size_t i = 0; i < n; ++i) handles.push_back(subjects[i] | sink([&sum](int v) { sum += v; }));
    feedRoundRobin(state, n, [&](std::size_t i, int v) { subjects[i].send(v); });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SubjectsOnly)->Arg(10)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
