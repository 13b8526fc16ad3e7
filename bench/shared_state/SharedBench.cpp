// Reading a shared value of a small enumeration, as the logging library reads its level at every record,
// beside a hand-written std::mutex-guarded read of the same enumeration in the same run: at most 1.5x, from
// 1 and from 4 threads at once. The read through a cell (a process-wide shared value whose handle can be
// replaced) is measured beside them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>

#include "shared_state/Shared.hpp"
#include "shared_state/SharedCell.hpp"

namespace {

enum class Level : std::uint8_t { trace, debug, info, notice, warning, error, critical };

vx::shared_state::Shared<Level>& shared() {
    static vx::shared_state::Shared<Level> value(Level::debug);
    return value;
}

vx::shared_state::SharedCell<Level>& cell() {
    static vx::shared_state::SharedCell<Level> value(vx::shared_state::Shared<Level>(Level::debug));
    return value;
}

struct Guarded {
    std::mutex mutex;
    Level level = Level::debug;
    Level read() {
        std::lock_guard lock(mutex);
        return level;
    }
};

Guarded& guarded() {
    static Guarded value;
    return value;
}

void BM_MutexGuardedRead(benchmark::State& state) {
    Guarded& value = guarded();
    for (auto _ : state) {
        benchmark::DoNotOptimize(value.read());
    }
}

void BM_SharedRead(benchmark::State& state) {
    const vx::shared_state::Shared<Level>& value = shared();
    for (auto _ : state) {
        benchmark::DoNotOptimize(value.wrappedValue());
    }
}

void BM_SharedCellRead(benchmark::State& state) {
    const vx::shared_state::SharedCell<Level>& value = cell();
    for (auto _ : state) {
        benchmark::DoNotOptimize(value.wrappedValue());
    }
}

}  // namespace

BENCHMARK(BM_MutexGuardedRead)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_SharedRead)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_SharedCellRead)->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
