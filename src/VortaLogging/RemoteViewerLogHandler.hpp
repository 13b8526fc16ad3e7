#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "logging/LogHandler.hpp"
#include "remote_log_viewer/Client.hpp"

namespace vx {

using logging::LogLevel;
using logging::Metadata;
using logging::MetadataValue;

// Hands every record to the remote-log-viewer client: the record's category as tag, its level on
// the viewer's scale and its message. One instance is shared by every copy of the root handler
// that holds it (copy() gives itself), so its fields are guarded: records arrive on the logging
// queue and on callers' threads while the metadata or level may be set.
//
// Its level is kept and reported but not consulted.
class RemoteViewerLogHandler final : public logging::LogHandler,
                                     public std::enable_shared_from_this<RemoteViewerLogHandler> {
public:
    // The client's option word.
    struct Options {
        std::uint32_t rawValue = 0;

        constexpr Options() = default;
        constexpr explicit Options(std::uint32_t raw) : rawValue(raw) {}
        constexpr Options(std::initializer_list<Options> members) {
            for (Options member : members) rawValue |= member.rawValue;
        }

        static const Options consoleOutput, holdUntilConnected, discoverViewers, localDomainOnly,
            secureConnection, captureConsole, peerToPeer;

        constexpr bool contains(Options other) const { return (rawValue & other.rawValue) == other.rawValue; }
        constexpr bool isEmpty() const { return rawValue == 0; }
        constexpr Options unionWith(Options other) const { return Options(rawValue | other.rawValue); }
        constexpr Options intersection(Options other) const { return Options(rawValue & other.rawValue); }
        constexpr Options subtracting(Options other) const { return Options(rawValue & ~other.rawValue); }
        constexpr Options symmetricDifference(Options other) const { return Options(rawValue ^ other.rawValue); }
        constexpr void insert(Options other) { rawValue |= other.rawValue; }
        constexpr void remove(Options other) { rawValue &= ~other.rawValue; }
        friend constexpr bool operator==(Options, Options) = default;
        friend constexpr Options operator|(Options a, Options b) { return a.unionWith(b); }
        friend constexpr Options operator&(Options a, Options b) { return a.intersection(b); }
        friend constexpr Options operator-(Options a, Options b) { return a.subtracting(b); }
        friend constexpr Options operator^(Options a, Options b) { return a.symmetricDifference(b); }
    };

    // The fixed position every record carries to the viewer.
    static constexpr unsigned positionLine = 59;
    static constexpr std::string_view positionFunction = "log(level:message:metadata:file:function:line:)";
    static std::string_view positionFile();

    // Empty metadata, level info. Given options or a buffer limit are set on the client for the
    // whole process; absent ones leave the client's settings as they are.
    explicit RemoteViewerLogHandler(std::optional<Options> options = std::nullopt,
                                    std::optional<std::size_t> bufferLimit = std::nullopt,
                                    remote_log_viewer::Client& client = remote_log_viewer::Client::shared());

    // Drops the source and logs as the form without one.
    void log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
             std::string_view source, std::string_view file, std::string_view function,
             unsigned line) const override;
    void log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
             std::string_view file, std::string_view function, unsigned line) const override;

    LogLevel logLevel() const override { return logLevel_.load(std::memory_order_relaxed); }
    void setLogLevel(LogLevel level) override { logLevel_.store(level, std::memory_order_relaxed); }
    Metadata metadata() const override;
    void setMetadata(Metadata metadata) override;
    std::optional<MetadataValue> metadataEntry(std::string_view key) const override;
    void setMetadataEntry(const std::string& key, std::optional<MetadataValue> value) override;
    std::shared_ptr<logging::LogHandler> copy() const override;

    // The viewer's level for a record's level: 0 the most severe, critical 7.
    static int clientLevel(LogLevel level);

private:
    remote_log_viewer::Client& client_;
    mutable std::mutex mutex_;
    Metadata metadata_;  // under mutex_
    std::atomic<LogLevel> logLevel_{LogLevel::info};
};

inline constexpr RemoteViewerLogHandler::Options RemoteViewerLogHandler::Options::consoleOutput{1};
inline constexpr RemoteViewerLogHandler::Options RemoteViewerLogHandler::Options::holdUntilConnected{2};
inline constexpr RemoteViewerLogHandler::Options RemoteViewerLogHandler::Options::discoverViewers{4};
inline constexpr RemoteViewerLogHandler::Options RemoteViewerLogHandler::Options::localDomainOnly{8};
inline constexpr RemoteViewerLogHandler::Options RemoteViewerLogHandler::Options::secureConnection{16};
inline constexpr RemoteViewerLogHandler::Options RemoteViewerLogHandler::Options::captureConsole{32};
inline constexpr RemoteViewerLogHandler::Options RemoteViewerLogHandler::Options::peerToPeer{64};

}  // namespace vx
