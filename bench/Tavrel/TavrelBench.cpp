#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <unicode/timezone.h>

#include "Tavrel/PrettyDescriber.hpp"
#include "reflection/Reflect.hpp"

// Describing a collection of N records with the multi-line formatter: the layout re-indents
// each nested level once, so the time should grow linearly with N (10x the entries, at most
// 11x the time).

namespace {

struct Point {
    int x;
    int y;
    VX_REFLECT(Point, x, y)
};

void describePoints(benchmark::State& state) {
    std::vector<Point> points;
    for (int index = 0; index < state.range(0); ++index) {
        points.push_back(Point{index, -index});
    }
    vx::AnyValue value(points);
    vx::PrettyDescriber describer =
        vx::makeDescriber(vx::PrettyFormatter::multiline(4),
                          std::shared_ptr<const icu::TimeZone>(icu::TimeZone::createTimeZone("UTC")),
                          std::make_shared<vx::DefaultMirrorProvider>());
    for (auto _ : state) {
        benchmark::DoNotOptimize(describer.describeValue(value, false));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(describePoints)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
