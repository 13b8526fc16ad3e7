#pragma once

#include <pthread.h>

#include <optional>
#include <string>
#include <utility>

#include "tasks/AsyncStream.hpp"

namespace vx::tasks::testing {

// The name of the calling thread: global-queue workers are called "vx.global".
inline std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

inline bool onGlobalQueueThread() { return currentThreadName() == "vx.global"; }

// A stream and its continuation, for a test that feeds the stream from outside.
template <class Stream>
std::pair<Stream, typename Stream::Continuation> makeStream() {
    std::optional<typename Stream::Continuation> feed;
    Stream stream([&](typename Stream::Continuation c) { feed.emplace(c); });
    return {std::move(stream), *feed};
}

}  // namespace vx::tasks::testing
