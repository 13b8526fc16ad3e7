#pragma once

#include "combine/AnyPublisher.hpp"
#include "combine/Never.hpp"

namespace vx {

// A value shared across the process that others may change (the stored
// settings implement it): its value now, and a publisher that gives the value
// at subscription and then every change, never failing.
template <class Value>
class SharedValue {
public:
    virtual ~SharedValue() = default;
    virtual Value currentValue() const = 0;
    virtual combine::AnyPublisher<Value, combine::Never> publisher() const = 0;
};

} // namespace vx
