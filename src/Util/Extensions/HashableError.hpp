#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "Util/Extensions/AnyError.hpp"
#include "Util/Extensions/ErasedError.hpp"
#include "Util/Extensions/ErrorBridging.hpp"
#include "Util/Extensions/Hasher.hpp"

namespace vx {

// An error that compares and hashes by its domain and code, so errors carrying
// different extra information still count as the same failure.
//
// `==` and hashing use domain and code only, so they agree and hashed
// containers stay sound. The AnyError wildcard is a separate question, asked
// through matches(): a wildcard equal to everything cannot be an equality.
template <ErrorType E>
class HashableError final : public CustomError {
public:
    explicit HashableError(E error)
        : error_(std::move(error)),
          domain_(vx::errorDomain(error_)),
          code_(vx::errorCode(error_)),
          description_(vx::errorDescription(error_)) {}

    const E& error() const { return error_; }

    std::string errorDomain() const override { return domain_; }
    std::int64_t errorCode() const override { return code_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // True when the wrapped error is AnyError.any.
    bool isWildcard() const {
        if constexpr (std::is_same_v<E, AnyError>) {
            return true;
        } else if constexpr (std::is_same_v<E, ErasedError>) {
            return error_.template is<AnyError>();
        } else {
            return false;
        }
    }

    // Equality, except that AnyError.any on either side matches anything.
    bool matches(const HashableError& other) const { return isWildcard() || other.isWildcard() || *this == other; }

    void hash(Hasher& hasher) const {
        hasher.combine(domain_);
        hasher.combine(code_);
    }

    friend bool operator==(const HashableError& lhs, const HashableError& rhs) {
        return lhs.domain_ == rhs.domain_ && lhs.code_ == rhs.code_;
    }

private:
    E error_;
    std::string domain_;
    std::int64_t code_;
    std::string description_;
};

// Every error made hashable, keeping its own type.
template <ErrorType E>
HashableError<E> hashable(const E& error) {
    return HashableError<E>(error);
}

}  // namespace vx

template <class E>
struct std::hash<vx::HashableError<E>> {
    std::size_t operator()(const vx::HashableError<E>& error) const { return vx::hashOf(error); }
};
