#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "dependencies/DependencyProperty.hpp"

namespace vx {

// Where "now" comes from for code that must be testable at a fixed instant.
struct DateGenerator {
    using Date = std::chrono::system_clock::time_point;

    std::function<Date()> generate;

    Date now() const { return generate(); }
    Date operator()() const { return generate(); }

    // Always `date`.
    static DateGenerator constant(Date date) {
        return DateGenerator{[date] { return date; }};
    }
};

// The dependency key of `date`. Live: the system clock. Test: reports an unimplemented use
// (and gives the epoch) until the test puts its own generator in place.
struct DateGeneratorKey {
    using Value = DateGenerator;
    static Value liveValue();
    static Value testValue();
};

inline constexpr deps::DependencyProperty<DateGeneratorKey> date{};

}  // namespace vx
