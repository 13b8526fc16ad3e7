#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "combine/AnyCancellable.hpp"
#include "combine/detail/Outlet.hpp"

namespace vx::combine::detail {

// Shared state of the subjects. Each subscriber gets its own Outlet, which
// serialises its events; the subscriber list is copied on change so that a
// send takes the lock only to pick up the current list. `keep` values are
// remembered for late subscribers (0: passthrough, 1: current value, n: replay).
//
// The lock lies in the core, on one cache line with what a send reads first
// (with many subjects fed in turn, every line a send touches may have to be
// fetched). The outlets share the lock, so they keep the core's memory; what
// the core holds (outlets, kept values, completion) is let go when the last
// handle from make() goes, so no outlet keeps its own list alive.
template <class Output, class Failure>
class alignas(64) SubjectCore {
public:
    using OutletList = std::vector<OutletPtr<Output, Failure>>;

    // The subjects' handle to a new core.
    static std::shared_ptr<SubjectCore> make(std::size_t keep, std::size_t spare) {
        auto memory = std::make_shared<SubjectCore>(keep, spare);
        SubjectCore* core = memory.get();
        core->memory_ = memory;
        std::shared_ptr<SubjectCore> handle(core, [memory = std::move(memory)](SubjectCore*) mutable {
            memory->close();
            memory.reset();
        });
        core->self_ = handle;
        return handle;
    }

    SubjectCore(std::size_t keep, std::size_t spare) : keep_(keep), spare_(spare) {}

    void send(Output value) {
        std::shared_ptr<const OutletList> outlets;
        {
            std::unique_lock lock(mutex_);
            if (completion_) return;
            if (keep_ > 0) {
                kept_.push_back(value);
                if (kept_.size() > keep_) kept_.pop_front();
            }
            if (sole_) {
                // The outlets share this lock: finding and claiming the one
                // outlet is a single lock, and the list keeps it alive meanwhile.
                sole_->offerLocked(std::move(value), lock);
                return;
            }
            if (!outlets_) return;
            outlets = outlets_;
        }
        const std::size_t n = outlets->size();
        for (std::size_t i = 0; i < n; ++i) {
            if (i + 1 == n) (*outlets)[i]->offer(std::move(value));
            else (*outlets)[i]->offer(value);
        }
    }

    void send(Completion<Failure> completion) {
        std::shared_ptr<const OutletList> outlets;
        {
            std::lock_guard lock(mutex_);
            if (completion_) return;
            completion_ = completion;
            outlets = std::move(outlets_);
            sole_ = nullptr;
        }
        if (!outlets) return;
        for (auto& outlet : *outlets) outlet->finish(completion);
    }

    void subscribe(SubscriberPtr<Output, Failure> subscriber) {
        auto outlet = makeOutlet<Output, Failure>(std::move(subscriber), spare_, {},
                                                  std::shared_ptr<std::mutex>(memory_.lock(), &mutex_));
        {
            std::lock_guard lock(mutex_);
            outlet->preload(kept_, completion_);
            if (!completion_) {
                auto next = std::make_shared<OutletList>(outlets_ ? *outlets_ : OutletList{});
                next->push_back(outlet);
                setOutletsLocked(std::move(next));
            }
        }
        outlet->setOnEnd([weak = self_, raw = outlet.get()] {
            if (auto self = weak.lock()) self->remove(raw);
        });
        outlet->start();
    }

    // The latest value kept (current value subject).
    Output latest() const {
        std::lock_guard lock(mutex_);
        return kept_.back();
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(mutex_);
        return outlets_ ? outlets_->size() : 0;
    }

private:
    // The last handle has gone: lets go of what the core holds, outside the lock.
    void close() {
        std::shared_ptr<const OutletList> outlets;
        std::deque<Output> kept;
        std::optional<Completion<Failure>> completion;
        std::lock_guard lock(mutex_);
        outlets = setOutletsLocked(nullptr);
        kept.swap(kept_);
        completion.swap(completion_);
    }

    void remove(const Outlet<Output, Failure>* outlet) {
        std::shared_ptr<const OutletList> old;
        std::lock_guard lock(mutex_);
        if (!outlets_) return;
        auto next = std::make_shared<OutletList>();
        for (auto& o : *outlets_)
            if (o.get() != outlet) next->push_back(o);
        old = setOutletsLocked(next->empty() ? nullptr : std::move(next));
    }

    // Replaces the list; gives the old one back, to be released outside the lock.
    std::shared_ptr<const OutletList> setOutletsLocked(std::shared_ptr<const OutletList> next) {
        sole_ = next && next->size() == 1 ? (*next)[0].get() : nullptr;
        return std::exchange(outlets_, std::move(next));
    }

    // What a send reads first, on the core's first cache line.
    mutable std::mutex mutex_;
    Outlet<Output, Failure>* sole_ = nullptr;  // the one outlet of the list, when it has one
    const std::size_t keep_;
    std::optional<Completion<Failure>> completion_;
    std::shared_ptr<const OutletList> outlets_;
    const std::size_t spare_;
    std::deque<Output> kept_;
    std::weak_ptr<SubjectCore> self_;    // the subjects' handle
    std::weak_ptr<SubjectCore> memory_;  // the allocation, which the outlets' lock keeps
};

// Feeds a subject from an upstream publisher: asks for everything and passes
// each event on. Cancelling it cancels the upstream subscription.
template <class Output, class Failure, class Sink>
class SubjectSubscriber final : public Subscriber<Output, Failure> {
public:
    explicit SubjectSubscriber(Sink sink) : sink_(std::move(sink)) {}

    void receive(SubscriptionPtr subscription) override {
        {
            std::lock_guard lock(mutex_);
            if (!ended_ && !upstream_) {
                upstream_ = subscription;
                subscription = nullptr;
            }
        }
        if (subscription) subscription->cancel();
        else if (auto up = current()) up->request(Demand::unlimited());
    }
    Demand receive(Output value) override {
        if (ended()) return Demand::none();
        sink_(std::move(value));
        return Demand::none();
    }
    void receive(Completion<Failure> completion) override {
        {
            SubscriptionPtr up;
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            up = std::move(upstream_);
        }
        sink_(std::move(completion));
    }
    void cancel() {
        SubscriptionPtr up;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            up = std::move(upstream_);
        }
        if (up) up->cancel();
    }

private:
    bool ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    SubscriptionPtr current() const {
        std::lock_guard lock(mutex_);
        return upstream_;
    }
    mutable std::mutex mutex_;
    Sink sink_;
    SubscriptionPtr upstream_;
    bool ended_ = false;
};

} // namespace vx::combine::detail
