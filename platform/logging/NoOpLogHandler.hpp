/*
 * A LogHandler that keeps no state: every setter is ignored and every getter returns a fixed
 * answer, so records logged through it go nowhere.
 */
#pragma once

#include <memory>

#include "logging/LogHandler.hpp"

namespace vx::logging {

// Discards every record. Its level is critical and its metadata empty, whatever is set.
class NoOpLogHandler final : public LogHandler {
public:
    using LogHandler::log;
    void log(LogLevel, const std::string&, const std::optional<Metadata>&, std::string_view, std::string_view,
             std::string_view, unsigned) const override {}

    // Critical is reported whatever setLogLevel was given, since the setter stores nothing.
    LogLevel logLevel() const override { return LogLevel::critical; }
    void setLogLevel(LogLevel) override {}
    Metadata metadata() const override { return {}; }
    void setMetadata(Metadata) override {}
    std::optional<MetadataValue> metadataEntry(std::string_view) const override { return std::nullopt; }
    void setMetadataEntry(const std::string&, std::optional<MetadataValue>) override {}
    // A fresh instance is enough, as there is no state to carry over.
    std::shared_ptr<LogHandler> copy() const override { return std::make_shared<NoOpLogHandler>(); }
};

}  // namespace vx::logging
