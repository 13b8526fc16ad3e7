#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Util/Extensions/ErrorBridging.hpp"
#include "Util/Extensions/Hasher.hpp"

namespace vx {

// The one general error value a provider returns when it has nothing more
// specific to say. HashableError::matches treats it as a wildcard.
class AnyError final : public CustomError {
public:
    static AnyError any() { return AnyError(); }

    std::string errorDomain() const override { return "vx.AnyError"; }
    std::int64_t errorCode() const override { return 0; }
    const char* what() const noexcept override { return "AnyError.any"; }

    void hash(Hasher& hasher) const { hasher.combine(std::size_t{0}); }

    friend bool operator==(const AnyError&, const AnyError&) { return true; }

private:
    AnyError() = default;
};

}  // namespace vx

template <>
struct std::hash<vx::AnyError> {
    std::size_t operator()(const vx::AnyError& error) const { return vx::hashOf(error); }
};
