/*
 * Maps log levels to and from their names, and keeps the persisted level in one shared cell with a
 * publisher over it.
 */
#include "VortaLogging/Dep+UserDefaults+VortaLogger.hpp"

#include "VXDependencies/UserDefaultsStorageKey.hpp"
#include "shared_state/Shared.hpp"

namespace vx {

using logging::LogLevel;

std::optional<LogLevel> RawValueTraits<LogLevel>::fromRawValue(const RawValue& raw) {
    // Tries each of the seven levels in turn; a text that matches none, including an empty one,
    // gives no level.
    for (const LogLevel level : {LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::notice,
                                 LogLevel::warning, LogLevel::error, LogLevel::critical}) {
        if (logging::name(level) == raw) return level;
    }
    return std::nullopt;
}

std::optional<LogLevel> UserDefaultsSerializableTraits<LogLevel>::fromStoredValue(const StoredValue& stored) {
    // An unreadable stored text falls back to debug, the same value as the cell's default.
    return vx::fromRawValue<LogLevel>(stored).value_or(LogLevel::debug);
}

shared_state::SharedCell<LogLevel>& persistedLogLevel() {
    // Never destroyed: loggers may test levels while the process exits.
    static auto* const level = new shared_state::SharedCell<LogLevel>(shared_state::Shared<LogLevel>(
        LogLevel::debug, UserDefaultsStorageKey<LogLevel>::userDefaultsKey("logLevel")));
    return *level;
}

const ReadOnlySubject<LogLevel>& logLevelPublisher() {
    static const auto* const publisher = [] {
        shared_state::SharedCell<LogLevel>& level = persistedLogLevel();
        // Seeds the subject with the level at its first use, then follows the cell's publisher.
        return new ReadOnlySubject<LogLevel>(level.wrappedValue(), level.publisher());
    }();
    return *publisher;
}

}  // namespace vx
