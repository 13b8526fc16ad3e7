#pragma once

#include <optional>
#include <string>

#include "Util/Combine/ReadOnlySubject.hpp"
#include "Util/Extensions/RawRepresentable.hpp"
#include "VXDependencies/UserDefaultsSerializable.hpp"
#include "logging/LogLevel.hpp"
#include "shared_state/SharedCell.hpp"

namespace vx {

// A level's raw value is its name ("trace" … "critical"); any other text names no level.
template <>
struct RawValueTraits<logging::LogLevel> {
    using RawValue = std::string;
    static RawValue rawValue(const logging::LogLevel& level) { return std::string(logging::name(level)); }
    static std::optional<logging::LogLevel> fromRawValue(const RawValue& raw);
};

// Stored in user defaults as its name; a stored text that names no level reads as debug.
template <>
struct UserDefaultsSerializableTraits<logging::LogLevel> {
    using StoredValue = std::string;
    static StoredValue storedValue(const logging::LogLevel& level) { return rawValue(level); }
    static std::optional<logging::LogLevel> fromStoredValue(const StoredValue& stored);
};

// The process-wide level of every root handler: the shared value of "logLevel" in the app-group
// suite (the store in force at its first use), debug until a level is stored or when the stored
// text names none. Made once, at first use, and never destroyed; every read is the value in
// memory, never the file. Setting it saves at once and applies to every root handler.
shared_state::SharedCell<logging::LogLevel>& persistedLogLevel();

// The persisted level now, then each change, whoever makes it. Made once, at first use.
const ReadOnlySubject<logging::LogLevel>& logLevelPublisher();

}  // namespace vx
