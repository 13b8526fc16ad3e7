#pragma once

#include <functional>
#include <memory>

class QObject;

namespace vx::ui {

// Ties `value` to `receiver` under `key`: a child QObject named `key` holds it, so it is
// released when the receiver is destroyed. A later call with the same key replaces the value
// and releases the one held before (after the new one is in place); an empty value removes
// it. On the receiver's thread.
void setAssociatedObject(QObject& receiver, const char* key, std::shared_ptr<void> value);
// The value held under `key`, or none.
std::shared_ptr<void> associatedObject(const QObject& receiver, const char* key);

// Runs `work` on the main thread on a later turn of its loop, after the caller has returned:
// through the user-initiated global queue, then the main queue. Any thread.
void performOnMainThread(std::function<void()> work);

}  // namespace vx::ui
