/*
 * Implements the live and recording activity holders; both hand out tokens numbered upward from 1
 * under a mutex, so a default Token, with id 0, never names a begun activity.
 */
#include "workspace/ProcessActivity.hpp"

#include <algorithm>

namespace vx::desktop {

std::shared_ptr<ProcessActivity> ProcessActivity::live() {
    // A function-local static is initialized once, thread-safely, so every caller shares one
    // instance.
    static const auto shared = std::make_shared<LiveProcessActivity>();
    return shared;
}

ProcessActivity::Token LiveProcessActivity::beginActivity(Options, std::string_view) {
    std::lock_guard lock(mutex_);
    return Token{nextId_++};
}

void LiveProcessActivity::endActivity(Token) {}

ProcessActivity::Token RecordingProcessActivity::beginActivity(Options options, std::string_view reason) {
    std::lock_guard lock(mutex_);
    const Token token{nextId_++};
    activities_.push_back(Activity{token, options, std::string(reason), false});
    return token;
}

void RecordingProcessActivity::endActivity(Token token) {
    std::lock_guard lock(mutex_);
    // Ids are unique, so at most one entry matches; an unknown token changes nothing and a second
    // end just sets the flag again.
    auto it = std::find_if(activities_.begin(), activities_.end(), [token](const Activity& a) { return a.token == token; });
    if (it != activities_.end()) it->ended = true;
}

std::size_t RecordingProcessActivity::begunCount() const {
    std::lock_guard lock(mutex_);
    return activities_.size();
}

std::size_t RecordingProcessActivity::endedCount() const {
    std::lock_guard lock(mutex_);
    // Entries are never removed, so endedCount plus activeCount always equals begunCount.
    return static_cast<std::size_t>(std::count_if(activities_.begin(), activities_.end(), [](const Activity& a) { return a.ended; }));
}

std::size_t RecordingProcessActivity::activeCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(activities_.begin(), activities_.end(), [](const Activity& a) { return !a.ended; }));
}

std::vector<RecordingProcessActivity::Activity> RecordingProcessActivity::activities() const {
    std::lock_guard lock(mutex_);
    return activities_;
}

}  // namespace vx::desktop
