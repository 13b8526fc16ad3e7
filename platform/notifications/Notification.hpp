#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vx::notifications {

// Extra values a notification carries, by text key.
using UserInfo = std::map<std::string, std::any>;

// What a notification center posts: a name, an optional object (its identity is what
// registrations match) and optional user info (absent stays absent).
struct Notification {
    std::string name;
    std::shared_ptr<const void> object;
    std::optional<UserInfo> userInfo;
};

}  // namespace vx::notifications
