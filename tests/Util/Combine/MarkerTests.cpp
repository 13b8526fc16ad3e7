/*
 * Checks at compile time which publisher types carry the single mark (IsSinglePublisher) and the
 * at-most-one mark (IsMaybePublisher). The types covered are sources, streams that may send any
 * number of values, non-publishers, operators wrapping marked and unmarked upstreams, and the
 * Single and UnsafeSingle wrappers. Two concepts then check that asSingle() and the Single
 * constructor accept only publishers with the single mark and exact output and failure types. One
 * runtime test turns marked chains into Singles and compares what a StreamRecorder receives.
 */
#include <gtest/gtest.h>

#include "combine/Schedulers.hpp"

#include <optional>
#include <sstream>
#include <string>

#include "StreamRecorder.hpp"
#include "Util/Combine/Single.hpp"
#include "combine/Combine.hpp"

namespace vx {
namespace {

using testing::TestError;
using combine::Never;

// Holds when piping P into asSingle() compiles, so a static_assert can check that a conversion is
// refused without turning the refusal into a hard error.
template <class P>
concept CanAsSingle = requires(P p) { p | asSingle(); };
// Asks whether a Single built from P's own output and failure types can be constructed from P, so
// only the mark decides; mismatched types are checked separately below.
template <class P>
concept CanMakeSingle = std::is_constructible_v<Publishers::Single<combine::OutputOf<P>, combine::FailureOf<P>>, P>;

// Stand-ins for upstreams of each kind.
using JustInt = combine::Just<int>;
using Subject = combine::PassthroughSubject<int, Never>;
using Erased = combine::AnyPublisher<int, Never>;
using Many = combine::Publishers::Prefix<Subject>;
using ToText = std::string (*)(int);
using ToJust = combine::Just<int> (*)(int);
using ToSubject = Subject (*)(int);
using ToMaybeInt = std::optional<int> (*)(int);
using CatchToJust = JustInt (*)(Never);
using MakeJust = JustInt (*)();
using MakeSubject = Subject (*)();
using SingleInt = Publishers::Single<int, TestError>;
using UnsafeSingleInt = Publishers::UnsafeSingle<Subject>;

// Sources: marked both ways.
static_assert(IsSinglePublisher<JustInt> && IsMaybePublisher<JustInt>);
static_assert(IsSinglePublisher<combine::Fail<int, TestError>> && IsMaybePublisher<combine::Fail<int, TestError>>);
static_assert(IsSinglePublisher<combine::Future<int, TestError>> && IsMaybePublisher<combine::Future<int, TestError>>);
static_assert(IsSinglePublisher<combine::Deferred<MakeJust>> && IsMaybePublisher<combine::Deferred<MakeJust>>);
// Deferred takes its marks from what its factory returns: a factory returning a Subject gives
// neither mark.
static_assert(!IsSinglePublisher<combine::Deferred<MakeSubject>> && !IsMaybePublisher<combine::Deferred<MakeSubject>>);

// Streams of any count: never marked.
static_assert(!IsSinglePublisher<Subject> && !IsMaybePublisher<Subject>);
static_assert(!IsSinglePublisher<Erased> && !IsMaybePublisher<Erased>);
static_assert(!IsSinglePublisher<Many> && !IsMaybePublisher<Many>);
static_assert(!IsSinglePublisher<combine::Empty<int>> && !IsMaybePublisher<combine::Empty<int>>);
// For types that are not publishers, both traits evaluate to false rather than failing to compile.
static_assert(!IsSinglePublisher<int> && !IsMaybePublisher<std::string>); // not publishers at all

// Operators keep the mark of what they wrap.
static_assert(IsSinglePublisher<combine::Publishers::Map<JustInt, ToText>>);
static_assert(IsMaybePublisher<combine::Publishers::Map<JustInt, ToText>>);
static_assert(!IsSinglePublisher<combine::Publishers::Map<Subject, ToText>>);
static_assert(!IsMaybePublisher<combine::Publishers::Map<Subject, ToText>>);
static_assert(IsSinglePublisher<combine::Publishers::CompactMap<JustInt, ToMaybeInt>>);
static_assert(IsMaybePublisher<combine::Publishers::CompactMap<JustInt, ToMaybeInt>>);
static_assert(!IsSinglePublisher<combine::Publishers::CompactMap<Subject, ToMaybeInt>>);
// Scheduling: receive(on:) keeps both marks, a delay only the single one.
static_assert(IsSinglePublisher<combine::Publishers::ReceiveOn<JustInt, combine::ImmediateScheduler>>);
static_assert(IsMaybePublisher<combine::Publishers::ReceiveOn<JustInt, combine::ImmediateScheduler>>);
static_assert(!IsSinglePublisher<combine::Publishers::ReceiveOn<Subject, combine::ImmediateScheduler>>);
static_assert(IsSinglePublisher<combine::Publishers::Delay<JustInt, combine::ImmediateScheduler>>);
static_assert(!IsMaybePublisher<combine::Publishers::Delay<JustInt, combine::ImmediateScheduler>>);
static_assert(!IsSinglePublisher<combine::Publishers::Delay<Subject, combine::ImmediateScheduler>>);
static_assert(IsSinglePublisher<combine::Publishers::HandleEvents<JustInt>>);
static_assert(IsMaybePublisher<combine::Publishers::HandleEvents<JustInt>>);
static_assert(!IsSinglePublisher<combine::Publishers::HandleEvents<Subject>>);
// print() keeps only the single mark, though it is built like handleEvents.
static_assert(IsSinglePublisher<combine::Publishers::Print<JustInt>>);
static_assert(!IsMaybePublisher<combine::Publishers::Print<JustInt>>);
static_assert(!IsSinglePublisher<combine::Publishers::Print<Subject>>);
static_assert(IsSinglePublisher<combine::Publishers::SetFailureType<JustInt, TestError>>);
static_assert(IsMaybePublisher<combine::Publishers::SetFailureType<JustInt, TestError>>);
static_assert(!IsMaybePublisher<combine::Publishers::SetFailureType<Subject, TestError>>);
// flatMap: both the upstream and the inner publisher must carry the mark.
static_assert(IsSinglePublisher<combine::Publishers::FlatMap<JustInt, ToJust>>);
static_assert(IsMaybePublisher<combine::Publishers::FlatMap<JustInt, ToJust>>);
static_assert(!IsSinglePublisher<combine::Publishers::FlatMap<JustInt, ToSubject>>);
static_assert(!IsSinglePublisher<combine::Publishers::FlatMap<Subject, ToJust>>);
static_assert(!IsMaybePublisher<combine::Publishers::FlatMap<JustInt, ToSubject>>);
// catchError keeps only the single mark, whatever the replacement.
static_assert(IsSinglePublisher<combine::Publishers::Catch<JustInt, CatchToJust>>);
static_assert(!IsMaybePublisher<combine::Publishers::Catch<JustInt, CatchToJust>>);
static_assert(!IsSinglePublisher<combine::Publishers::Catch<Subject, CatchToJust>>);

// The wrappers.
static_assert(IsSinglePublisher<SingleInt> && IsMaybePublisher<SingleInt>);
// UnsafeSingle puts the single mark on an unmarked Subject, but not the at-most-one mark.
static_assert(IsSinglePublisher<UnsafeSingleInt> && !IsMaybePublisher<UnsafeSingleInt>);

// A wrongly marked conversion does not compile.
static_assert(CanAsSingle<JustInt> && CanMakeSingle<JustInt>);
static_assert(CanAsSingle<combine::Publishers::Map<JustInt, ToText>>);
static_assert(!CanAsSingle<Subject> && !CanMakeSingle<Subject>);
static_assert(!CanAsSingle<Erased> && !CanMakeSingle<Erased>);
static_assert(!CanAsSingle<combine::Publishers::Map<Subject, ToText>>);
// Wrapping in UnsafeSingle is what lets a Subject pass both conversions that reject the bare
// Subject above.
static_assert(CanAsSingle<UnsafeSingleInt> && CanMakeSingle<UnsafeSingleInt>);
// Output and failure must match the Single's exactly.
static_assert(!std::is_constructible_v<Publishers::Single<long, Never>, JustInt>);
static_assert(!std::is_constructible_v<Publishers::Single<int, TestError>, JustInt>);

// Just(1) mapped to 2, given failure type TestError and printed keeps the single mark but loses
// the at-most-one mark because of print(). As a Single it delivers the subscription, 2 and the
// finish.
TEST(Markers, MarkedChainsBecomeSinglesThatDeliver) {
    std::ostringstream printed;
    auto chain = combine::Just<int>{1} | combine::map([](int v) { return v + 1; }) |
                 combine::setFailureType<TestError>() | combine::print("m", printed);
    static_assert(IsSinglePublisher<decltype(chain)>);
    // The same trait as the static_asserts, checked at run time so the message is reported.
    EXPECT_FALSE(IsMaybePublisher<decltype(chain)>) << "print() never carries the at-most-one mark";
    auto recorder = testing::StreamRecorder<int, TestError>::make();
    (chain | asSingle()).subscribe(recorder);
    EXPECT_EQ(recorder->events(), (testing::Events{"sub", "2", "finished"}));

    // replaceError(0) on a single chain keeps the single mark and drops the at-most-one mark. The
    // recorder's Never failure type shows the error is gone from the type; Just(1) never fails, so
    // 1 is delivered, not 0.
    auto replaced = combine::Just<int>{1} | combine::setFailureType<TestError>() | combine::replaceError(0);
    static_assert(IsSinglePublisher<decltype(replaced)> && !IsMaybePublisher<decltype(replaced)>);
    auto replacedRecorder = testing::StreamRecorder<int, Never>::make();
    (replaced | asSingle()).subscribe(replacedRecorder);
    EXPECT_EQ(replacedRecorder->events(), (testing::Events{"sub", "1", "finished"}));
}

} // namespace
} // namespace vx
