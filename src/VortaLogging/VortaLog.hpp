#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/LogHandler.hpp"

namespace vx {

using logging::LogLevel;
using logging::Metadata;
using logging::MetadataValue;

// The root handler of every logger of the application: no output of its own; each record goes,
// unchanged and in list order, to every listed handler, whatever their own levels. Its level is
// the process-wide persisted level (persistedLogLevel), not its own. Its metadata is its own
// alone: never added to records nor passed to the listed handlers. It has no metadata provider.
//
// A value handler holding no lock: records reach it on the logging queue and, from logError and
// logCritical, on callers' threads at the same time; copies get copies of the listed handlers
// (a shared handler stays shared).
class VortaLog final : public logging::MetadataKeepingHandler {
public:
    explicit VortaLog(std::vector<std::shared_ptr<logging::LogHandler>> logHandlers = {})
        : logHandlers(std::move(logHandlers)) {}
    VortaLog(const VortaLog& other);
    VortaLog& operator=(const VortaLog& other);

    // The form without source (the folder holding `file`) comes from LogHandler.
    using LogHandler::log;
    void log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
             std::string_view source, std::string_view file, std::string_view function,
             unsigned line) const override;

    // Read anew at every call; setting stores the level for every root handler and saves it.
    LogLevel logLevel() const override;
    void setLogLevel(LogLevel level) override;

    std::shared_ptr<logging::LogHandler> copy() const override { return std::make_shared<VortaLog>(*this); }

    std::vector<std::shared_ptr<logging::LogHandler>> logHandlers;
};

// The root handler of a new logger: the crash-report handler, then the remote-viewer handler (both
// with empty metadata, level info). With the viewer off, the viewer client is set, for the whole
// process, to hold messages until a viewer connects over a secure connection (word 18), keeping at
// most 5000; with it on, the client keeps its own settings. The label is not used.
std::shared_ptr<logging::LogHandler> makeRootLogHandler(bool remoteViewerEnabled, const std::string& label);

// Registers makeRootLogHandler, bound to the flag, as the process's handler factory: call it once,
// at start-up, before the first logger is made (one made earlier keeps the front end's default
// handler). False when a factory was registered already; that one stays.
bool bootstrapLogging(bool remoteViewerEnabled);

}  // namespace vx
