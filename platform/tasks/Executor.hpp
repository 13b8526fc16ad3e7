#pragma once

#include <coroutine>

namespace vx::tasks::detail {

// Resumes `handle` later on the user-initiated global queue: where tasks start, and
// where a task waiting for a stream goes on, never on the thread that woke it.
void resumeOnGlobal(std::coroutine_handle<> handle);

// Resumes `handle` later on the main queue.
void resumeOnMain(std::coroutine_handle<> handle);

// True on the main thread (where the main queue runs).
bool onMainThread() noexcept;

}  // namespace vx::tasks::detail
