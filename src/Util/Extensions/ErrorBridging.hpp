#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <typeinfo>

namespace vx {

// An error that names its own domain and code. Deriving from it keeps the two
// when the error travels as a std::exception_ptr and is erased later.
class CustomError : public std::exception {
public:
    virtual std::string errorDomain() const = 0;
    virtual std::int64_t errorCode() const = 0;
};

template <class E>
concept HasErrorIdentity = requires(const E& error) {
    { error.errorDomain() } -> std::convertible_to<std::string>;
    { error.errorCode() } -> std::convertible_to<std::int64_t>;
};

// Anything that can stand as an error: an exception type, or a value that
// names its domain and code.
template <class E>
concept ErrorType = std::derived_from<E, std::exception> || HasErrorIdentity<E>;

// "vx::AnyError" rather than the mangled form.
std::string demangledTypeName(const std::type_info& type);

// Domain: the error's own, a system error's category name, or its dynamic type name.
template <ErrorType E>
std::string errorDomain(const E& error) {
    if constexpr (HasErrorIdentity<E>) {
        return std::string(error.errorDomain());
    } else if constexpr (std::derived_from<E, std::system_error>) {
        return error.code().category().name();
    } else {
        return demangledTypeName(typeid(error));
    }
}

// Code: the error's own, a system error's value, otherwise 1.
template <ErrorType E>
std::int64_t errorCode(const E& error) {
    if constexpr (HasErrorIdentity<E>) {
        return static_cast<std::int64_t>(error.errorCode());
    } else if constexpr (std::derived_from<E, std::system_error>) {
        return error.code().value();
    } else {
        return 1;
    }
}

// The error's own text form.
template <ErrorType E>
std::string errorDescription(const E& error) {
    if constexpr (requires { { error.description() } -> std::convertible_to<std::string>; }) {
        return std::string(error.description());
    } else if constexpr (std::derived_from<E, std::exception>) {
        return error.what();
    } else {
        return errorDomain(error) + " error " + std::to_string(errorCode(error));
    }
}

// An error that may offer a user-facing text of its own, as a localised error does:
// `std::optional<std::string> errorDescription() const` (a plain text counts as present).
template <class E>
concept LocalizedErrorType = requires(const E& error) {
    { error.errorDescription() } -> std::convertible_to<std::optional<std::string>>;
};

// The text a user is shown: the error's own user-facing text when it offers one, else its what()
// (an error that is no exception: its plain text).
template <ErrorType E>
std::string localizedDescription(const E& error) {
    if constexpr (LocalizedErrorType<E>) {
        if (std::optional<std::string> text = error.errorDescription()) {
            return std::move(*text);
        }
    }
    if constexpr (std::derived_from<E, std::exception>) {
        return error.what();
    } else {
        return errorDescription(error);
    }
}

}  // namespace vx
