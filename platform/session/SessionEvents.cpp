#include "session/SessionEvents.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#include "session/LogindSleepWatcher.hpp"

namespace vx::session {

namespace {

// The center is made first and so outlives the watcher, which stops before it goes at exit.
struct Session {
    std::shared_ptr<notifications::NotificationCenter> center = notifications::NotificationCenter::make();
    std::once_flag reported;
    LogindSleepWatcher watcher{
        [center = center](bool sleeping) {
            center->post(std::string(sleeping ? willSleepNotification : didWakeNotification));
        },
        [this](const std::string& why) {
            std::call_once(reported, [&] { std::fprintf(stderr, "vx: %s\n", why.c_str()); });
        }};
};

}  // namespace

const std::shared_ptr<notifications::NotificationCenter>& notificationCenter() {
    static Session session;
    return session.center;
}

}  // namespace vx::session
