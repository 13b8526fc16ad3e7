/*
 * Gives three test types what the user-defaults layer needs to store them, each through a
 * specialization of a vx traits template rather than members of the type. Mode goes through its
 * integer raw value and lists its cases, Level through a text raw value converted both ways by
 * hand, and Place through plist coding of its two fields under named keys.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VXDependencies/UserDefaultsSerializable.hpp"

namespace storedtypes {

// Stored through its raw value.
enum class Mode : std::int64_t { off = 0, on = 1 };

// Stored through its raw value, a text, as the logging library's level is.
enum class Level { debug, info, warning };

// Stored in its coded form, with a URL inside, as the stored settings are.
struct Place {
    std::string name;
    vx::URL directoryURL;
    friend bool operator==(const Place&, const Place&) = default;
};

}  // namespace storedtypes

template <>
struct vx::CaseIterableTraits<storedtypes::Mode> {
    // Lists both enumerators, in raw-value order: off (0), then on (1).
    static std::vector<storedtypes::Mode> allCases() { return {storedtypes::Mode::off, storedtypes::Mode::on}; }
};
template <>
struct vx::UserDefaultsSerializableTraits<storedtypes::Mode> : vx::StoredAsRawValue<storedtypes::Mode> {};

template <>
struct vx::RawValueTraits<storedtypes::Level> {
    using RawValue = std::string;
    // The return after the switch covers a value outside the three enumerators, such as one cast
    // from an integer, which then reads as "debug".
    static std::string rawValue(storedtypes::Level level) {
        switch (level) {
        case storedtypes::Level::debug: return "debug";
        case storedtypes::Level::info: return "info";
        case storedtypes::Level::warning: return "warning";
        }
        return "debug";
    }
    // Matches the text against each level's raw value in turn, so the match is exact and
    // case-sensitive: "info" gives info, while "Info" or an empty text gives no level.
    static std::optional<storedtypes::Level> fromRawValue(const std::string& raw) {
        for (const storedtypes::Level level : {storedtypes::Level::debug, storedtypes::Level::info, storedtypes::Level::warning}) {
            if (rawValue(level) == raw) {
                return level;
            }
        }
        return std::nullopt;
    }
};

template <>
struct vx::plist::Coding<storedtypes::Place> {
    // The keys written here must be the ones decode reads; renaming one on a single side makes
    // stored places undecodable.
    static void encode(const storedtypes::Place& place, Encoder& encoder) {
        auto container = encoder.container();
        container.encode(place.name, "name");
        container.encode(place.directoryURL, "directoryURL");
    }
    static storedtypes::Place decode(Decoder& decoder) {
        auto container = decoder.container();
        // A braced initializer evaluates in order, so "name" is decoded before "directoryURL".
        return storedtypes::Place{container.decode<std::string>("name"), container.decode<vx::URL>("directoryURL")};
    }
};
template <>
struct vx::UserDefaultsSerializableTraits<storedtypes::Place> : vx::StoredAsCodedValue<storedtypes::Place> {};
