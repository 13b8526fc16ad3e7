// Removing constraints one by one against adding them: a column of 600 views as the window
// layer builds it (left and right pinned to a container whose width is edited, each top on the
// previous bottom, the height wished at 250 and kept at least 20 at 750), 4,200 constraints in
// all. Removal takes each constraint's share out of the objective instead of rebuilding it, so it
// costs about what adding does; the label of the removal run gives the ratio to the add run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "layout/Solver.hpp"

namespace {

using vx::layout::Expression;
using vx::layout::Relation;
using vx::layout::Solver;
using vx::layout::Variable;

constexpr int kViews = 600;

struct Column {
    Solver solver;
    Variable width{"width"};
    std::vector<Solver::ConstraintId> ids;

    Column() {
        solver.addEditVariable(width, 1000);
        solver.suggestValue(width, 300);
        Variable previousBottom;
        for (int i = 0; i < kViews; ++i) {
            Variable left, top, w, h;
            add({Expression{{{left, 1}}, -8}, Relation::equal, 1000});
            add({Expression{{{left, 1}, {w, 1}, {width, -1}}, 8}, Relation::equal, 1000});
            add({Expression{{{top, 1}, {previousBottom, -1}}, 0}, Relation::equal, 1000});
            add({Expression{{{top, 1}, {h, 1}, {previousBottom, -1}}, -20}, Relation::equal, 1000});  // bottom
            add({Expression{{{h, 1}}, -24}, Relation::equal, 250});
            add({Expression{{{h, 1}}, -20}, Relation::greaterThanOrEqual, 750});
            previousBottom = Variable();
            add({Expression{{{previousBottom, 1}, {top, -1}, {h, -1}}, 0}, Relation::equal, 1000});
        }
    }
    void add(const vx::layout::LinearConstraint& constraint) {
        if (auto id = solver.add(constraint)) ids.push_back(*id);
    }
};

double addSeconds = 0;  // one build of the column, from the add run, for the ratio

// Manual time: building (for removal) and destroying the column stay out of the figures.
double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SolverAddColumn(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto column = std::make_unique<Column>();
        const double elapsed = seconds(start);
        state.SetIterationTime(elapsed);
        total += elapsed;
        state.counters["constraints"] = double(column->ids.size());
    }
    addSeconds = total / double(state.iterations());
}
BENCHMARK(BM_SolverAddColumn)->UseManualTime()->Unit(benchmark::kMillisecond);

// One by one in an order of their own, which is what a window's changes look like.
void BM_SolverRemoveColumn(benchmark::State& state) {
    std::mt19937 random(7);
    double total = 0;
    for (auto _ : state) {
        Column column;
        std::shuffle(column.ids.begin(), column.ids.end(), random);
        const auto start = std::chrono::steady_clock::now();
        for (const auto id : column.ids) column.solver.remove(id);
        const double elapsed = seconds(start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    if (addSeconds > 0) state.SetLabel("removal/add " + std::to_string(total / double(state.iterations()) / addSeconds));
}
BENCHMARK(BM_SolverRemoveColumn)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
