#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "plist/Value.hpp"

namespace vx::defaults {

// What an observer is told: the key's value after the change (the stored one, else the registered one).
using KeyObserver = std::function<void(const std::optional<plist::Value>& value)>;

namespace detail {

// One observer. Its calls may run on several threads at once; cancelling stops new calls and waits for
// those running on other threads (never for one running on the cancelling thread, which would wait forever).
class ObserverEntry {
public:
    explicit ObserverEntry(KeyObserver observer) : observer_(std::move(observer)) {}

    void notify(const std::optional<plist::Value>& value);
    void cancel();

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool cancelled_ = false;
    std::vector<std::thread::id> running_;
    KeyObserver observer_;
};

// The observers of a store, by key. Shared with the handles, so a handle may outlive its store.
class ObserverRegistry {
public:
    void add(const std::string& key, std::shared_ptr<ObserverEntry> entry);
    void remove(const std::string& key, const ObserverEntry* entry);
    bool observes(std::string_view key) const;
    // Calls the key's observers on this thread, with no lock held.
    void tell(std::string_view key, const std::optional<plist::Value>& value) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<ObserverEntry>>, Hash, std::equal_to<>> byKey_;
};

} // namespace detail

// Keeps one observer registered. Releasing it (or cancel()) unregisters the observer and waits for a call
// running on another thread; released from inside its own call, it returns at once.
class Observation {
public:
    Observation() = default;
    Observation(std::weak_ptr<detail::ObserverRegistry> registry, std::string key,
                std::shared_ptr<detail::ObserverEntry> entry);
    Observation(Observation&& other) noexcept = default;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { cancel(); }

    void cancel();

private:
    std::weak_ptr<detail::ObserverRegistry> registry_;
    std::string key_;
    std::shared_ptr<detail::ObserverEntry> entry_;
};

} // namespace vx::defaults
