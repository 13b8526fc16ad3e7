#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <type_traits>

#include "Util/Extensions/ErasedError.hpp"
#include "Util/Extensions/ErrorBridging.hpp"

namespace vx {

// An error of any type that keeps its type's equality, so errors of different
// types can be compared through one type.
class EquatableError final : public std::exception {
public:
    using Equals = std::function<bool(const ErasedError&)>;

    template <ErrorType E>
        requires std::equality_comparable<E> && (!std::is_same_v<E, EquatableError>)
    explicit EquatableError(const E& error)
        : base_(erased(error)), equals_([error](const ErasedError& other) {
              const E* cast = other.as<E>();
              return cast != nullptr && *cast == error;
          }) {}

    const ErasedError& base() const { return base_; }
    const Equals& equals() const { return equals_; }

    // One-sided: whether `other` is an error of this error's type equal to it.
    bool isEqual(const ErasedError& other) const { return equals_(other); }
    template <ErrorType E>
    bool isEqual(const E& other) const {
        return equals_(erased(other));
    }

    const char* what() const noexcept override { return base_.description().c_str(); }

    // Both sides must accept each other; one side alone would make `a == b`
    // and `b == a` disagree when the types are related by inheritance.
    friend bool operator==(const EquatableError& lhs, const EquatableError& rhs) {
        return lhs.equals_(rhs.base_) && rhs.equals_(lhs.base_);
    }

private:
    ErasedError base_;
    Equals equals_;
};

}  // namespace vx
