#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "dispatch/DispatchTime.hpp"
#include "dispatch/DispatchTimeInterval.hpp"
#include "dispatch/SchedulerTimeType.hpp"

namespace vx::dispatch {

// Quality-of-service classes. All global queues share one pool of workers; a free
// worker takes the oldest item of the highest class that has work.
enum class QoS { userInteractive, userInitiated, default_, utility, background, unspecified };

// A key for queue-specific values; its address is the key, so keep it alive (a static)
// for as long as queues may carry a value under it.
template <class T>
class DispatchSpecificKey {
public:
    DispatchSpecificKey() = default;
    DispatchSpecificKey(const DispatchSpecificKey&) = delete;
    DispatchSpecificKey& operator=(const DispatchSpecificKey&) = delete;
};

namespace detail {

class QueueCore;
struct ExecContext;

// One queued piece of work: a single allocation that holds the callable itself.
struct WorkNode {
    WorkNode* next = nullptr;
    const ExecContext* parent = nullptr;  // the waiting caller's context, for sync work
    virtual ~WorkNode() = default;
    // Runs the work and releases the node.
    virtual void execute() noexcept = 0;
    // Releases the node without running it.
    virtual void discard() noexcept = 0;
};

template <class F>
struct FnNode final : WorkNode {
    F fn;
    explicit FnNode(F&& f) : fn(std::move(f)) {}
    explicit FnNode(const F& f) : fn(f) {}
    // An exception escaping queued work ends the process, as it would with the platform's queues.
    void execute() noexcept override {
        fn();
        delete this;
    }
    void discard() noexcept override { delete this; }
};

// A non-owning view of a callable, for sync (which waits, so the callable outlives the call).
struct FunctionRef {
    void* object;
    void (*call)(void*);
    void operator()() const { call(object); }
};

}  // namespace detail

// A queue of work. Serial queues (the constructor) run one item at a time, in order,
// on their own worker thread; the main queue runs on the main thread's run loop; the
// global queues run items concurrently on a shared pool of workers.
// A DispatchQueue is a handle: copies name the same queue and compare equal. A serial
// queue's worker ends once every handle is gone and its queued work has run.
class DispatchQueue {
public:
    using SchedulerTimeType = dispatch::SchedulerTimeType;

    explicit DispatchQueue(std::string label, QoS qos = QoS::unspecified);

    static DispatchQueue main();
    static DispatchQueue global(QoS qos = QoS::default_);

    const std::string& label() const noexcept;
    QoS qos() const noexcept;
    bool isMainQueue() const noexcept;
    bool isSerial() const noexcept;  // true for the main queue too

    // True when the caller runs on the main queue: inside a main-queue item, or on the
    // main thread outside any other queue's work.
    static bool isMain() noexcept;

    template <class F>
    void async(F&& work) const {
        enqueue(new detail::FnNode<std::decay_t<F>>(std::forward<F>(work)));
    }

    template <class F>
    void asyncAfter(DispatchTime deadline, F&& work) const {
        enqueueAfter(deadline, new detail::FnNode<std::decay_t<F>>(std::forward<F>(work)));
    }

    template <class F>
    void asyncAfter(const DispatchTimeInterval& delay, F&& work) const {
        asyncAfter(DispatchTime::now() + delay, std::forward<F>(work));
    }

    // Serial queues: no work queued or running on this queue now (work still waiting for its
    // asyncAfter deadline does not count). Only a hint for an item that others will queue
    // behind. Always true on the main and global queues, which do not count their work.
    bool isIdle() const noexcept;

    // Serial queues: waits until the work queued so far has run, at most until `deadline`.
    // False when the deadline came first, or at once when called from this queue's own work.
    // On a global queue it waits only for an item of its own, not for the others.
    bool waitUntilDone(std::chrono::steady_clock::time_point deadline) const;

    // Runs `work` on this queue and waits for it; its result or exception comes back.
    // Work of a global queue runs on the caller's thread. Throws std::logic_error,
    // instead of deadlocking, when the caller is already on this queue (also through
    // a chain of sync calls) or when it targets the main queue from the main thread.
    template <class F>
    std::invoke_result_t<F&> sync(F&& work) const {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            auto body = [&work] { work(); };
            runSync(detail::FunctionRef{&body, [](void* p) { (*static_cast<decltype(body)*>(p))(); }});
        } else {
            std::optional<R> result;
            auto body = [&work, &result] { result.emplace(work()); };
            runSync(detail::FunctionRef{&body, [](void* p) { (*static_cast<decltype(body)*>(p))(); }});
            return std::move(*result);
        }
    }

    // Queue-specific values, keyed by the key's address.
    template <class T>
    void setSpecific(const DispatchSpecificKey<T>& key, std::type_identity_t<std::optional<T>> value) const {
        setSpecificRaw(&key, value ? std::make_shared<T>(std::move(*value)) : nullptr);
    }
    template <class T>
    std::optional<T> getSpecific(const DispatchSpecificKey<T>& key) const {
        auto p = getSpecificRaw(&key);
        if (!p) return std::nullopt;
        return *static_cast<const T*>(p.get());
    }
    // The value under `key` of the queue the caller runs on, if any.
    template <class T>
    static std::optional<T> currentSpecific(const DispatchSpecificKey<T>& key) {
        auto p = currentSpecificRaw(&key);
        if (!p) return std::nullopt;
        return *static_cast<const T*>(p.get());
    }

    friend bool operator==(const DispatchQueue& a, const DispatchQueue& b) noexcept { return a.core_.get() == b.core_.get(); }

    detail::QueueCore* core() const noexcept { return core_.get(); }

private:
    explicit DispatchQueue(std::shared_ptr<detail::QueueCore> core) noexcept : core_(std::move(core)) {}
    void enqueue(detail::WorkNode* node) const;
    void enqueueAfter(DispatchTime deadline, detail::WorkNode* node) const;
    void runSync(detail::FunctionRef work) const;
    void setSpecificRaw(const void* key, std::shared_ptr<void> value) const;
    std::shared_ptr<void> getSpecificRaw(const void* key) const;
    static std::shared_ptr<void> currentSpecificRaw(const void* key);

    // For a serial queue this shares ownership with a closer that ends the worker once
    // the last handle is gone.
    std::shared_ptr<detail::QueueCore> core_;
};

}  // namespace vx::dispatch
