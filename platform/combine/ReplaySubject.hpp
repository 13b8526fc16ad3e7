#pragma once

#include <cstddef>
#include <memory>

#include "combine/Publisher.hpp"
#include "combine/detail/SubjectCore.hpp"

namespace vx::combine {

// Remembers the latest `bufferSize` values and its completion: a new
// subscriber receives the remembered values (as it asks for them, on the
// thread that asks), then live values, then the completion. A subscriber
// without demand keeps up to `bufferSize` newest values for later. This is
// the subject behind shareReplay(n). Copies share one subject.
template <class O, class F = Never>
class ReplaySubject {
public:
    using Output = O;
    using Failure = F;

    explicit ReplaySubject(std::size_t bufferSize)
        : core_(detail::SubjectCore<O, F>::make(bufferSize, bufferSize)) {}

    void send(O value) const { core_->send(std::move(value)); }
    void send(Completion<F> completion) const { core_->send(std::move(completion)); }
    void sendFinished() const { core_->send(Completion<F>::finished()); }
    void subscribe(SubscriberPtr<O, F> subscriber) const { core_->subscribe(std::move(subscriber)); }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

    friend bool operator==(const ReplaySubject& a, const ReplaySubject& b) { return a.core_ == b.core_; }

private:
    std::shared_ptr<detail::SubjectCore<O, F>> core_;
};

} // namespace vx::combine
