#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tasks/AsyncStream.hpp"
#include "tasks/Task.hpp"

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

// Everything a consumer saw: the elements, then "end" or "threw <what>".
template <class Stream>
Task<std::vector<std::string>> drain(Stream& stream) {
    std::vector<std::string> seen;
    try {
        while (auto element = co_await stream.next()) seen.push_back(std::to_string(*element));
        seen.push_back("end");
    } catch (const std::exception& e) {
        seen.push_back(std::string("threw ") + e.what());
    }
    co_return seen;
}

// Spawns a consumer that waits for the next element of `stream`, and calls `produce` on
// this thread once the consumer is about to wait (and a moment later, to let it get
// there). Gives the element and whether the consumer went on on a global-queue thread
// other than this one.
template <class Stream, class Produce>
std::pair<std::optional<typename Stream::Element>, bool> nextAfterWaiting(Stream& stream, Produce produce) {
    using Element = typename Stream::Element;
    struct Seen {
        std::optional<Element> element;
        bool elsewhere;
    };
    std::atomic<bool> waiting{false};
    auto consumer = [](Stream& s, std::atomic<bool>& w, std::thread::id producer) -> Task<Seen> {
        w = true;
        auto element = co_await s.next();
        co_return Seen{std::move(element), onGlobalQueueThread() && std::this_thread::get_id() != producer};
    };
    std::promise<Seen> seen;
    spawn(consumer(stream, waiting, std::this_thread::get_id()), [&seen](Outcome<Seen> o) { seen.set_value(o.value()); });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    produce();
    auto result = seen.get_future().get();
    return {std::move(result.element), result.elsewhere};
}

}  // namespace vx::tasks::testing
