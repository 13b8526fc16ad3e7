// The user-defaults store beside its baselines in the same run:
// - reading a key that has only a registered default, at most 5x a std::unordered_map<std::string,
//   plist::Value> find and copy;
// - writing one key of a 40-key suite with one observer, at most 2x one fsync'd write of a file of that
//   size in that directory;
// - for information, the 50th and 99th percentile of a read while another process writes the suite every
//   millisecond (each such write makes the next read reload the file).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "defaults/FileUserDefaults.hpp"
#include "plist/BinaryWriter.hpp"

namespace {

using vx::plist::Dictionary;
using vx::plist::Value;

// A private configuration directory for the whole run.
struct ConfigHome {
    ConfigHome() {
        char pattern[] = "/tmp/vx-defaults-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        path = pattern;
        ::setenv("XDG_CONFIG_HOME", pattern, 1);
    }
    ~ConfigHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

ConfigHome& configHome() {
    static ConfigHome home;
    return home;
}

// The registered default of a coded setting: a small property list as data. Argument 1: a flag instead.
Value registeredValue(std::int64_t kind) {
    if (kind == 1) {
        return true;
    }
    return vx::plist::writeBinary(Value(Dictionary{{"alwaysUse", Dictionary{{"_0", Dictionary{{"quit", Dictionary{}}}}}}}));
}

std::shared_ptr<vx::defaults::FileUserDefaults> suiteOf40(const std::string& name) {
    configHome();
    auto store = vx::defaults::FileUserDefaults::open(name);
    for (int i = 0; i < 40; ++i) {
        store->set("storedKey" + std::to_string(i), i % 2 == 0 ? Value("stored value " + std::to_string(i)) : Value(i));
    }
    return store;
}

void readRegisteredDefault(benchmark::State& state) {
    const auto store = suiteOf40("vx.bench.read");
    store->registerDefaults(Dictionary{{"appQuitMode", registeredValue(state.range(0))}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(store->object("appQuitMode"));
    }
}

void readUnorderedMap(benchmark::State& state) {
    std::unordered_map<std::string, Value> map;
    for (int i = 0; i < 40; ++i) {
        map.emplace("storedKey" + std::to_string(i), Value(i));
    }
    map.emplace("appQuitMode", registeredValue(state.range(0)));
    const std::string_view key = "appQuitMode";
    for (auto _ : state) {
        const auto found = map.find(std::string(key));
        std::optional<Value> copy = found != map.end() ? std::optional<Value>(found->second) : std::nullopt;
        benchmark::DoNotOptimize(copy);
    }
}

void writeOneKey(benchmark::State& state) {
    const auto store = suiteOf40("vx.bench.write");
    int told = 0;
    vx::defaults::Observation observation = store->observe("storedKey7", [&](const auto&) { ++told; });
    int i = 0;
    for (auto _ : state) {
        store->set("storedKey7", Value(++i));
    }
    state.counters["fileBytes"] = static_cast<double>(std::filesystem::file_size(store->path()));
    if (told != i) {
        state.SkipWithError("observer not told once per write");
    }
}

void writeFileBaseline(benchmark::State& state) {
    const auto store = suiteOf40("vx.bench.baseline");
    const std::string path = std::filesystem::path(store->path()).parent_path() / "baseline.bin";
    const std::string bytes(std::filesystem::file_size(store->path()), 'x');
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
            state.SkipWithError("baseline write failed");
        }
        ::close(fd);
    }
    state.counters["fileBytes"] = static_cast<double>(bytes.size());
}

void readWhileAnotherProcessWrites(benchmark::State& state) {
    configHome();
    const pid_t writer = ::fork();
    if (writer == 0) {
        const auto store = vx::defaults::FileUserDefaults::open("vx.bench.shared");
        for (std::int64_t i = 0;; ++i) {
            store->set("written", Value(i));
            ::usleep(1000);
        }
    }
    const auto store = suiteOf40("vx.bench.shared");
    std::vector<std::int64_t> nanoseconds;
    nanoseconds.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store->object("storedKey3"));
        nanoseconds.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    std::sort(nanoseconds.begin(), nanoseconds.end());
    state.counters["p50_ns"] = static_cast<double>(nanoseconds[nanoseconds.size() / 2]);
    state.counters["p99_ns"] = static_cast<double>(nanoseconds[nanoseconds.size() * 99 / 100]);
}

} // namespace

// First, while the process has no other thread: it forks its writer.
BENCHMARK(readWhileAnotherProcessWrites)->MinTime(2.0);
// Argument 0: a coded setting's data as the default; 1: a flag.
BENCHMARK(readRegisteredDefault)->Arg(0)->Arg(1);
BENCHMARK(readUnorderedMap)->Arg(0)->Arg(1);
BENCHMARK(writeOneKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(writeFileBaseline)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
