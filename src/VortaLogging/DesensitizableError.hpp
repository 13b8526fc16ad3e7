#pragma once

#include <concepts>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Util/Extensions/ErasedError.hpp"
#include "Util/Extensions/ErrorBridging.hpp"
#include "VortaLogging/Sensitive.hpp"
#include "logging/Metadata.hpp"

namespace vx {

// An error's user-facing text with the user's names redacted (see redact).
template <ErrorType E>
std::string desensitizedLocalizedDescription(const E& error) {
    return redact(localizedDescription(error));
}

// An error's plain text with the user's names redacted.
template <ErrorType E>
std::string desensitizedDescription(const E& error) {
    return redact(errorDescription(error));
}

// An error that gives its descriptions with the user's names redacted.
class DesensitizableError : public std::exception {
public:
    virtual std::string desensitizedLocalizedDescription() const = 0;
    virtual std::string desensitizedDescription() const = 0;
};

// Any error as a DesensitizableError: the error itself is held (erased, so it can still be cast back
// or rethrown), and its two texts are those of the error, redacted when asked for.
class AnyDesensitizableError final : public DesensitizableError {
public:
    template <ErrorType E>
        requires(!std::same_as<std::remove_cvref_t<E>, AnyDesensitizableError>)
    explicit AnyDesensitizableError(const E& error)
        : inner(ErasedError::of(error)), localizedDescription_(vx::localizedDescription(error)) {}

    // Evaluates the deferred error and wraps what it gives.
    template <class Deferred>
        requires std::invocable<Deferred&> && ErrorType<std::remove_cvref_t<std::invoke_result_t<Deferred&>>>
    static AnyDesensitizableError evaluating(Deferred&& deferred) {
        return AnyDesensitizableError(deferred());
    }

    std::string desensitizedLocalizedDescription() const override { return redact(localizedDescription_); }
    std::string desensitizedDescription() const override { return redact(inner.description()); }
    const char* what() const noexcept override { return inner.description().c_str(); }

    ErasedError inner;

private:
    // Taken when wrapped, while the error's own type still says whether it offers one.
    std::string localizedDescription_;
};

// {"error": the error's desensitized plain text}, with the caller's entries merged over it (a caller's
// "error" wins).
logging::Metadata errorMetadata(const DesensitizableError& error, const std::optional<logging::Metadata>& metadata);
logging::Metadata errorMetadata(const DesensitizableError& error, const logging::Metadata& metadata);
logging::Metadata errorMetadata(const DesensitizableError& error);

// Any other error is wrapped as AnyDesensitizableError first.
template <ErrorType E>
    requires(!std::derived_from<E, DesensitizableError>)
logging::Metadata errorMetadata(const E& error, const logging::Metadata& metadata) {
    return errorMetadata(AnyDesensitizableError(error), metadata);
}
template <ErrorType E>
    requires(!std::derived_from<E, DesensitizableError>)
logging::Metadata errorMetadata(const E& error) {
    return errorMetadata(AnyDesensitizableError(error));
}

}  // namespace vx
