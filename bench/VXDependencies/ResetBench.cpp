// reset() on a file-backed suite that holds every key, beside one single-key write of the same suite in the
// same run. Target: at most 3x the single write (a write per removed key would be about 50x).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/VXUserDefaults+Reset.hpp"
#include "VXDependencies/VXUserDefaults.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "dependencies/WithDependencies.hpp"

namespace {

namespace VX = vx::VXUserDefaults;
using vx::plist::Value;

std::shared_ptr<vx::defaults::FileUserDefaults> suite() {
    static const std::string home = [] {
        char pattern[] = "/tmp/vx-reset-bench-XXXXXX";
        // mkdtemp replaces the XXXXXX in place. Setting XDG_CONFIG_HOME happens once, inside this
        // static initializer, before the first open, so every suite() call opens "vx.bench.reset"
        // under the same private directory and both benchmarks work on one file.
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        ::setenv("XDG_CONFIG_HOME", pattern, 1);
        return std::string(pattern);
    }();
    return vx::defaults::FileUserDefaults::open("vx.bench.reset");
}

// A single transaction writes the value 1 under every key of all three key sets, so reset() starts
// from a suite that holds every key it may remove.
void fillEveryKey(vx::defaults::UserDefaults& store) {
    store.transact([](vx::defaults::Transaction& transaction) {
        for (const VX::Key key : VX::detail::keyCases()) {
            transaction.set(VX::storedString(key), Value(1));
        }
        for (const VX::OutsideKey key : VX::detail::outsideKeyCases()) {
            transaction.set(VX::storedString(key), Value(1));
        }
        for (const VX::DebugKey key : VX::detail::debugKeyCases()) {
            transaction.set(VX::storedString(key), Value(1));
        }
    });
}

void resetEveryKey(benchmark::State& state) {
    const auto store = suite();
    // The file-backed store is installed as the userDefaults dependency, so VX::reset() acts on
    // this suite rather than the live one.
    vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, store); }, [&] {
        for (auto _ : state) {
            // Refilling is kept out of the timed part, so each iteration measures only the removal
            // of every key.
            state.PauseTiming();
            fillEveryKey(*store);
            state.ResumeTiming();
            VX::reset();
        }
    });
}

void writeOneKey(benchmark::State& state) {
    const auto store = suite();
    // Filling first gives the single write a suite of the same size as the one reset() starts
    // from.
    fillEveryKey(*store);
    int i = 0;
    for (auto _ : state) {
        // The stored flag alternates on each pass (i = 1 stores false, i = 2 stores true), so no
        // write repeats the value already there.
        store->set("shortcutDisabled", Value(++i % 2 == 0));
    }
}

}  // namespace

// Real time is reported because the file writes spend time waiting that CPU time would not show.
BENCHMARK(resetEveryKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(writeOneKey)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
