#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

#include "Util/Extensions/ErrorBridging.hpp"

namespace vx {

// Any error as one value: the thrown object itself (so it can be cast back or
// rethrown) with the domain, code and text it had when it was erased.
class ErasedError {
public:
    // Erases a typed error; an error that already is an ErasedError is reused as it is.
    template <ErrorType E>
    static ErasedError of(const E& error) {
        if constexpr (std::is_same_v<E, ErasedError>) {
            return error;
        } else {
            return ErasedError(std::make_exception_ptr(error), vx::errorDomain(error), vx::errorCode(error),
                               vx::errorDescription(error));
        }
    }

    // Erases a caught exception of unknown type. Domain and code come from a
    // CustomError or std::system_error; other exceptions get their type name
    // and code 1. A thrown ErasedError is unwrapped rather than nested.
    static ErasedError fromException(std::exception_ptr exception);

    // The exception being handled; only inside a catch block.
    static ErasedError current() { return fromException(std::current_exception()); }

    const std::string& errorDomain() const { return domain_; }
    std::int64_t errorCode() const { return code_; }
    const std::string& description() const { return description_; }
    const std::exception_ptr& exception() const { return exception_; }

    // The error as an E (or a type derived from it), or null. The pointer
    // lives as long as this value or any copy of it.
    template <class E>
    const E* as() const {
        try {
            std::rethrow_exception(exception_);
        } catch (const E& error) {
            return &error;
        } catch (...) {
            return nullptr;
        }
    }

    template <class E>
    bool is() const {
        return as<E>() != nullptr;
    }

    [[noreturn]] void rethrow() const { std::rethrow_exception(exception_); }

private:
    ErasedError(std::exception_ptr exception, std::string domain, std::int64_t code, std::string description)
        : exception_(std::move(exception)),
          domain_(std::move(domain)),
          code_(code),
          description_(std::move(description)) {}

    std::exception_ptr exception_;
    std::string domain_;
    std::int64_t code_;
    std::string description_;
};

// Every error as a general error value.
template <ErrorType E>
ErasedError erased(const E& error) {
    return ErasedError::of(error);
}

}  // namespace vx
