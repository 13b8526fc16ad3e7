#pragma once

#include <optional>

#include "combine/AnyCancellable.hpp"
#include "combine/LockProtected.hpp"

namespace vx {

// Cancels the held subscription, if any, and leaves the optional empty.
inline void cancelAndClear(std::optional<combine::AnyCancellable>& handle) {
    if (handle) {
        handle->cancel();
    }
    handle.reset();
}

// The same on the boxed value, under the box's lock.
inline void cancelAndClear(combine::LockProtected<std::optional<combine::AnyCancellable>>& box) {
    box.change([](std::optional<combine::AnyCancellable>& handle) { cancelAndClear(handle); });
}

}  // namespace vx
