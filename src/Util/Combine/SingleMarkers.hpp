#pragma once

#include <type_traits>

#include "combine/Catch.hpp"
#include "combine/CompactMap.hpp"
#include "combine/Deferred.hpp"
#include "combine/Fail.hpp"
#include "combine/FlatMap.hpp"
#include "combine/Future.hpp"
#include "combine/Delay.hpp"
#include "combine/HandleEvents.hpp"
#include "combine/ReceiveOn.hpp"
#include "combine/Just.hpp"
#include "combine/Map.hpp"
#include "combine/Print.hpp"
#include "combine/Publisher.hpp"
#include "combine/SetFailureType.hpp"

namespace vx {

// Marks, per publisher template, the streams that send exactly one value before
// finishing (or fail), and those that send at most one. An operator keeps the
// mark only when what it wraps carries it. Specialise next to a new publisher.
template <class P>
struct SinglePublisherMarker : std::false_type {};
template <class P>
struct MaybePublisherMarker : std::false_type {};

template <class P>
concept IsSinglePublisher =
    combine::Publisher<std::remove_cvref_t<P>> && SinglePublisherMarker<std::remove_cvref_t<P>>::value;
template <class P>
concept IsMaybePublisher =
    combine::Publisher<std::remove_cvref_t<P>> && MaybePublisherMarker<std::remove_cvref_t<P>>::value;

// Sources.
template <class O>
struct SinglePublisherMarker<combine::Just<O>> : std::true_type {};
template <class O>
struct MaybePublisherMarker<combine::Just<O>> : std::true_type {};
template <class O, class F>
struct SinglePublisherMarker<combine::Fail<O, F>> : std::true_type {};
template <class O, class F>
struct MaybePublisherMarker<combine::Fail<O, F>> : std::true_type {};
template <class O, class F>
struct SinglePublisherMarker<combine::Future<O, F>> : std::true_type {};
template <class O, class F>
struct MaybePublisherMarker<combine::Future<O, F>> : std::true_type {};
template <class Factory>
struct SinglePublisherMarker<combine::Deferred<Factory>>
    : SinglePublisherMarker<typename combine::Deferred<Factory>::Made> {};
template <class Factory>
struct MaybePublisherMarker<combine::Deferred<Factory>>
    : MaybePublisherMarker<typename combine::Deferred<Factory>::Made> {};

// Operators that keep both marks of their upstream.
template <class U, class F>
struct SinglePublisherMarker<combine::Publishers::Map<U, F>> : SinglePublisherMarker<U> {};
template <class U, class F>
struct MaybePublisherMarker<combine::Publishers::Map<U, F>> : MaybePublisherMarker<U> {};
template <class U, class F>
struct SinglePublisherMarker<combine::Publishers::CompactMap<U, F>> : SinglePublisherMarker<U> {};
template <class U, class F>
struct MaybePublisherMarker<combine::Publishers::CompactMap<U, F>> : MaybePublisherMarker<U> {};
template <class U>
struct SinglePublisherMarker<combine::Publishers::HandleEvents<U>> : SinglePublisherMarker<U> {};
template <class U>
struct MaybePublisherMarker<combine::Publishers::HandleEvents<U>> : MaybePublisherMarker<U> {};
template <class U, class F>
struct SinglePublisherMarker<combine::Publishers::SetFailureType<U, F>> : SinglePublisherMarker<U> {};
template <class U, class F>
struct MaybePublisherMarker<combine::Publishers::SetFailureType<U, F>> : MaybePublisherMarker<U> {};
template <class U, class F>
struct SinglePublisherMarker<combine::Publishers::FlatMap<U, F>>
    : std::conjunction<SinglePublisherMarker<U>,
                       SinglePublisherMarker<typename combine::Publishers::FlatMap<U, F>::Inner>> {};
template <class U, class F>
struct MaybePublisherMarker<combine::Publishers::FlatMap<U, F>>
    : std::conjunction<MaybePublisherMarker<U>,
                       MaybePublisherMarker<typename combine::Publishers::FlatMap<U, F>::Inner>> {};

// Moving delivery to another scheduler keeps the count; a delay keeps only the single mark.
template <class U, class S>
struct SinglePublisherMarker<combine::Publishers::ReceiveOn<U, S>> : SinglePublisherMarker<U> {};
template <class U, class S>
struct MaybePublisherMarker<combine::Publishers::ReceiveOn<U, S>> : MaybePublisherMarker<U> {};
template <class U, class S>
struct SinglePublisherMarker<combine::Publishers::Delay<U, S>> : SinglePublisherMarker<U> {};

// print() keeps only the single mark.
template <class U>
struct SinglePublisherMarker<combine::Publishers::Print<U>> : SinglePublisherMarker<U> {};

// The replacement publisher of catchError is not looked at: only the single mark holds.
template <class U, class H>
struct SinglePublisherMarker<combine::Publishers::Catch<U, H>> : SinglePublisherMarker<U> {};

} // namespace vx
