#pragma once

#include <memory>
#include <optional>

#include "VXDependencies/VXKeyboardShortcut.hpp"
#include "combine/Map.hpp"
#include "data/Data.hpp"

namespace vx {

// `publisher | mapToKeyboardShortcut()`, on a stream of optional data: each value becomes the shortcut the
// data holds as a property list, or null when there is no data or it holds no shortcut. Failures and
// timing are the upstream's.
inline auto mapToKeyboardShortcut() {
    return combine::map([](const std::optional<Data>& data) -> std::shared_ptr<VXKeyboardShortcut> {
        std::optional<VXKeyboardShortcut> shortcut = fromStoredValue<VXKeyboardShortcut>(data);
        return shortcut ? std::make_shared<VXKeyboardShortcut>(std::move(*shortcut)) : nullptr;
    });
}

}  // namespace vx
