/*
 * Keeps each key's observers and runs them so that cancelling one can wait for its calls still in
 * flight. ObserverRegistry::tell copies a key's entries under the registry mutex and calls each
 * entry's notify with no registry lock held. notify records the calling thread in running_ until
 * the observer returns, even by exception. Observation::cancel first takes the entry out of the
 * registry, so later tells skip it. It then has ObserverEntry::cancel flag the entry and wait for
 * calls on other threads; a registry already destroyed is skipped, since the handle holds it
 * weakly.
 */
#include "defaults/Observation.hpp"

#include <algorithm>

namespace vx::defaults {

namespace detail {

void ObserverEntry::notify(const std::optional<plist::Value>& value) {
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            return;
        }
        // One id per call in flight, so a thread inside nested calls appears once per call.
        running_.push_back(self);
    }
    // Runs even when the observer throws: removes a single occurrence of this thread's id and
    // wakes cancel to check again.
    struct Leave {
        ObserverEntry& entry;
        std::thread::id self;
        ~Leave() {
            std::lock_guard lock(entry.mutex_);
            entry.running_.erase(std::find(entry.running_.begin(), entry.running_.end(), self));
            entry.finished_.notify_all();
        }
    } leave{*this, self};
    // Called without mutex_, so the observer may cancel this very entry or others.
    observer_(value);
}

void ObserverEntry::cancel() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    // Waits only for calls on other threads; ids of this thread are ignored, so a cancel from
    // inside the observer returns at once. New calls see cancelled_ and return early, so the wait
    // ends.
    finished_.wait(lock, [&] {
        return std::all_of(running_.begin(), running_.end(), [&](std::thread::id id) { return id == self; });
    });
}

void ObserverRegistry::add(const std::string& key, std::shared_ptr<ObserverEntry> entry) {
    std::lock_guard lock(mutex_);
    byKey_[key].push_back(std::move(entry));
}

void ObserverRegistry::remove(const std::string& key, const ObserverEntry* entry) {
    std::lock_guard lock(mutex_);
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) {
        return;
    }
    std::erase_if(found->second, [&](const auto& candidate) { return candidate.get() == entry; });
    // A key with no observers left is erased, so observes turns false for it.
    if (found->second.empty()) {
        byKey_.erase(found);
    }
}

bool ObserverRegistry::observes(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return byKey_.find(key) != byKey_.end();
}

void ObserverRegistry::tell(std::string_view key, const std::optional<plist::Value>& value) const {
    std::vector<std::shared_ptr<ObserverEntry>> observers;
    {
        std::lock_guard lock(mutex_);
        const auto found = byKey_.find(key);
        if (found == byKey_.end()) {
            return;
        }
        // The copy keeps the entries alive, so observers may add or remove registrations during
        // the calls. One cancelled after the copy is stopped by cancelled_ in notify.
        observers = found->second;
    }
    for (const auto& observer : observers) {
        observer->notify(value);
    }
}

} // namespace detail

Observation::Observation(std::weak_ptr<detail::ObserverRegistry> registry, std::string key,
                         std::shared_ptr<detail::ObserverEntry> entry)
    : registry_(std::move(registry)), key_(std::move(key)), entry_(std::move(entry)) {}

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // The old registration is released before this takes over the other's; the moved-from
        // handle ends with no entry.
        cancel();
        registry_ = std::move(other.registry_);
        key_ = std::move(other.key_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void Observation::cancel() {
    // A moved-from or already cancelled handle has no entry, so the work below runs at most once.
    if (!entry_) {
        return;
    }
    if (const auto registry = registry_.lock()) {
        registry->remove(key_, entry_.get());
    }
    // After the removal, so no new tell can find it; a tell that copied it earlier is stopped by
    // the flag.
    entry_->cancel();
    entry_.reset();
}

} // namespace vx::defaults
