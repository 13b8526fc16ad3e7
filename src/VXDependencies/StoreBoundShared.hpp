#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/UserDefaultsStorageKey.hpp"
#include "shared_state/Shared.hpp"

namespace vx::detail {

// A shared value bound to the key of the store in force at each use: the holder lives for the whole process,
// while the store may be another one at each use (each test has its own).
template <class V, class K>
class StoreBoundShared {
public:
    StoreBoundShared(K key, V initial) : key_(key), initial_(std::move(initial)) {}

    shared_state::Shared<V> access() {
        std::shared_ptr<defaults::UserDefaults> store = userDefaults();
        std::lock_guard lock(mutex_);
        if (!shared_ || store != bound_) {
            shared_.emplace(initial_, UserDefaultsStorageKey<V>::userDefaults(key_));
            bound_ = std::move(store);
        }
        return *shared_;
    }

private:
    const K key_;
    const V initial_;
    std::mutex mutex_;
    std::shared_ptr<defaults::UserDefaults> bound_;
    std::optional<shared_state::Shared<V>> shared_;
};

}  // namespace vx::detail
