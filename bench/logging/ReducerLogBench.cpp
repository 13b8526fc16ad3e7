#include <benchmark/benchmark.h>

#include <vector>

#include "VortaLogging/Reducer+VortaLogger.hpp"
#include "combine/Sink.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "reflection/Reflect.hpp"

// What a logged reducer costs the thread that reduces: one reduce through LogChangesReducer with its
// effect subscribed, against the base reduce plus one copy of the state and one async of an empty
// closure on a serial queue. Dumping and diffing run on the reducer's own queue meanwhile.

namespace {

struct State {
    std::vector<int> values = std::vector<int>(1000, 0);
    VX_REFLECT(State, values)
};

enum class Action { increment };
VX_REFLECT_ENUM(Action, increment)

struct Base {
    using State = ::State;
    using Action = ::Action;
    vx::reducer::Effect<Action> reduce(State& state, const Action&) const {
        ++state.values[0];
        return vx::reducer::Effect<Action>::none();
    }
};

// Every so many reduces, waits (untimed) until the queue has caught up, so that what waits stays small.
constexpr int batch = 100;

void catchUp(benchmark::State& state, int& count, const vx::dispatch::DispatchQueue& queue) {
    if (++count % batch != 0) return;
    state.PauseTiming();
    queue.sync([] {});
    state.ResumeTiming();
}

void BM_LogChangesReduceWithItsEffectSubscribed(benchmark::State& state) {
    const auto reducer = vx::deps::withDependencies(
        [](vx::deps::DependencyValues& values) { vx::logger.set(values, vx::VortaLogger(vx::noopLogger())); },
        [] { return vx::LogChangesReducer<Base>(Base{}, false); });
    State current;
    int count = 0;
    for (auto _ : state) {
        const auto effect = reducer.reduce(current, Action::increment);
        vx::combine::sinkTo(effect, [](auto) {}, [](Action) {});
        catchUp(state, count, reducer.logQueue);
    }
    reducer.logQueue.sync([] {});
}
BENCHMARK(BM_LogChangesReduceWithItsEffectSubscribed)->Iterations(2000);

void BM_BaseReducePlusCopyAndEmptyAsync(benchmark::State& state) {
    const Base base;
    const vx::dispatch::DispatchQueue queue("vx.bench.reducer");
    State current;
    int count = 0;
    for (auto _ : state) {
        base.reduce(current, Action::increment);
        State copy = current;
        benchmark::DoNotOptimize(copy.values.data());
        queue.async([] {});
        catchUp(state, count, queue);
    }
    queue.sync([] {});
}
BENCHMARK(BM_BaseReducePlusCopyAndEmptyAsync)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
