#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <string>

#include <unicode/timezone.h>

#include "Tavrel/PrettyFormatter.hpp"
#include "reflection/AnyValue.hpp"

namespace vx {

using AnyValue = reflection::AnyValue;
using DisplayStyle = reflection::DisplayStyle;
// The reflection record of one value: its type name, display style and children.
using Mirror = reflection::Reflection;

// The one way the describer reflects values; the redaction hook.
class MirrorProvider {
public:
    virtual ~MirrorProvider() = default;
    virtual Mirror reflect(const AnyValue& value) const = 0;
};

// The value's standard reflection, unchanged.
class DefaultMirrorProvider final : public MirrorProvider {
public:
    Mirror reflect(const AnyValue& value) const override { return value.reflect(); }
};

// Raised inside describing and replaced there by its description.
class PrettyDescriberError : public std::exception {
public:
    enum class Kind { notSupported, failedExtractKeyValue, unknownError };

    static PrettyDescriberError notSupported(AnyValue target) { return {Kind::notSupported, std::move(target)}; }
    static PrettyDescriberError failedExtractKeyValue(AnyValue dictionary) {
        return {Kind::failedExtractKeyValue, std::move(dictionary)};
    }
    static PrettyDescriberError unknownError(AnyValue target) { return {Kind::unknownError, std::move(target)}; }

    Kind kind() const { return kind_; }
    const AnyValue& value() const { return value_; }

    std::string description() const;
    // A heading, then a structural dump of the value.
    std::string errorDescription() const;
    std::string localizedDescription() const { return errorDescription(); }
    const char* what() const noexcept override;

private:
    PrettyDescriberError(Kind kind, AnyValue value) : kind_(kind), value_(std::move(value)) {}
    Kind kind_;
    AnyValue value_;
};

// Writes the report of an error met while describing to standard output, in one write.
void reportDescribingError(const PrettyDescriberError& error);

// Turns any value into readable text through a mirror provider and a formatter.
class PrettyDescriber {
public:
    // Stands for a hidden value; prints as "[REDACTED]".
    struct RedactedValue {
        Mirror customReflection() const { return Mirror{"RedactedValue", DisplayStyle::structure, {}}; }
    };

    PrettyDescriber(std::shared_ptr<const PrettyFormatterProtocol> formatter,
                    std::shared_ptr<const icu::TimeZone> timeZone,
                    std::shared_ptr<const MirrorProvider> mirrorProvider);

    // Plain text when `debug` is false. Never fails: an error inside is reported and its
    // description stands in place of the part concerned.
    std::string describeValue(const AnyValue& value, bool debug) const;

    std::shared_ptr<const PrettyFormatterProtocol> formatter;
    std::shared_ptr<const icu::TimeZone> timeZone;
    std::shared_ptr<const MirrorProvider> mirrorProvider;

private:
    struct Walk;
    std::string describe(const AnyValue& value, Walk& walk) const;
    std::string describeReflected(const AnyValue& value, const Mirror& mirror, Walk& walk) const;
    std::string describeEnum(const AnyValue& value, const Mirror& mirror, Walk& walk) const;
    std::string describeDictionary(const AnyValue& value, const Mirror& mirror, Walk& walk) const;
    std::optional<std::string> leaf(const AnyValue& value, bool debug) const;
};

PrettyDescriber makeDescriber(const PrettyFormatter& formatter, std::shared_ptr<const icu::TimeZone> timeZone,
                              std::shared_ptr<const MirrorProvider> mirrorProvider);

}  // namespace vx
