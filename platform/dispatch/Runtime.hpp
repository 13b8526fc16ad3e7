#pragma once

namespace vx::dispatch {

// Marks the calling thread as the main thread: it owns the main run loop and is the
// only thread that drains the main queue. Call first thing in main, before any other
// thread exists.
void initializeMainThread();

// True when called on the thread that called initializeMainThread().
bool isMainThread() noexcept;

}  // namespace vx::dispatch
