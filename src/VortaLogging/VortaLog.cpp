/*
 * A root handler that fans each record out to a list of handlers, plus the bootstrap that installs
 * it. Copying a VortaLog copies each child through its own copy(). Value handlers are therefore
 * duplicated, while the viewer handler stays one shared instance. The level is not held in the
 * object but read from and written to a persisted setting.
 */
#include "VortaLogging/VortaLog.hpp"

#include "VortaLogging/Dep+UserDefaults+VortaLogger.hpp"
#include "VortaLogging/RemoteViewerLogHandler.hpp"
#include "VortaLogging/SentryLogHandler.hpp"
#include "logging/LoggingSystem.hpp"

namespace vx {

namespace {

std::vector<std::shared_ptr<logging::LogHandler>> copies(const std::vector<std::shared_ptr<logging::LogHandler>>& handlers) {
    std::vector<std::shared_ptr<logging::LogHandler>> result;
    result.reserve(handlers.size());
    // A null entry stays null so that positions are kept; log skips it.
    for (const auto& handler : handlers) result.push_back(handler ? handler->copy() : nullptr);
    return result;
}

}  // namespace

VortaLog::VortaLog(const VortaLog& other)
    : MetadataKeepingHandler(other), logHandlers(copies(other.logHandlers)) {}

VortaLog& VortaLog::operator=(const VortaLog& other) {
    if (this != &other) {
        // The base's assignment is not called here, so the metadata is copied by hand.
        logHandlers = copies(other.logHandlers);
        metadata_ = other.metadata_;
    }
    return *this;
}

void VortaLog::log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
                   std::string_view source, std::string_view file, std::string_view function, unsigned line) const {
    for (const auto& handler : logHandlers) {
        // When built by makeRootLogHandler, the crash reporter gets each record before the viewer
        // does.
        if (handler) handler->log(level, message, metadata, source, file, function, line);
    }
}

// Every VortaLog reads the same persisted value, so setting the level on one sets it for all.
LogLevel VortaLog::logLevel() const { return persistedLogLevel().wrappedValue(); }

void VortaLog::setLogLevel(LogLevel level) { persistedLogLevel().setWrappedValue(level); }

std::shared_ptr<logging::LogHandler> makeRootLogHandler(bool remoteViewerEnabled, const std::string&) {
    auto crashReport = std::make_shared<SentryLogHandler>(Metadata{}, LogLevel::info);
    auto remoteViewer = std::make_shared<RemoteViewerLogHandler>();
    // With remoteViewerEnabled false, the shared client gets hold-until-connected and
    // secure-connection options and a buffer limit of 5000. With it true, the client keeps its
    // current settings.
    if (!remoteViewerEnabled) {
        // The client's one connection is the process's: set again, to the same, for every logger.
        using Options = RemoteViewerLogHandler::Options;
        auto& client = remote_log_viewer::Client::shared();
        client.setOptions(Options{Options::holdUntilConnected, Options::secureConnection}.rawValue);
        client.setBufferLimit(5000);
    }
    return std::make_shared<VortaLog>(std::vector<std::shared_ptr<logging::LogHandler>>{crashReport, remoteViewer});
}

bool bootstrapLogging(bool remoteViewerEnabled) {
    // The factory runs for each logger's label, and every call builds fresh handlers.
    return logging::LoggingSystem::bootstrap(
        [remoteViewerEnabled](const std::string& label) { return makeRootLogHandler(remoteViewerEnabled, label); });
}

}  // namespace vx
