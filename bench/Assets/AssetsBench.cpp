#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "Assets/resource_bundle_accessor.hpp"
#include "Bench/Strings.hpp"
#include "bundle/Languages.hpp"

// The text catalogue against plain C++ doing the same work, each beside its baseline:
// - a two-argument format function: at most 3x a map lookup plus concatenating the same pieces;
// - a constant read after its first: at most 2x reading a static const std::string;
// - the first load (search, open, the English table): at most 2x reading the same files and parsing them.

namespace {

namespace fs = std::filesystem;

// What both sides make.
const std::string footer =
    "Don’t lose your past translations, store them for up to 30 days with Vorta Pro: https://vorta.example/pro";

void formatFunction(benchmark::State& state) {
    vx::setPreferredLanguages({"en"});
    if (vx::bench::Strings::Bench::footer("https://vorta.example/pro", "30") != footer) {
        state.SkipWithError("the format function gives another text");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(vx::bench::Strings::Bench::footer("https://vorta.example/pro", "30"));
    }
}
BENCHMARK(formatFunction);

void formatFunctionBaseline(benchmark::State& state) {
    const std::unordered_map<std::string, std::string> table = {
        {"bench.footer", "Don’t lose your past translations, store them for up to %2$@ days with Vorta Pro: %1$@"},
        {"bench.constant", "Your translations are encrypted"}};
    for (auto _ : state) {
        std::string first = "https://vorta.example/pro";
        std::string second = "30";
        auto found = table.find("bench.footer");
        const std::string& text = found->second;
        std::string out;
        out.append(text, 0, 58).append(second).append(text, 62, 22).append(first);
        if (out.size() != footer.size()) {
            state.SkipWithError("the baseline gives another text");
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(formatFunctionBaseline);

void constantRead(benchmark::State& state) {
    benchmark::DoNotOptimize(vx::bench::Strings::Bench::constant());
    for (auto _ : state) {
        benchmark::DoNotOptimize(vx::bench::Strings::Bench::constant().data());
    }
}
BENCHMARK(constantRead);

[[gnu::noinline]] const std::string& staticText() {
    static const std::string text = "Your translations are encrypted";
    return text;
}

void constantReadBaseline(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(staticText().data());
    }
}
BENCHMARK(constantReadBaseline);

// A bundle with an English table the size of the catalogue's (633 entries), in a folder of its own that
// stands in for the program's folder.
struct SyntheticBundle {
    SyntheticBundle() {
        folder = fs::temp_directory_path() / ("vx-assets-bench-" + std::to_string(::getpid()));
        fs::path bundle = folder / "App_Assets.bundle";
        fs::create_directories(bundle / "en.lproj");
        std::ofstream(bundle / "Info.json") << R"({"formatVersion": 1, "name": "App_Assets", "developmentLanguage": "en"})";
        nlohmann::ordered_json table = nlohmann::ordered_json::object();
        for (int index = 0; index < 633; ++index) {
            table["namespace" + std::to_string(index % 49) + ".group.entry" + std::to_string(index)] =
                "An English text of about the catalogue's usual length, number " + std::to_string(index) + ".";
        }
        std::ofstream(bundle / "en.lproj/Localizable.json") << table.dump(2);
    }
    ~SyntheticBundle() { fs::remove_all(folder); }

    fs::path folder;
};

const SyntheticBundle& synthetic() {
    static const SyntheticBundle bundle;
    return bundle;
}

std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void firstLoad(benchmark::State& state) {
    vx::setPreferredLanguages({"en"});
    const fs::path folder = synthetic().folder;
    for (auto _ : state) {
        // The search as the process runs it, with the synthetic folder as the program's own.
        std::vector<fs::path> candidates = vx::resourceBundleCandidates();
        candidates.back() = folder;
        vx::ResourceBundleSearch search = vx::searchResourceBundle(candidates);
        benchmark::DoNotOptimize(search.bundle->localizedEntry("namespace7.group.entry7", "Localizable"));
    }
}
BENCHMARK(firstLoad)->Unit(benchmark::kMicrosecond);

void firstLoadBaseline(benchmark::State& state) {
    const fs::path bundle = synthetic().folder / "App_Assets.bundle";
    for (auto _ : state) {
        nlohmann::json info = nlohmann::json::parse(readAll(bundle / "Info.json"));
        nlohmann::json table = nlohmann::json::parse(readAll(bundle / "en.lproj/Localizable.json"));
        benchmark::DoNotOptimize(table.find("namespace7.group.entry7"));
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(firstLoadBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
