#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "combine/Map.hpp"
#include "combine/Publisher.hpp"

namespace vx {

namespace Publishers {
template <class Upstream, class Member>
struct MapKeyPath;
} // namespace Publishers

// Member lookup on a stream of records: `stream[&Record::field]` (a data
// member, or a const member function without arguments) is the stream of that
// property of each record, with the stream's failures. The result subscribes
// through the receiver, so it keeps the receiver's thread and sharing; lookups
// chain. Any other publisher gets the same through `| member(&Record::field)`.
template <class Derived>
struct PublisherMemberLookup {
    template <class Member>
        requires std::is_member_pointer_v<Member>
    auto operator[](Member member) const {
        return Publishers::MapKeyPath<Derived, Member>{static_cast<const Derived&>(*this), member};
    }
};

namespace Publishers {

template <class Upstream, class Member>
struct MapKeyPath : PublisherMemberLookup<MapKeyPath<Upstream, Member>> {
    using Output = std::decay_t<std::invoke_result_t<Member, const combine::OutputOf<Upstream>&>>;
    using Failure = combine::FailureOf<Upstream>;

    MapKeyPath(Upstream upstream, Member member) : upstream(std::move(upstream)), member(member) {}

    Upstream upstream;
    Member member;

    void subscribe(combine::SubscriberPtr<Output, Failure> subscriber) const {
        auto select = [m = member](const combine::OutputOf<Upstream>& value) -> Output { return std::invoke(m, value); };
        combine::Publishers::Map<Upstream, decltype(select)>{upstream, select}.subscribe(std::move(subscriber));
    }
};

} // namespace Publishers

// `publisher | member(&Record::field)`.
template <class Member>
    requires std::is_member_pointer_v<Member>
auto member(Member m) {
    return combine::pipe([m](auto upstream) { return Publishers::MapKeyPath<decltype(upstream), Member>{std::move(upstream), m}; });
}

} // namespace vx
