#pragma once

#include <cstddef>

#include "combine/Autoconnect.hpp"
#include "combine/Multicast.hpp"
#include "combine/PassthroughSubject.hpp"
#include "combine/ReplaySubject.hpp"

namespace vx::combine {

template <Publisher P>
using Shared = Publishers::Autoconnect<Publishers::Multicast<P, PassthroughSubject<OutputOf<P>, FailureOf<P>>>>;
template <Publisher P>
using SharedReplay = Publishers::Autoconnect<Publishers::Multicast<P, ReplaySubject<OutputOf<P>, FailureOf<P>>>>;

// One upstream subscription for all subscribers, made when the first arrives
// and ended when the last leaves; no replay. Copies share it.
inline auto share() {
    return pipe([](auto upstream) {
        using P = decltype(upstream);
        using Subject = PassthroughSubject<OutputOf<P>, FailureOf<P>>;
        return Shared<P>(Publishers::Multicast<P, Subject>(std::move(upstream), Subject()));
    });
}

// As share(), through a ReplaySubject of `bufferSize`: a new subscriber first
// receives the latest `bufferSize` values (and the completion, if any).
inline auto shareReplay(std::size_t bufferSize) {
    return pipe([bufferSize](auto upstream) {
        using P = decltype(upstream);
        using Subject = ReplaySubject<OutputOf<P>, FailureOf<P>>;
        return SharedReplay<P>(Publishers::Multicast<P, Subject>(std::move(upstream), Subject(bufferSize)));
    });
}

} // namespace vx::combine
