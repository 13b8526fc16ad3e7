#pragma once

#include <initializer_list>
#include <optional>
#include <thread>

namespace vx::dispatch {

// Marks the calling thread as the main thread: it owns the main run loop and is the
// only thread that drains the main queue. Call first thing in main, before any other
// thread exists.
void initializeMainThread();

// True when called on the thread that called initializeMainThread().
bool isMainThread() noexcept;

// The marked main thread, if any.
std::optional<std::thread::id> mainThreadId() noexcept;

// Blocks `signals` in the calling thread, so that every thread started from it
// afterwards has them blocked too; a SignalSource then reads them through signalfd.
// Call in main before any thread exists: a thread started earlier keeps the default
// action and a process-directed signal may be delivered to it. Throws
// std::system_error on failure.
void blockSignalsForProcess(std::initializer_list<int> signals);

}  // namespace vx::dispatch
