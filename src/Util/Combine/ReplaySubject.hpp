#pragma once

#include <type_traits>
#include <utility>

#include "Util/Combine/PublisherMemberLookup.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Empty.hpp"
#include "combine/Just.hpp"
#include "combine/Share.hpp"

namespace vx {

// The thread-neutral Driver: one shared subscription of its source, the
// latest value replayed to each new subscriber, delivered on whatever thread
// the source sends. Copies share everything.
template <class O>
class ReplaySubject : public PublisherMemberLookup<ReplaySubject<O>> {
public:
    using Output = O;
    using Failure = combine::Never;

    template <combine::Publisher P>
        requires(!std::is_same_v<std::decay_t<P>, ReplaySubject> && std::is_same_v<combine::OutputOf<P>, O> &&
                 std::is_same_v<combine::FailureOf<P>, combine::Never>)
    explicit ReplaySubject(P source) : upstream(std::move(source) | combine::shareReplay(1)) {}

    static ReplaySubject just(O value) { return ReplaySubject(combine::Just<O>{std::move(value)}); }
    static ReplaySubject empty() { return ReplaySubject(combine::Empty<O, combine::Never>{}); }

    void subscribe(combine::SubscriberPtr<O, combine::Never> subscriber) const { upstream.subscribe(std::move(subscriber)); }

    combine::AnyPublisher<O, combine::Never> upstream;
};

} // namespace vx
