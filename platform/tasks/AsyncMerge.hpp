#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "tasks/AsyncStream.hpp"
#include "tasks/Task.hpp"

namespace vx::tasks {

namespace detail {

// The pumps of a merged stream: it ends when both have ended, and letting go of the
// merged stream (or cancelling its consumer) cancels both.
struct MergePumps {
    std::mutex mutex;
    bool ended = false;
    std::vector<TaskHandle> handles;
    std::atomic<int> running{2};

    void add(TaskHandle handle) {
        {
            std::lock_guard lock(mutex);
            if (!ended) {
                handles.push_back(std::move(handle));
                return;
            }
        }
        handle.cancel();
    }
    void cancelAll() {
        std::vector<TaskHandle> cancelled;
        {
            std::lock_guard lock(mutex);
            ended = true;
            cancelled.swap(handles);
        }
        for (const TaskHandle& handle : cancelled) handle.cancel();
    }
};

template <class T>
Task<> pumpInto(AsyncStream<T> source, typename AsyncStream<T>::Continuation out, std::shared_ptr<MergePumps> pumps) {
    while (auto element = co_await source.next()) out.yield(std::move(*element));
    if (pumps->running.fetch_sub(1, std::memory_order_acq_rel) == 1) out.finish();
}

}  // namespace detail

// One stream of the elements of both `first` and `second`, as they come; it ends when
// both have ended. Each source is read by a task of its own; letting go of the merged
// stream, or cancelling the task that reads it, ends both sources.
template <class T>
AsyncStream<T> merge(AsyncStream<T> first, AsyncStream<T> second) {
    return AsyncStream<T>([&](typename AsyncStream<T>::Continuation out) {
        auto pumps = std::make_shared<detail::MergePumps>();
        out.onTermination([pumps] { pumps->cancelAll(); });
        pumps->add(spawn(detail::pumpInto(std::move(first), out, pumps), [](Outcome<void>) {}));
        pumps->add(spawn(detail::pumpInto(std::move(second), out, pumps), [](Outcome<void>) {}));
    });
}

}  // namespace vx::tasks
