#pragma once

#include <memory>

#include "combine/Publisher.hpp"
#include "combine/detail/SubjectCore.hpp"

namespace vx::combine {

// Holds a current value: a new subscriber receives it first (when it asks for
// a value), then every later one. A subscriber without demand keeps only the
// newest value for later. Copies share one subject.
template <class O, class F = Never>
class CurrentValueSubject {
public:
    using Output = O;
    using Failure = F;

    explicit CurrentValueSubject(O initial) : core_(detail::SubjectCore<O, F>::make(1, 1)) {
        core_->send(std::move(initial));
    }

    O value() const { return core_->latest(); }
    void setValue(O value) const { core_->send(std::move(value)); }
    void send(O value) const { core_->send(std::move(value)); }
    void send(Completion<F> completion) const { core_->send(std::move(completion)); }
    void sendFinished() const { core_->send(Completion<F>::finished()); }
    void subscribe(SubscriberPtr<O, F> subscriber) const { core_->subscribe(std::move(subscriber)); }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

    friend bool operator==(const CurrentValueSubject& a, const CurrentValueSubject& b) { return a.core_ == b.core_; }

private:
    std::shared_ptr<detail::SubjectCore<O, F>> core_;
};

} // namespace vx::combine
