/*
 * Holds either a success value or a failure, at variant index 0 and 1, and is built only through
 * the success and failure factories. ResultTraits lets generic code build and inspect it without
 * naming the class. fulfil turns it into what a future's promise takes: the plain value, or a
 * failed completion carrying the error.
 */
#pragma once

#include <ostream>
#include <utility>
#include <variant>

#include "Util/Extensions/Ext+Result.hpp"
#include "combine/Completion.hpp"

namespace vx {

// A success value or a failure, e.g. what a single-value stream ends with when
// its outcome is handled as data.
template <class T, class E>
class Result {
public:
    using Success = T;
    using Failure = E;

    // Goes through the index constructor so T and E may be the same type; building the variant
    // from the value alone would be ambiguous then.
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool isSuccess() const { return state_.index() == 0; }
    bool isFailure() const { return state_.index() == 1; }
    // Null when the other case holds.
    const T* successValue() const { return std::get_if<0>(&state_); }
    const E* failureValue() const { return std::get_if<1>(&state_); }
    T* successValue() { return std::get_if<0>(&state_); }
    E* failureValue() { return std::get_if<1>(&state_); }
    // Preconditions: isSuccess() / isFailure().
    const T& value() const { return std::get<0>(state_); }
    const E& error() const { return std::get<1>(state_); }

    // A success never equals a failure, even when T and E are alike, because variant comparison
    // checks the index before the payload.
    friend bool operator==(const Result& a, const Result& b) { return a.state_ == b.state_; }
    friend std::ostream& operator<<(std::ostream& os, const Result& r) {
        if (r.isSuccess()) {
            // Checked at compile time: a payload without operator<< prints just the case name,
            // e.g. success instead of success(42).
            if constexpr (requires { os << r.value(); }) return os << "success(" << r.value() << ")";
            else return os << "success";
        }
        if constexpr (requires { os << r.error(); }) return os << "failure(" << r.error() << ")";
        else return os << "failure";
    }

private:
    template <std::size_t I, class A>
    Result(std::in_place_index_t<I> i, A&& a) : state_(i, std::forward<A>(a)) {}
    std::variant<T, E> state_;
};

template <class T, class E>
struct ResultTraits<Result<T, E>> {
    using Success = T;
    using Failure = E;
    // Keeps the failure type and swaps the success type, e.g. WithSuccess<int> on
    // Result<std::string, E> gives Result<int, E>.
    template <class U>
    using WithSuccess = Result<U, E>;
    static Result<T, E> success(T value) { return Result<T, E>::success(std::move(value)); }
    static Result<T, E> failure(E error) { return Result<T, E>::failure(std::move(error)); }
    static const T* successValue(const Result<T, E>& r) { return r.successValue(); }
    static const E* failureValue(const Result<T, E>& r) { return r.failureValue(); }
};

// Hands `result` to a future's promise: the value, or the failure as a failed completion.
template <class Promise, class T, class E>
void fulfil(const Promise& promise, Result<T, E> result) {
    // A null success pointer means the failure case holds. The result is taken by value, so moving
    // the payload out touches no caller's copy.
    if (T* value = result.successValue()) promise(std::move(*value));
    else promise(combine::Completion<E>::failure(std::move(*result.failureValue())));
}

} // namespace vx
