#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dependencies/IssueReporting.hpp"

namespace vx::deps {

// Thrown by an unimplemented endpoint that has no placeholder result.
class UnimplementedError : public std::exception {
public:
    explicit UnimplementedError(std::string endpoint);

    const std::string& endpoint() const noexcept { return endpoint_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string endpoint_;
    std::string message_;
};

// "Unimplemented: '<endpoint>'"
std::string unimplementedMessage(std::string_view endpoint);

// Reports that `endpoint` was called, at the place the endpoint is defined.
void reportUnimplemented(std::string_view endpoint, std::source_location where = std::source_location::current());

// The placeholder of an unimplemented endpoint that returns nothing and does not throw.
struct NoResult {};
inline constexpr NoResult noResult{};

namespace detail {
template <class Signature>
struct Unimplemented;

template <class R, class... Args>
struct Unimplemented<R(Args...)> {
    static std::function<R(Args...)> throwing(std::string endpoint, std::source_location where) {
        return [endpoint = std::move(endpoint), where](Args...) -> R {
            reportUnimplemented(endpoint, where);
            throw UnimplementedError(endpoint);
        };
    }

    template <class Placeholder>
    static std::function<R(Args...)> returning(std::string endpoint, Placeholder placeholder,
                                               std::source_location where) {
        if constexpr (std::is_void_v<R>) {
            static_assert(std::same_as<Placeholder, NoResult>, "an endpoint returning void takes deps::noResult");
            return [endpoint = std::move(endpoint), where](Args...) { reportUnimplemented(endpoint, where); };
        } else if constexpr (requires { R::ready(std::move(placeholder)); }) {
            // An asynchronous function: each call gives a fresh result that is ready at once.
            return [endpoint = std::move(endpoint), where, placeholder = std::move(placeholder)](Args...) -> R {
                reportUnimplemented(endpoint, where);
                return R::ready(placeholder);
            };
        } else {
            return [endpoint = std::move(endpoint), where, result = R(std::move(placeholder))](Args...) -> R {
                reportUnimplemented(endpoint, where);
                return result;
            };
        }
    }
};
}  // namespace detail

// An endpoint for a client's test value that is not meant to be called: when called it
// reports "Unimplemented: '<endpoint>'" through the issue reporter, located where
// unimplemented() was written, and then throws UnimplementedError.
//
//   std::function<Attributes(const Path&)> attributesOfItem =
//       deps::unimplemented<Attributes(const Path&)>("attributesOfItem");
template <class Signature>
std::function<Signature> unimplemented(std::string endpoint,
                                       std::source_location where = std::source_location::current()) {
    return detail::Unimplemented<Signature>::throwing(std::move(endpoint), where);
}

// The same, but after reporting it returns `placeholder` instead of throwing
// (deps::noResult for an endpoint that returns nothing). An endpoint whose result type R
// has R::ready(placeholder), an asynchronous function's task, returns that.
//
//   deps::unimplemented<int(Panel&, Window&)>("open", 0)
//   deps::unimplemented<void()>("presentWindow", deps::noResult)
template <class Signature, class Placeholder>
    requires(!std::same_as<std::decay_t<Placeholder>, std::source_location>)
std::function<Signature> unimplemented(std::string endpoint, Placeholder placeholder,
                                       std::source_location where = std::source_location::current()) {
    return detail::Unimplemented<Signature>::returning(std::move(endpoint), std::move(placeholder), where);
}

}  // namespace vx::deps
