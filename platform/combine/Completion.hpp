/*
 * A completion holds a variant: index 0 is the empty `Finished` tag, and index 1 is the error.
 */
#pragma once

#include <ostream>
#include <utility>
#include <variant>

#include "combine/Never.hpp"

namespace vx::combine {

// How a stream ended: `finished`, or `failure` carrying the error.
template <class Failure>
class Completion {
public:
    static Completion finished() { return Completion(std::in_place_index<0>); }
    static Completion failure(Failure error) { return Completion(std::in_place_index<1>, std::move(error)); }

    bool isFinished() const { return state_.index() == 0; }
    bool isFailure() const { return state_.index() == 1; }
    // Precondition: isFailure().
    const Failure& error() const { return std::get<1>(state_); }

    // The same completion with its error turned by `f` (finished stays finished).
    template <class F>
    auto mapError(F&& f) const {
        using To = std::decay_t<decltype(f(std::declval<const Failure&>()))>;
        // A finish keeps no error, so it maps to a finish of the new type without calling `f`.
        if (isFinished()) return Completion<To>::finished();
        return Completion<To>::failure(f(error()));
    }

    // Comparing the variants means two finishes are always equal, and two failures compare their
    // errors with `Failure`'s `==`.
    friend bool operator==(const Completion& a, const Completion& b) { return a.state_ == b.state_; }
    friend std::ostream& operator<<(std::ostream& os, const Completion& c) {
        if (c.isFinished()) return os << "finished";
        // An error type that has no stream output prints only "failure".
        if constexpr (requires { os << c.error(); }) return os << "failure(" << c.error() << ")";
        else return os << "failure";
    }

private:
    // An empty tag that gives the variant an equality to compare.
    struct Finished {
        friend bool operator==(Finished, Finished) { return true; }
    };
    template <std::size_t I, class... A>
    explicit Completion(std::in_place_index_t<I> i, A&&... a) : state_(i, std::forward<A>(a)...) {}
    std::variant<Finished, Failure> state_;
};

} // namespace vx::combine
