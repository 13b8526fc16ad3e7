#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "combine/AnyPublisher.hpp"
#include "combine/CurrentValueSubject.hpp"
#include "combine/Never.hpp"
#include "shared_state/PersistenceKey.hpp"

namespace vx::shared_state::detail {

// The current value of a reference, read from any thread.
template <class Value>
class ValueCell {
public:
    explicit ValueCell(Value value) : value_(std::move(value)) {}

    Value load() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void store(Value value) {
        {
            std::lock_guard lock(mutex_);
            std::swap(value_, value);
        }
        // the old value goes here, outside the lock
    }

private:
    mutable std::mutex mutex_;
    Value value_;
};

// Values the processor loads and stores whole are read without a lock: the hottest readers (a log level
// tested at every record) then cost one load.
template <class Value>
    requires std::is_trivially_copyable_v<Value> && std::atomic<Value>::is_always_lock_free
class ValueCell<Value> {
public:
    explicit ValueCell(Value value) : value_(value) {}
    Value load() const { return value_.load(std::memory_order_acquire); }
    void store(Value value) { value_.store(value, std::memory_order_release); }

private:
    std::atomic<Value> value_;
};

// The one shared reference behind every handle on a value.
//
// Writers (set, withLock, a change the key reports) take the write lock in turn. Under it each one keeps its
// value, queues it for the subscribers and saves it through the key, so saves follow the order of the changes
// and the stored value ends equal to the reference's. The queue is handed to the subscribers after the write
// lock is released, by one thread at a time and in order: a subscriber runs with no lock of the reference
// held and may read or set the value, from its own thread or any other. A set made on the thread that is
// delivering is queued and delivered after the current value, never nested inside it.
template <class Value>
class Reference : public std::enable_shared_from_this<Reference<Value>> {
public:
    Reference(Value initial, std::shared_ptr<const PersistenceKey<Value>> key)
        : value_(initial), subject_(std::move(initial)), key_(std::move(key)) {}

    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    ~Reference() {
        if (unregister_) unregister_();
        // subscription_ goes next, which ends the key's reports
    }

    Value value() const { return value_.load(); }

    void set(Value value) {
        WriteScope scope(*this);
        commit(std::move(value), true);
    }

    // Runs `change` on a copy of the value while no other change can start, then keeps, publishes and saves
    // the result once. A set made from inside `change` is overwritten by the result.
    template <class Change>
    std::invoke_result_t<Change&, Value&> withLock(Change&& change) {
        WriteScope scope(*this);
        Value value = value_.load();
        if constexpr (std::is_void_v<std::invoke_result_t<Change&, Value&>>) {
            std::invoke(change, value);
            commit(std::move(value), true);
        } else {
            auto result = std::invoke(change, value);
            commit(std::move(value), true);
            return result;
        }
    }

    // The value at subscription, then every change. A subscription keeps the reference, and with it the
    // key's reports, alive until it is cancelled.
    combine::AnyPublisher<Value, combine::Never> publisher() { return Publisher{this->shared_from_this()}; }

    // Starts taking the changes the key reports; `initialValue` stands in for a change without a value.
    // Called once, before the reference is handed out.
    void follow(const Value& initialValue) {
        std::weak_ptr<Reference> weak = this->weak_from_this();
        subscription_ = key_->subscribe(initialValue, [weak, initialValue](std::optional<Value> changed) {
            if (std::shared_ptr<Reference> self = weak.lock()) {
                self->replace(std::move(changed), initialValue);
            }
        });
    }

    // What the reference's end does to the registry; set once, before the reference is handed out.
    void setUnregister(std::function<void()> unregister) { unregister_ = std::move(unregister); }

private:
    // A change made elsewhere: kept and published, never saved back. A key whose reports are loads is loaded
    // again here, under the write lock, so that the value taken over is never older than a set.
    void replace(std::optional<Value> changed, const Value& initialValue) {
        WriteScope scope(*this);
        if (key_->reportsAreLoads()) {
            changed = key_->load(initialValue);
        }
        commit(changed ? std::move(*changed) : initialValue, false);
    }

    // With the write lock held. A save that throws leaves the value set in memory (and published), as the
    // store keeps a write it could not make; the caller sees the error.
    void commit(Value value, bool save) {
        value_.store(value);
        {
            std::lock_guard lock(publishMutex_);
            pending_.push_back(value);
        }
        if (save && key_) key_->save(value);
    }

    // Holds the write lock. The outermost scope of a thread publishes what was queued once it has released
    // the lock, also when a save throws; a scope nested in it (a store observer that sets the value from
    // inside a save) leaves that to the outer one, which still holds the lock.
    class WriteScope {
    public:
        explicit WriteScope(Reference& reference) : reference_(reference), lock_(reference.writeMutex_) {
            outermost_ = ++reference.writeDepth_ == 1;
        }
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;
        ~WriteScope() {
            --reference_.writeDepth_;
            lock_.unlock();
            if (outermost_) reference_.publishPending();
        }

    private:
        Reference& reference_;
        std::unique_lock<std::recursive_mutex> lock_;
        bool outermost_;
    };

    void publishPending() {
        std::unique_lock lock(publishMutex_);
        if (publishing_) return; // the delivering thread takes what was queued
        publishing_ = true;
        while (!pending_.empty()) {
            Value next = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            subject_.send(std::move(next));
            lock.lock();
        }
        publishing_ = false;
    }

    // Passes every event on and holds the reference while the subscription lasts.
    class Holding final : public combine::Subscriber<Value, combine::Never> {
    public:
        Holding(combine::SubscriberPtr<Value, combine::Never> downstream, std::shared_ptr<Reference> reference)
            : downstream_(std::move(downstream)), reference_(std::move(reference)) {}
        void receive(combine::SubscriptionPtr subscription) override { downstream_->receive(std::move(subscription)); }
        combine::Demand receive(Value value) override { return downstream_->receive(std::move(value)); }
        void receive(combine::Completion<combine::Never> completion) override { downstream_->receive(completion); }

    private:
        combine::SubscriberPtr<Value, combine::Never> downstream_;
        std::shared_ptr<Reference> reference_;
    };

    struct Publisher {
        using Output = Value;
        using Failure = combine::Never;
        std::shared_ptr<Reference> reference;
        void subscribe(combine::SubscriberPtr<Value, combine::Never> subscriber) const {
            reference->subject_.subscribe(std::make_shared<Holding>(std::move(subscriber), reference));
        }
    };

    ValueCell<Value> value_;
    std::recursive_mutex writeMutex_; // recursive: a store observer may set the value from inside a save
    int writeDepth_ = 0;              // under writeMutex_
    std::mutex publishMutex_;
    std::deque<Value> pending_;
    bool publishing_ = false;
    combine::CurrentValueSubject<Value> subject_;
    const std::shared_ptr<const PersistenceKey<Value>> key_;
    std::function<void()> unregister_;
    std::optional<SharedSubscription> subscription_;
};

// The reference for `key`: the live one of an equal key when there is one (the new initial value is then
// dropped), else a new one, loaded through the key and following it. References are registered per key type
// while they live.
template <class Value, PersistenceKeyFor<Value> Key>
std::shared_ptr<Reference<Value>> referenceFor(Value initial, Key key) {
    struct Registry {
        std::mutex mutex;
        std::unordered_map<Key, std::weak_ptr<Reference<Value>>> references;
    };
    // Never destroyed: handles in static storage may go after it at exit.
    static Registry& registry = *new Registry;

    std::lock_guard lock(registry.mutex);
    auto found = registry.references.find(key);
    if (found != registry.references.end()) {
        if (std::shared_ptr<Reference<Value>> existing = found->second.lock()) return existing;
    }
    auto shared = std::make_shared<const Key>(key);
    std::optional<Value> loaded = shared->load(initial);
    auto reference = std::make_shared<Reference<Value>>(loaded ? std::move(*loaded) : initial, shared);
    reference->follow(initial);
    reference->setUnregister([key] {
        std::lock_guard lock(registry.mutex);
        auto entry = registry.references.find(key);
        // An equal key may have made a new reference meanwhile; that entry stays.
        if (entry != registry.references.end() && entry->second.expired()) registry.references.erase(entry);
    });
    registry.references.insert_or_assign(std::move(key), reference);
    return reference;
}

} // namespace vx::shared_state::detail
