#pragma once

#include <functional>
#include <string>
#include <thread>

namespace vx::session {

// Follows logind's PrepareForSleep(b) signal on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set) on a
// thread of its own, named "vx.logind": `onSleep(true)` before the machine sleeps, `onSleep(false)`
// after it woke, called on that thread. Only signals of the connection that owns org.freedesktop.login1
// are taken. Without a bus, or when the bus goes away, `onLost` is called once with a line to report and
// the thread ends: there is no retry. Destroying the watcher stops the thread.
class LogindSleepWatcher {
public:
    LogindSleepWatcher(std::function<void(bool sleeping)> onSleep, std::function<void(const std::string& why)> onLost);
    ~LogindSleepWatcher();
    LogindSleepWatcher(const LogindSleepWatcher&) = delete;
    LogindSleepWatcher& operator=(const LogindSleepWatcher&) = delete;

private:
    void run();

    std::function<void(bool)> onSleep_;
    std::function<void(const std::string&)> onLost_;
    int stop_ = -1;  // eventfd
    std::thread thread_;
};

}  // namespace vx::session
