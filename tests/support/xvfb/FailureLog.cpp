/*
 * Collects display failure messages under a mutex, so the returned handler and the test's count
 * and messages calls may run on different threads.
 */
#include "support/xvfb/FailureLog.hpp"

namespace vx::test {

x11::DisplayFailureHandler FailureLog::handler() {
    return [this](const std::string& message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
    };
}

std::size_t FailureLog::count() {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

std::vector<std::string> FailureLog::messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

}  // namespace vx::test
