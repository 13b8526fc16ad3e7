#pragma once

#include <concepts>
#include <functional>

#include "combine/AnyCancellable.hpp"
#include "dispatch/SchedulerTimeType.hpp"

namespace vx::combine {

// Every scheduler of this layer keeps time with the dispatch-queue time type
// and takes no options.
using SchedulerTime = dispatch::SchedulerTimeType;
using SchedulerStride = dispatch::SchedulerTimeType::Stride;
using SchedulerAction = std::function<void()>;

// The five scheduler operations:
//   now()                                         the scheduler's current time
//   minimumTolerance()                            the smallest tolerance it honours
//   schedule(action)                              runs once, as soon as possible
//   schedule(after, tolerance, action)            runs once, at or after `after`
//   schedule(after, interval, tolerance, action)  runs at `after`, then every `interval`
//                                                 until the returned handle is cancelled
//                                                 (or its last copy released)
template <class S>
concept Scheduler = std::copy_constructible<S> &&
    requires(const S& s, SchedulerTime t, SchedulerStride d, SchedulerAction a) {
        { s.now() } -> std::same_as<SchedulerTime>;
        { s.minimumTolerance() } -> std::same_as<SchedulerStride>;
        s.schedule(a);
        s.schedule(t, d, a);
        { s.schedule(t, d, d, a) } -> std::same_as<AnyCancellable>;
    };

} // namespace vx::combine
