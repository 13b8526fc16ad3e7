#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "defaults/Observation.hpp"
#include "defaults/UserDefaults.hpp"

namespace vx {

// Runs `callback` after every change of one key of one store, on the thread that makes the change, until it
// is released; releasing it waits for a call running on another thread.
class DefaultsValueObserver {
public:
    DefaultsValueObserver(std::string key, std::shared_ptr<defaults::UserDefaults> store, std::function<void()> callback);

    const std::string& key() const { return key_; }
    const std::shared_ptr<defaults::UserDefaults>& store() const { return store_; }

private:
    std::string key_;
    std::shared_ptr<defaults::UserDefaults> store_;
    defaults::Observation observation_;
};

namespace detail {

// The part of an observed stored value that does not depend on its type: which store it follows, and the
// refreshes. It follows the store its accessors resolve, switching when they find another one. Refreshes
// read and send with no lock held and one at a time: a refresh that comes while another thread delivers
// makes that thread read and send once more, so the last value sent is always the store's latest, and no
// subscriber can deadlock another by writing a key from inside its delivery.
class StoredKeyFollower : public std::enable_shared_from_this<StoredKeyFollower> {
public:
    StoredKeyFollower(const StoredKeyFollower&) = delete;
    StoredKeyFollower& operator=(const StoredKeyFollower&) = delete;
    virtual ~StoredKeyFollower();

    const std::string& key() const { return key_; }

    // Follows `store` from now on unless it already does: prepares it, observes the key there and sends the
    // store's value. The object must already be owned by a shared_ptr.
    void follow(const std::shared_ptr<defaults::UserDefaults>& store);

protected:
    explicit StoredKeyFollower(std::string key) : key_(std::move(key)) {}

    // What a newly followed store needs before its first read (a default to register).
    virtual void prepare(defaults::UserDefaults& store) = 0;
    // Reads the key from `store` and sends it on.
    virtual void deliver(const defaults::UserDefaults& store) = 0;

private:
    void refresh(const defaults::UserDefaults* teller);

    const std::string key_;
    // The store of observer_, for the accessors' quick check; it lives as long as observer_ holds it.
    std::atomic<const defaults::UserDefaults*> followed_{nullptr};
    // Held while a new store is taken on, so that threads meeting it at once register and observe once.
    std::mutex followMutex_;
    std::mutex mutex_;
    std::unique_ptr<DefaultsValueObserver> observer_;
    bool delivering_ = false;
    bool again_ = false;
};

}  // namespace detail

}  // namespace vx
