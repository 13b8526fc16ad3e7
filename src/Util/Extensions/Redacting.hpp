#pragma once

#include <concepts>
#include <ostream>
#include <string>
#include <utility>

#include "Util/Extensions/RedactedText.hpp"

namespace vx {

// Wraps a value so that every text form and every reflection shows
// "[REDACTED]"; code that holds the wrapper reads `wrappedValue` as usual.
template <class T>
struct Redacting {
    T wrappedValue;

    explicit Redacting(T value) : wrappedValue(std::move(value)) {}

    std::string description() const { return std::string(redactedText); }
    std::string debugDescription() const { return std::string(redactedText); }
    std::string customDumpDescription() const { return std::string(redactedText); }
    LeafReflection customReflection() const { return LeafReflection{std::string(redactedText)}; }

    friend bool operator==(const Redacting& lhs, const Redacting& rhs)
        requires std::equality_comparable<T>
    {
        return lhs.wrappedValue == rhs.wrappedValue;
    }

    friend std::ostream& operator<<(std::ostream& stream, const Redacting&) { return stream << redactedText; }
};

}  // namespace vx
