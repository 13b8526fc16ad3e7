#pragma once

#include <memory>
#include <optional>
#include <string>

#include "logging/LogHandler.hpp"

namespace vx {

using logging::LogLevel;
using logging::Metadata;
using logging::MetadataValue;

// Feeds the crash reporter: records of level info and above become breadcrumbs, and error and
// critical records are also captured as events of their own. trace and debug records never
// leave the process through it. It never starts the reporter; until the application does,
// the reporter ignores it.
//
// A value handler. Its level is kept and reported but not consulted: the filtering is fixed.
class SentryLogHandler final : public logging::MetadataKeepingHandler {
public:
    explicit SentryLogHandler(Metadata metadata = {}, LogLevel logLevel = LogLevel::info)
        : MetadataKeepingHandler(std::move(metadata)), logLevel_(logLevel) {}

    void log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
             std::string_view source, std::string_view file, std::string_view function,
             unsigned line) const override;
    void log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
             std::string_view file, std::string_view function, unsigned line) const override;

    LogLevel logLevel() const override { return logLevel_; }
    void setLogLevel(LogLevel level) override { logLevel_ = level; }
    std::shared_ptr<logging::LogHandler> copy() const override { return std::make_shared<SentryLogHandler>(*this); }

    // The steps of a record, in the order the handler takes them.
    static void reportRecord(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
                             const Metadata& handlerMetadata);
    static void recordBreadcrumb(int sdkLevel, const std::string& message, const std::optional<Metadata>& metadata,
                                 const Metadata& handlerMetadata);
    // The event's extra data: the metadata values themselves, nothing turned into text.
    static Metadata eventExtra(const Metadata& metadata) { return metadata; }

private:
    LogLevel logLevel_;
};

}  // namespace vx
