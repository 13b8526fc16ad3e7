#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vx::combine {

// A subscription handle: runs its cancel action once, on cancel() or when its
// last copy is released. Copies share one identity; equality and hashing are
// by that identity.
class AnyCancellable {
public:
    explicit AnyCancellable(std::function<void()> cancelAction)
        : impl_(std::make_shared<Impl>(std::move(cancelAction))) {}

    // Any shared object with cancel(): a subscription, a sink, a connection.
    template <class C>
        requires requires(C& c) { c.cancel(); }
    explicit AnyCancellable(std::shared_ptr<C> cancellable)
        : AnyCancellable([c = std::move(cancellable)] { c->cancel(); }) {}

    void cancel() const {
        if (impl_) impl_->run(); // a moved-from handle has nothing to cancel
    }

    // Stores this handle in `bag`; bags opt in through an ADL-found
    // storeCancellable(Bag&, const AnyCancellable&).
    template <class Bag>
    void store(Bag& bag) const {
        if constexpr (requires { bag.get(); *bag; }) storeCancellable(*bag, *this);
        else storeCancellable(bag, *this);
    }
    template <class Bag>
    void store(const std::shared_ptr<Bag>& bag) const {
        storeCancellable(*bag, *this);
    }
    template <class Bag, class Key>
    void store(Bag& bag, const Key& key) const {
        if constexpr (requires { bag.get(); *bag; }) storeCancellable(*bag, *this, key);
        else storeCancellable(bag, *this, key);
    }
    template <class Bag, class Key>
    void store(const std::shared_ptr<Bag>& bag, const Key& key) const {
        storeCancellable(*bag, *this, key);
    }

    friend bool operator==(const AnyCancellable& a, const AnyCancellable& b) { return a.impl_ == b.impl_; }
    const void* identity() const { return impl_.get(); }

private:
    class Impl {
    public:
        explicit Impl(std::function<void()> action) : action_(std::move(action)) {}
        Impl(const Impl&) = delete;
        Impl& operator=(const Impl&) = delete;
        ~Impl() { run(); }
        void run() {
            std::function<void()> action;
            {
                std::lock_guard lock(mutex_);
                action.swap(action_);
            }
            if (action) action();
        }

    private:
        std::mutex mutex_;
        std::function<void()> action_;
    };
    std::shared_ptr<Impl> impl_;
};

inline void storeCancellable(std::unordered_set<AnyCancellable>& set, const AnyCancellable& c);
inline void storeCancellable(std::vector<AnyCancellable>& list, const AnyCancellable& c) { list.push_back(c); }

} // namespace vx::combine

template <>
struct std::hash<vx::combine::AnyCancellable> {
    std::size_t operator()(const vx::combine::AnyCancellable& c) const noexcept {
        return std::hash<const void*>()(c.identity());
    }
};

namespace vx::combine {
inline void storeCancellable(std::unordered_set<AnyCancellable>& set, const AnyCancellable& c) { set.insert(c); }
} // namespace vx::combine
