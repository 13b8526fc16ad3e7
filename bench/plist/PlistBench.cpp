// Reading and writing bplist00 documents beside Debian's libplist in the same run: a 60-key suite (decode
// at most 1x, encode at most 1x the baseline) and a 2.6 MB array of 20,000 six-field dictionaries (decode at
// most 1x, encode at most 0.2x).

#include <benchmark/benchmark.h>

#include <plist/plist.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"

namespace {

using namespace vx::plist;

// A settings suite as the application keeps it: flags, numbers, names, coded settings as data, a date.
Value suite() {
    Dictionary dictionary;
    for (int i = 0; i < 60; ++i) {
        const std::string key = "settingKey" + std::to_string(i);
        switch (i % 6) {
        case 0: dictionary.set(key, i % 12 == 0); break;
        case 1: dictionary.set(key, i * 1000); break;
        case 2: dictionary.set(key, "value of setting " + std::to_string(i)); break;
        case 3: dictionary.set(key, Data(48, static_cast<std::uint8_t>(i))); break;
        case 4: dictionary.set(key, Array{"com.example.one", "org.example.two", "net.example." + std::to_string(i)}); break;
        default: dictionary.set(key, Date{7.5e8 + i}); break;
        }
    }
    return dictionary;
}

// 20,000 records of six fields, about 2.6 MB once written.
Value records() {
    Array array;
    array.reserve(20'000);
    for (int i = 0; i < 20'000; ++i) {
        array.push_back(Dictionary{{"identifier", i},
                                   {"name", "record " + std::to_string(i)},
                                   {"score", i * 0.37},
                                   {"active", i % 3 == 0},
                                   {"created", Date{6.0e8 + i * 17.0}},
                                   {"note", "note on " + std::to_string(i * 7919)}});
    }
    return array;
}

const std::vector<std::uint8_t>& bytesOf(int which) {
    static const std::vector<std::uint8_t> documents[2] = {writeBinary(suite()), writeBinary(records())};
    return documents[which];
}

void decodeVx(benchmark::State& state) {
    const auto& bytes = bytesOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(readBinary(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void decodeLibplist(benchmark::State& state) {
    const auto& bytes = bytesOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
        benchmark::DoNotOptimize(root);
        plist_free(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void encodeVx(benchmark::State& state) {
    const Value value = readBinary(bytesOf(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeBinary(value));
    }
}

void encodeLibplist(benchmark::State& state) {
    const auto& bytes = bytesOf(static_cast<int>(state.range(0)));
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    for (auto _ : state) {
        char* out = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(root, &out, &length);
        benchmark::DoNotOptimize(out);
        plist_to_bin_free(out);
    }
    plist_free(root);
}

} // namespace

// Argument 0: the 60-key suite; 1: the array of 20,000 dictionaries.
BENCHMARK(decodeVx)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeLibplist)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(encodeVx)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(encodeLibplist)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
