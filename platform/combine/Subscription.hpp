#pragma once

#include <memory>

#include "combine/Demand.hpp"

namespace vx::combine {

// The link a publisher hands to a subscriber: the subscriber asks for values
// with request() and ends the link with cancel(). Both may be called from any
// thread; cancel() may be called any number of times.
class Subscription {
public:
    virtual ~Subscription() = default;
    virtual void request(Demand demand) = 0;
    virtual void cancel() = 0;
};

using SubscriptionPtr = std::shared_ptr<Subscription>;

} // namespace vx::combine
