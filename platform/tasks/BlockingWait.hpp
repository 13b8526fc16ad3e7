#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "dispatch/RunLoop.hpp"
#include "tasks/Task.hpp"

namespace vx::tasks {

namespace detail {

// One thread waits until another says the work is done. On the main thread the wait
// runs the main run loop, so main-queue items, timers and sources go on meanwhile.
class Rendezvous {
public:
    Rendezvous();
    void signal();
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool signalled_ = false;
    std::shared_ptr<dispatch::RunLoop> mainLoop_;  // set when the waiter is the main thread
};

}  // namespace detail

// Runs `task` (started on the global queue, like spawn) and blocks the calling
// thread until it ends; gives its value or throws its exception. For tests and main.
// Called on a global-queue thread it holds that worker for the whole wait.
template <class T>
T blockingWait(Task<T> task) {
    struct State : detail::Rendezvous {
        std::optional<Outcome<T>> outcome;
    };
    auto state = std::make_shared<State>();
    spawn(std::move(task), [state](Outcome<T> outcome) {
        state->outcome.emplace(std::move(outcome));
        state->signal();
    });
    state->wait();
    // Take the outcome out of the shared state, so that its exception (if any) is released on this
    // thread, never by the worker dropping the state's last reference.
    Outcome<T> outcome = std::move(*state->outcome);
    state->outcome.reset();
    return std::move(outcome).value();
}

}  // namespace vx::tasks
