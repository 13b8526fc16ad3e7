#pragma once

#include <memory>
#include <string_view>

#include "notifications/NotificationCenter.hpp"

namespace vx::session {

// Posted on the session's center before the machine sleeps and after it woke.
inline constexpr std::string_view willSleepNotification = "SessionWillSleepNotification";
inline constexpr std::string_view didWakeNotification = "SessionDidWakeNotification";

// The desktop session's own notification center (not the process's default one). Its first use starts
// the logind watcher, once per process, which posts the two names above from its thread. Without a
// system bus, or when it goes away, one line goes to stderr (once per process) and nothing is posted.
const std::shared_ptr<notifications::NotificationCenter>& notificationCenter();

}  // namespace vx::session
