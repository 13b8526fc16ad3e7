#pragma once

#include <mutex>
#include <utility>

#include "shared_state/Shared.hpp"

namespace vx::shared_state {

// A place that holds one Shared handle, as a process-wide shared value does: its value can be read and set,
// and the handle itself read or replaced, all from any thread. A replacement applies to every later access;
// a set already under way finishes on the handle it started with.
template <class Value>
class SharedCell {
public:
    explicit SharedCell(Shared<Value> shared) : shared_(std::move(shared)) {}

    SharedCell(const SharedCell&) = delete;
    SharedCell& operator=(const SharedCell&) = delete;

    Shared<Value> shared() const {
        std::lock_guard lock(mutex_);
        return shared_;
    }

    void replace(Shared<Value> shared) {
        {
            std::lock_guard lock(mutex_);
            std::swap(shared_, shared);
        }
        // The old handle goes here, outside the lock: the last one ends its key's reports, which waits for a
        // report running on another thread.
    }

    Value wrappedValue() const {
        std::lock_guard lock(mutex_);
        return shared_.wrappedValue();
    }

    // These work on the handle in force when they start, with no lock of the cell held, so a subscriber may
    // use the cell.
    void setWrappedValue(Value value) const { shared().setWrappedValue(std::move(value)); }

    template <class Change>
        requires std::is_invocable_v<Change&, Value&>
    std::invoke_result_t<Change&, Value&> withLock(Change&& change) const {
        return shared().withLock(std::forward<Change>(change));
    }

    combine::AnyPublisher<Value, combine::Never> publisher() const { return shared().publisher(); }

private:
    mutable std::mutex mutex_;
    Shared<Value> shared_;
};

} // namespace vx::shared_state
