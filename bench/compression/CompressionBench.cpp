// Raw DEFLATE of 16 MiB of mixed text with 64 KiB chunk and read sizes, both ways, against a plain
// zlib loop with the same parameters (window bits -15, default level, 64 KiB buffers appended to a
// vector) in the same program. Each direction should cost at most 1.10 times the plain loop.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>

#include "Util/Extensions/Ext+Data.hpp"

namespace {

using vx::Data;

// 16 << 20 is 16,777,216 bytes (16 MiB); 64 << 10 is 65,536 bytes (64 KiB), used both as chunk
// size and as output buffer size.
constexpr std::size_t inputSize = 16 << 20;
constexpr std::size_t bufferSize = 64 << 10;

// Words, numbers, punctuation and line breaks in a random but repeatable order.
const Data& mixedText() {
    // Built once on first call; the fixed seed makes every run compress the same bytes.
    static const Data text = [] {
        static const char* const words[] = {"clipboard", "helper", "translation", "the", "of", "and", "Vorta",
                                            "document", "window", "selection", "über", "naïve", "résumé", "—"};
        std::mt19937 generator(42);
        Data data;
        // The last piece can carry the size past inputSize, so a little extra is reserved and
        // resize then trims to exactly 16 MiB.
        data.reserve(inputSize + 64);
        while (data.size() < inputSize) {
            std::uint32_t pick = generator();
            std::string piece = pick % 9 == 0 ? std::to_string(generator() % 100000) : words[pick % std::size(words)];
            // One draw picks both piece and separator, testing 13 before 7: pick 91 gives 91 % 9 =
            // 1, so a word, words[91 % 14] = "document", followed by ".\n".
            piece += pick % 13 == 0 ? ".\n" : (pick % 7 == 0 ? ", " : " ");
            data.insert(data.end(), piece.begin(), piece.end());
        }
        data.resize(inputSize);
        return data;
    }();
    return text;
}

Data plainDeflate(const Data& input) {
    z_stream stream{};
    // Window bits -15 select raw DEFLATE with a 32 KiB window and no zlib header or trailer.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Data output;
    std::uint8_t buffer[bufferSize];
    std::size_t offset = 0;
    int status = Z_OK;
    do {
        std::size_t slice = std::min(bufferSize, input.size() - offset);
        stream.next_in = const_cast<Bytef*>(input.data() + offset);
        stream.avail_in = static_cast<uInt>(slice);
        offset += slice;
        // Only the slice that reaches the end of the input is fed with Z_FINISH; empty input
        // finishes on the first pass.
        int flush = offset == input.size() ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means deflate may hold more, so it is drained until a call leaves
        // room.
        do {
            stream.next_out = buffer;
            stream.avail_out = bufferSize;
            status = deflate(&stream, flush);
            output.insert(output.end(), buffer, buffer + (bufferSize - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (status != Z_STREAM_END);
    deflateEnd(&stream);
    return output;
}

Data plainInflate(const Data& input) {
    z_stream stream{};
    inflateInit2(&stream, -15);
    Data output;
    std::uint8_t buffer[bufferSize];
    std::size_t offset = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // New input is only fed once inflate has consumed the previous slice.
        if (stream.avail_in == 0) {
            std::size_t slice = std::min(bufferSize, input.size() - offset);
            stream.next_in = const_cast<Bytef*>(input.data() + offset);
            stream.avail_in = static_cast<uInt>(slice);
            offset += slice;
        }
        stream.next_out = buffer;
        stream.avail_out = bufferSize;
        status = inflate(&stream, Z_NO_FLUSH);
        // Any other status ends the loop, keeping what was produced so far.
        if (status != Z_OK && status != Z_STREAM_END) {
            break;
        }
        output.insert(output.end(), buffer, buffer + (bufferSize - stream.avail_out));
    }
    inflateEnd(&stream);
    return output;
}

void BM_zlibCompressed(benchmark::State& state) {
    const Data& input = mixedText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(vx::zlibCompressed(input, bufferSize));
    }
    // Throughput counts uncompressed bytes in both directions, so all four benchmarks compare per
    // input byte.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_plainDeflateLoop(benchmark::State& state) {
    const Data& input = mixedText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainDeflate(input));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_zlibDecompressed(benchmark::State& state) {
    // Compressed once with the plain loop, so both decompressors expand identical input.
    static const Data compressed = plainDeflate(mixedText());
    for (auto _ : state) {
        benchmark::DoNotOptimize(vx::zlibDecompressed(compressed, bufferSize));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputSize));
}

void BM_plainInflateLoop(benchmark::State& state) {
    static const Data compressed = plainDeflate(mixedText());
    // Both expansions must give back the original text before either is timed.
    if (plainInflate(compressed) != mixedText() || vx::zlibDecompressed(compressed, bufferSize) != mixedText()) {
        state.SkipWithError("the two expansions disagree");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainInflate(compressed));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputSize));
}

BENCHMARK(BM_zlibCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plainDeflateLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlibDecompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plainInflateLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
