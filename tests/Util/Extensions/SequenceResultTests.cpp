/*
 * Tests the sequence and result helpers: pairing up a range, chaining steps that share the call's
 * arguments, and turning thrown exceptions into failure values. A small two-case `TestResult` is
 * plugged into `vx::ResultTraits`, so the helpers build and inspect it only through the traits'
 * `success`, `failure`, `successValue` and `failureValue`. `toFailure` is handed to each catching
 * helper as the converter from an erased error to this test's `Failure` type.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Util/Extensions/Ext+Result.hpp"
#include "Util/Extensions/Ext+Sequence.hpp"

namespace {

// A minimal two-case result, standing in for the stream library's.
template <class S, class F>
struct TestResult {
    // Index 0 holds the success value and index 1 the failure, so a success and a failure never
    // compare equal, even when both hold the same payload type.
    std::variant<S, F> storage;
    friend bool operator==(const TestResult&, const TestResult&) = default;
};

struct Failure {
    std::string message;
    friend bool operator==(const Failure&, const Failure&) = default;
};

// The tests below expect a thrown `std::runtime_error("bad")` to come out as `Failure{"bad"}`, so
// the erased error's description is the exception's message.
Failure toFailure(const vx::ErasedError& error) { return Failure{error.description()}; }

}  // namespace

template <class S, class F>
struct vx::ResultTraits<TestResult<S, F>> {
    using Success = S;
    using Failure = F;
    // `WithSuccess` swaps the success type and keeps `F`, so mapping to text gives
    // `TestResult<std::string, F>`, the `Out` type used in `TryMap`.
    template <class U>
    using WithSuccess = TestResult<U, F>;
    static TestResult<S, F> success(S value) { return {std::variant<S, F>(std::in_place_index<0>, std::move(value))}; }
    static TestResult<S, F> failure(F error) { return {std::variant<S, F>(std::in_place_index<1>, std::move(error))}; }
    // The index check returns null for the other case, instead of letting `std::get` throw
    // `bad_variant_access`.
    static const S* successValue(const TestResult<S, F>& r) { return r.storage.index() == 0 ? &std::get<0>(r.storage) : nullptr; }
    static const F* failureValue(const TestResult<S, F>& r) { return r.storage.index() == 1 ? &std::get<1>(r.storage) : nullptr; }
};

TEST(Pairs, EvenAndOddPositions) {
    using P = std::vector<std::pair<int, std::optional<int>>>;
    // Elements are grouped two by two in order, and an odd one out gets `nullopt` as its partner:
    // {1,2,3,4,5} gives {1,2}, {3,4}, {5,none}.
    EXPECT_TRUE(vx::pairs(std::vector<int>{}).empty());
    EXPECT_EQ(vx::pairs(std::vector<int>{1}), (P{{1, std::nullopt}}));
    EXPECT_EQ(vx::pairs(std::vector<int>{1, 2, 3, 4}), (P{{1, 2}, {3, 4}}));
    EXPECT_EQ(vx::pairs(std::vector<int>{1, 2, 3, 4, 5}), (P{{1, 2}, {3, 4}, {5, std::nullopt}}));
    // Any input range, not only vectors.
    std::list<std::string> words = {"a", "b", "c"};
    // Three words from a `std::list` give two pairs, and "c" is left without a partner.
    auto wordPairs = vx::pairs(words);
    ASSERT_EQ(wordPairs.size(), 2u);
    EXPECT_EQ(wordPairs[1].first, "c");
    EXPECT_EQ(wordPairs[1].second, std::nullopt);
}

TEST(Chained, StepsRunInOrderWithTheCallsArguments) {
    std::vector<std::string> trace;
    // The first step gets the input and the extra argument. Each later step gets the input, the
    // value so far and the extra argument. Traced for (10, 1): 10+1 = 11, then 11*2 = 22, then
    // 22-10 = 12.
    auto chain = vx::chained<int, int>(
        [&](int x, int s) {
            trace.push_back("first");
            return x + s;
        },
        {
            [&](int x, int value, int s) {
                trace.push_back("double");
                EXPECT_EQ(x, 10);
                EXPECT_EQ(s, 1);
                return value * 2;
            },
            [&](int x, int value, int) {
                trace.push_back("minus input");
                return value - x;
            },
        });
    EXPECT_EQ(chain(10, 1), (10 + 1) * 2 - 10);
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "double", "minus input"}));
    // With no later steps, the chain returns whatever the first step returns.
    auto onlyFirst = vx::chained<int, int>([](int x, int s) { return x * s; }, {});
    EXPECT_EQ(onlyFirst(3, 4), 12);
}

TEST(ResultHelpers, CatchingBodies) {
    using R = TestResult<int, Failure>;
    int runs = 0;
    EXPECT_EQ(vx::resultCatching<R>(toFailure, [&] {
                  ++runs;
                  return 5;
              }),
              vx::ResultTraits<R>::success(5));
    // The exception's message reaches the failure through `toFailure`.
    EXPECT_EQ(vx::resultCatching<R>(toFailure, [&]() -> int {
                  ++runs;
                  throw std::runtime_error("bad");
              }),
              vx::ResultTraits<R>::failure(Failure{"bad"}));
    // Two runs for two calls: each body runs exactly once, whether it returns or throws.
    EXPECT_EQ(runs, 2);
}

TEST(ResultHelpers, TryMap) {
    using R = TestResult<int, Failure>;
    const R ok = vx::ResultTraits<R>::success(4);
    const R failed = vx::ResultTraits<R>::failure(Failure{"earlier"});
    int runs = 0;
    auto toText = [&](int v) {
        ++runs;
        return std::to_string(v);
    };
    using Out = TestResult<std::string, Failure>;
    EXPECT_EQ(vx::tryMap(ok, toText, toFailure), vx::ResultTraits<Out>::success("4"));
    // A failed input is passed on unchanged, and the transform is never called, so `runs` stays at
    // 1.
    EXPECT_EQ(vx::tryMap(failed, toText, toFailure), vx::ResultTraits<Out>::failure(Failure{"earlier"}));
    EXPECT_EQ(runs, 1);
    auto throwing = [](int) -> std::string { throw std::invalid_argument("no text"); };
    // An exception thrown by the transform also becomes a failure, through the same converter.
    EXPECT_EQ(vx::tryMap(ok, throwing, toFailure), vx::ResultTraits<Out>::failure(Failure{"no text"}));
}
