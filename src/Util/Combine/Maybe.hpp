#pragma once

#include <type_traits>
#include <utility>

#include "Util/Combine/SingleMarkers.hpp"
#include "Util/Combine/UnsafeMarked.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Fail.hpp"
#include "combine/Just.hpp"
#include "combine/Publisher.hpp"
#include "combine/SetFailureType.hpp"

namespace vx::Publishers {

// Any publisher whose author vouches that it sends at most one value; nothing is checked.
template <class Upstream>
class UnsafeMaybe : public UnsafeMarked<Upstream> {
public:
    using UnsafeMarked<Upstream>::UnsafeMarked;
};

template <class Upstream>
UnsafeMaybe(Upstream) -> UnsafeMaybe<Upstream>;

// A stream of at most one value. Made only from publishers marked so; events
// pass through unchanged.
template <class O, class F>
class Maybe {
public:
    using Output = O;
    using Failure = F;

    template <class P>
        requires(!std::is_same_v<std::remove_cvref_t<P>, Maybe> && IsMaybePublisher<P> &&
                 std::is_same_v<combine::OutputOf<std::remove_cvref_t<P>>, O> &&
                 std::is_same_v<combine::FailureOf<std::remove_cvref_t<P>>, F>)
    explicit Maybe(P&& publisher) : other_(std::forward<P>(publisher)) {}

    // The value, then finished.
    static Maybe just(O value) {
        return Maybe(combine::Publishers::SetFailureType<combine::Just<O>, F>{combine::Just<O>{std::move(value)}});
    }
    // Fails at once.
    static Maybe error(F failure) { return Maybe(combine::Fail<O, F>{std::move(failure)}); }

    void subscribe(combine::SubscriberPtr<O, F> subscriber) const { other_.subscribe(std::move(subscriber)); }
    const combine::AnyPublisher<O, F>& other() const { return other_; }

private:
    combine::AnyPublisher<O, F> other_;
};

template <class P>
    requires IsMaybePublisher<P>
Maybe(P) -> Maybe<combine::OutputOf<P>, combine::FailureOf<P>>;

} // namespace vx::Publishers

namespace vx {

template <class O, class F>
struct MaybePublisherMarker<Publishers::Maybe<O, F>> : std::true_type {};
template <class U>
struct MaybePublisherMarker<Publishers::UnsafeMaybe<U>> : std::true_type {};

// `publisher | asMaybe()`: only for publishers marked at-most-one.
inline auto asMaybe() {
    return combine::pipe([]<IsMaybePublisher P>(P publisher) {
        return Publishers::Maybe<combine::OutputOf<P>, combine::FailureOf<P>>(std::move(publisher));
    });
}

// `publisher | unsafeAsMaybe()`: any publisher, on the caller's word.
inline auto unsafeAsMaybe() {
    return combine::pipe([]<combine::Publisher P>(P publisher) { return Publishers::UnsafeMaybe<P>(std::move(publisher)); });
}

} // namespace vx
