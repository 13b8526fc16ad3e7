#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "../../platform/combine/Recorder.hpp"
#include "Util/Combine/TestPublisher.hpp"
#include "combine/TestScheduler.hpp"

namespace vx::testing {

// A test scheduler read in seconds from its start, and an event log whose
// entries start with the time they were written ("1.5 finished").
struct TestClock {
    combine::TestScheduler scheduler;
    combine::SchedulerTime start = scheduler.now();

    combine::SchedulerTime at(double seconds) const {
        return start.advanced(combine::SchedulerStride::nanoseconds(std::llround(seconds * 1e9)));
    }
    void advanceTo(double seconds) const { scheduler.advance(at(seconds)); }
    void advanceBy(double seconds) const {
        scheduler.advance(combine::SchedulerStride::nanoseconds(std::llround(seconds * 1e9)));
    }
    double elapsed() const { return static_cast<double>(start.distance(scheduler.now()).magnitude()) / 1e9; }

    std::string stamp() const {
        char text[32];
        std::snprintf(text, sizeof text, "%g", elapsed());
        return text;
    }
    std::shared_ptr<combine::testing::SharedLog> log() const {
        return std::make_shared<combine::testing::SharedLog>([clock = *this] { return clock.stamp(); });
    }
};

// Scripts of int values that fail with a text, on the test clock.
using IntScript = TestPublisher<int, std::string, combine::TestScheduler>;
inline IntScript::Value value(int v) { return IntScript::Value::value(v); }
inline IntScript::Value finished() {
    return IntScript::Value::completion(combine::Completion<std::string>::finished());
}
inline IntScript::Value failure(std::string e) {
    return IntScript::Value::completion(combine::Completion<std::string>::failure(std::move(e)));
}

} // namespace vx::testing
