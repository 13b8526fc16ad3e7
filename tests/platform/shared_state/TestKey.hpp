#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shared_state/PersistenceKey.hpp"

namespace sharedtest {

// Storage in memory that records what the facility does with it and can report a change made elsewhere.
template <class V>
class Storage {
public:
    // Unlike `load`, this reads without counting, so checking the value in an assertion leaves
    // `loads()` unchanged.
    std::optional<V> stored() const {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    void store(std::optional<V> value) {
        std::lock_guard lock(mutex_);
        stored_ = std::move(value);
    }
    int loads() const {
        std::lock_guard lock(mutex_);
        return loads_;
    }
    std::vector<V> saves() const {
        std::lock_guard lock(mutex_);
        return saves_;
    }
    std::size_t subscribers() const {
        std::lock_guard lock(mutex_);
        return subscribers_.size();
    }
    // The next save throws, storing nothing.
    void failNextSave() {
        std::lock_guard lock(mutex_);
        failNextSave_ = true;
    }

    // Stores `value` as another writer would, and reports it to every subscriber on this thread.
    void changeElsewhere(std::optional<V> value) {
        // Callbacks are copied out under the lock and called after it is released, so a callback
        // that calls back into this storage does not deadlock on the non-recursive mutex.
        std::vector<std::function<void(std::optional<V>)>> told;
        {
            std::lock_guard lock(mutex_);
            // The value is stored even with no subscribers, and an empty optional clears it and is
            // passed on as is.
            stored_ = value;
            for (const auto& [id, didChange] : subscribers_) told.push_back(didChange);
        }
        for (const auto& didChange : told) didChange(value);
    }

    std::optional<V> load() {
        std::lock_guard lock(mutex_);
        ++loads_;
        return stored_;
    }
    void save(const V& value) {
        std::lock_guard lock(mutex_);
        // `exchange` clears the flag before throwing, so only the next save fails, and it throws
        // before `stored_` or `saves_` change.
        if (std::exchange(failNextSave_, false)) throw std::runtime_error("disk full");
        stored_ = value;
        saves_.push_back(value);
    }
    int subscribe(std::function<void(std::optional<V>)> didChange) {
        std::lock_guard lock(mutex_);
        subscribers_.emplace(next_, std::move(didChange));
        // Ids start at 0 and rise by one per subscription and are never reused, so unsubscribing a
        // stale id finds nothing and does nothing.
        return next_++;
    }
    void unsubscribe(int id) {
        // Declared before the lock guard, so the removed callback is destroyed after the lock is
        // released; destructors of its captures may then use this storage without deadlocking.
        std::function<void(std::optional<V>)> released;
        std::lock_guard lock(mutex_);
        auto found = subscribers_.find(id);
        if (found != subscribers_.end()) {
            released = std::move(found->second);
            subscribers_.erase(found);
        }
    }

private:
    mutable std::mutex mutex_;
    std::optional<V> stored_;
    int loads_ = 0;
    std::vector<V> saves_;
    std::map<int, std::function<void(std::optional<V>)>> subscribers_;
    int next_ = 0;
    bool failNextSave_ = false;
};

// A key naming one entry of a storage; keys are equal when they name the same entry of the same storage.
// `Tag` makes key types that are otherwise alike.
template <class V, int Tag = 0>
class TestKey final : public vx::shared_state::PersistenceKey<V> {
public:
    TestKey(std::string name, std::shared_ptr<Storage<V>> storage) : name_(std::move(name)), storage_(std::move(storage)) {}

    // Whatever the storage holds is returned, and the storage's load count rises by one.
    std::optional<V> load(const std::optional<V>&) const override { return storage_->load(); }
    void save(const V& value) const override { storage_->save(value); }
    vx::shared_state::SharedSubscription subscribe(const std::optional<V>&,
                                                   std::function<void(std::optional<V>)> didChange) const override {
        const int id = storage_->subscribe(std::move(didChange));
        // The lambda keeps its own `shared_ptr` copy, so the storage lives as long as the
        // subscription holds it, even after the key is gone.
        return vx::shared_state::SharedSubscription([storage = storage_, id] { storage->unsubscribe(id); });
    }

    const std::string& name() const { return name_; }
    // Keys match only over the same `Storage` object: two keys named "a" over different storages
    // compare unequal.
    friend bool operator==(const TestKey& a, const TestKey& b) { return a.name_ == b.name_ && a.storage_ == b.storage_; }

private:
    std::string name_;
    std::shared_ptr<Storage<V>> storage_;
};

}  // namespace sharedtest

template <class V, int Tag>
struct std::hash<sharedtest::TestKey<V, Tag>> {
    std::size_t operator()(const sharedtest::TestKey<V, Tag>& key) const noexcept {
        // Keys that are equal share a name and so hash alike; same-named keys over different
        // storages collide but still compare unequal.
        return std::hash<std::string>{}(key.name());
    }
};
