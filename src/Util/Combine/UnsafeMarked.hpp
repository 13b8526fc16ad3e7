#pragma once

#include <utility>

#include "combine/AnyPublisher.hpp"
#include "combine/Publisher.hpp"

namespace vx::Publishers {

// Any publisher carried on its author's word that it keeps to a value count;
// nothing is checked and events pass unchanged. UnsafeSingle and UnsafeMaybe
// derive from it only to carry their own mark.
template <class Upstream>
class UnsafeMarked {
public:
    using Output = combine::OutputOf<Upstream>;
    using Failure = combine::FailureOf<Upstream>;

    explicit UnsafeMarked(Upstream upstream) : upstream_(std::move(upstream)) {}

    void subscribe(combine::SubscriberPtr<Output, Failure> subscriber) const {
        upstream_.subscribe(std::move(subscriber));
    }
    const combine::AnyPublisher<Output, Failure>& upstream() const { return upstream_; }

private:
    combine::AnyPublisher<Output, Failure> upstream_;
};

} // namespace vx::Publishers
