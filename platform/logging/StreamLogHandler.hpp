#pragma once

#include <memory>
#include <optional>
#include <string>

#include "logging/LogHandler.hpp"

namespace vx::logging {

// Writes each record as one line to a file descriptor, in a single write so that lines
// of concurrent writers do not mix:
//   <local time> <level> <label> : <key>=<value> ... [<source>] <message>
// The metadata is the handler's, then its provider's, then the record's; a later entry
// wins over an earlier one with the same key. Label, keys, values, source and message are
// shown as displayText shows them, so that no record forges a line or acts on a terminal.
// A value handler: copy() gives a new one.
class StreamLogHandler final : public LogHandler {
public:
    // Level info, no metadata.
    StreamLogHandler(std::string label, int fd);
    static std::shared_ptr<StreamLogHandler> standardError(std::string label);

    using LogHandler::log;
    void log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
             std::string_view source, std::string_view file, std::string_view function,
             unsigned line) const override;

    LogLevel logLevel() const override { return level_; }
    void setLogLevel(LogLevel level) override { level_ = level; }
    Metadata metadata() const override { return metadata_; }
    std::size_t metadataFootprint() const noexcept override { return footprint(metadata_); }
    bool metadataHoldsConvertible() const noexcept override { return holdsConvertible(metadata_); }
    void setMetadata(Metadata metadata) override { metadata_ = std::move(metadata); }
    std::optional<MetadataValue> metadataEntry(std::string_view key) const override { return entry(metadata_, key); }
    void setMetadataEntry(const std::string& key, std::optional<MetadataValue> value) override {
        setEntry(metadata_, key, std::move(value));
    }
    std::optional<MetadataProvider> metadataProvider() const override { return provider_; }
    void setMetadataProvider(std::optional<MetadataProvider> provider) override { provider_ = std::move(provider); }
    std::shared_ptr<LogHandler> copy() const override;

private:
    std::string label_;
    int fd_;
    LogLevel level_ = LogLevel::info;
    Metadata metadata_;
    std::optional<MetadataProvider> provider_;
};

}  // namespace vx::logging
