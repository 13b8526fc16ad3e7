#pragma once

#include <functional>
#include <string>

#include "declarative/View.hpp"
#include "dependencies/DependencyProperty.hpp"

namespace vx::declarative {

// Opens a URL as the desktop does: where a link goes when no open-URL action takes it, or
// when the action answers systemAction. Tests put their own in place, so that nothing opens
// a real browser; their default reports the call as unimplemented.
struct DefaultOpenURLKey {
    using Value = std::function<void(const std::string& url)>;
    static Value liveValue();
    static Value testValue();
};

inline constexpr deps::DependencyProperty<DefaultOpenURLKey> defaultOpenURL{};

// Opens a link from inside the content: through `action` when there is one, else, or when it
// answers systemAction, through the default opener, with the URL it gives if any.
void openURL(const OpenURLAction& action, const std::string& url);

}  // namespace vx::declarative
