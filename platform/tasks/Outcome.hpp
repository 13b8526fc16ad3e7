/*
 * Holds a finished task's result as either its value or an exception; value() gives the one or
 * rethrows the other, and the void form keeps only a pointer that is null on success.
 */
#pragma once

#include <exception>
#include <utility>
#include <variant>

namespace vx::tasks {

// What a finished task gave: its value, or the exception that left it.
template <class T>
class Outcome {
public:
    static Outcome success(T value) { return Outcome(std::in_place_index<0>, std::move(value)); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::in_place_index<1>, std::move(error)); }

    bool isSuccess() const noexcept { return state_.index() == 0; }
    // Null on success.
    std::exception_ptr error() const noexcept { return isSuccess() ? nullptr : std::get<1>(state_); }
    // The value, or the task's exception thrown again.
    T& value() & {
        if (!isSuccess()) std::rethrow_exception(std::get<1>(state_));
        return std::get<0>(state_);
    }
    // On an rvalue it moves the value out after the same check, so a failure still rethrows.
    T value() && { return std::move(value()); }

private:
    // Private, so only success() and failure() build one; the index picks the alternative, so T
    // may even be std::exception_ptr.
    template <std::size_t I, class A>
    Outcome(std::in_place_index_t<I> i, A&& a) : state_(i, std::forward<A>(a)) {}
    std::variant<T, std::exception_ptr> state_;
};

template <>
class Outcome<void> {
public:
    static Outcome success() { return Outcome(nullptr); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    // failure() given a null pointer therefore counts as success.
    bool isSuccess() const noexcept { return !error_; }
    std::exception_ptr error() const noexcept { return error_; }
    void value() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    explicit Outcome(std::exception_ptr error) : error_(std::move(error)) {}
    std::exception_ptr error_;
};

}  // namespace vx::tasks
