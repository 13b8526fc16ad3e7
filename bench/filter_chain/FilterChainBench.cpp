// The helper's whole filter chain on large copies that it accepts (no link, number or address).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "PasteboardInteraction/BlacklistedApplicationFilter.hpp"
#include "PasteboardInteraction/Pasteboard.hpp"
#include "PasteboardInteraction/PasteboardExtractorItem.hpp"
#include "pasteboard/Pasteboard.hpp"

namespace {

std::string repeatTo(const std::string& unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes) {
        text += unit;
    }
    text.resize(bytes);
    return text;
}

vx::PasteboardExtractor::Item makeItem(std::string text) {
    return vx::PasteboardExtractor::Item{
        std::move(text), vx::RunningApplication{4242, 1, "org.gnome.TextEditor"}, 0,
        vx::pasteboard::ItemList{std::make_shared<const vx::pasteboard::Item>(
            std::vector<vx::pasteboard::Type>{std::string(vx::pasteboard::plainTextType)})},
        vx::PasteboardChangeCount(1)};
}

void runChain(benchmark::State& state, const std::string& text) {
    auto blocked = std::make_shared<vx::Pasteboard::BlacklistedApplicationFilter>();
    blocked->replaceBlockedApplications({"org.gnome.Terminal"});
    const vx::Pasteboard chain(blocked);
    const auto item = makeItem(text);
    if (!chain.filter->passes(item)) {
        state.SkipWithError("the text should pass the chain");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(chain.filter->passes(item));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

std::size_t mebibytes(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0)) << 20;
}

// Prose with blanks, digits, punctuation and line breaks.
void BM_ChainProse(benchmark::State& state) {
    runChain(state, repeatTo("The quick brown fox jumps over 13 lazy dogs, mailing bob at example dot com.\n",
                             mebibytes(state)));
}

// One word without blanks: nothing to stop at early but the patterns' first characters.
void BM_ChainOneLongWord(benchmark::State& state) {
    runChain(state, repeatTo("abcdefghij", mebibytes(state)));
}

// A link, a blank and one line of prose: the link pattern has to look at the whole text.
void BM_ChainLinkThenProseOnOneLine(benchmark::State& state) {
    runChain(state, "https://example.com " + repeatTo("lorem ipsum dolor sit amet ", mebibytes(state)));
}

// One long link, a blank and a word: only the end shows that the link is not all.
void BM_ChainLongLinkThenWord(benchmark::State& state) {
    runChain(state, "https://example.com/" + repeatTo("abcdefghij", mebibytes(state)) + " tail");
}

// One word with an "@" in the middle and no "." after it: the address pattern reads it all.
void BM_ChainWordWithOneAt(benchmark::State& state) {
    const std::string half = repeatTo("abcdefghij", mebibytes(state) / 2);
    runChain(state, half + "@" + half);
}

// Digits with one letter at the end.
void BM_ChainDigitsThenLetter(benchmark::State& state) {
    runChain(state, repeatTo("0123456789", mebibytes(state)) + "x");
}

}  // namespace

BENCHMARK(BM_ChainProse)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainOneLongWord)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainLinkThenProseOnOneLine)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainLongLinkThenWord)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainWordWithOneAt)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainDigitsThenLetter)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
