/*
 * Follows one stored key across stores. follow() swaps in an observer of the newly resolved store
 * and sends its value. For each change the store reports, refresh() lets one thread at a time call
 * deliver().
 */
#include "VXDependencies/DefaultsValueObserver.hpp"

#include <utility>

namespace vx {

DefaultsValueObserver::DefaultsValueObserver(std::string key, std::shared_ptr<defaults::UserDefaults> store,
                                             std::function<void()> callback)
    : key_(std::move(key)), store_(std::move(store)) {
    // The changed value is ignored, since deliver() rereads the store; the observation lasts as
    // long as this object.
    observation_ = store_->observe(key_, [callback = std::move(callback)](const std::optional<plist::Value>&) {
        callback();
    });
}

namespace detail {

StoredKeyFollower::~StoredKeyFollower() = default;

void StoredKeyFollower::follow(const std::shared_ptr<defaults::UserDefaults>& store) {
    if (followed_.load(std::memory_order_acquire) == store.get()) {
        return;
    }
    {
        std::lock_guard following(followMutex_);
        // Checked again under followMutex_, because another thread may have taken on this store in
        // the meantime.
        if (followed_.load(std::memory_order_acquire) == store.get()) {
            return;
        }
        prepare(*store);
        auto observer = std::make_unique<DefaultsValueObserver>(
            key_, store, [weak = weak_from_this(), teller = store.get()] {
                if (const auto self = weak.lock()) {
                    self->refresh(teller);
                }
            });
        // Released outside the lock: releasing waits for its calls on other threads, which may need the lock.
        std::unique_ptr<DefaultsValueObserver> released;
        {
            std::lock_guard lock(mutex_);
            released = std::exchange(observer_, std::move(observer));
            followed_.store(store.get(), std::memory_order_release);
        }
        released.reset();
    }
    refresh(store.get());
}

void StoredKeyFollower::refresh(const defaults::UserDefaults* teller) {
    {
        std::lock_guard lock(mutex_);
        // A late call from a store no longer followed.
        if (!observer_ || observer_->store().get() != teller) {
            return;
        }
        // The delivering thread reads once more instead of this one waiting.
        if (delivering_) {
            again_ = true;
            return;
        }
        delivering_ = true;
    }
    struct EndDelivery {
        StoredKeyFollower& follower;
        bool done = false;
        // Runs only when deliver() throws, so later refreshes are not ignored for good; the
        // exception passes on.
        ~EndDelivery() {
            if (!done) {
                std::lock_guard lock(follower.mutex_);
                follower.delivering_ = false;
            }
        }
    } end{*this};
    for (;;) {
        std::shared_ptr<defaults::UserDefaults> store;
        {
            std::lock_guard lock(mutex_);
            again_ = false;
            // Read again each round, so a store switched in during a delivery is the one read
            // next.
            store = observer_->store();
        }
        deliver(*store);
        std::lock_guard lock(mutex_);
        // again_ is tested and delivering_ cleared under one lock, so any refresh that comes later
        // starts its own delivery.
        if (!again_) {
            delivering_ = false;
            end.done = true;
            return;
        }
    }
}

}  // namespace detail

}  // namespace vx
