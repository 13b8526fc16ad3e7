#pragma once

#include <memory>

#include "combine/AnyCancellable.hpp"
#include "combine/Publisher.hpp"
#include "combine/detail/SubjectCore.hpp"

namespace vx::combine {

// Sends each value to the subscribers present at that moment; a subscriber
// without outstanding demand misses the value. Copies share one subject.
// A subscriber arriving after the completion receives just the completion.
template <class O, class F = Never>
class PassthroughSubject {
public:
    using Output = O;
    using Failure = F;

    PassthroughSubject() : core_(detail::SubjectCore<O, F>::make(0, 0)) {}

    void send(O value) const { core_->send(std::move(value)); }
    void send(Completion<F> completion) const { core_->send(std::move(completion)); }
    void sendFinished() const { core_->send(Completion<F>::finished()); }
    void subscribe(SubscriberPtr<O, F> subscriber) const { core_->subscribe(std::move(subscriber)); }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

    friend bool operator==(const PassthroughSubject& a, const PassthroughSubject& b) { return a.core_ == b.core_; }

private:
    std::shared_ptr<detail::SubjectCore<O, F>> core_;
};

} // namespace vx::combine
