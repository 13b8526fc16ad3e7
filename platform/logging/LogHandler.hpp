#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logging/LogLevel.hpp"
#include "logging/Metadata.hpp"

namespace vx::logging {

// Where a logger's records go, and the settings that decide which ones: a level and
// metadata of the handler's own.
//
// A handler with value semantics returns a new handler with the same settings from copy(),
// so that changing a logger's copy leaves the original alone; one with reference semantics
// (a single connection shared by every logger) returns itself.
class LogHandler {
public:
    virtual ~LogHandler() = default;

    // Writes one record. The logger has already tested the level; a handler decides for
    // itself what to do with its own metadata and metadata provider.
    virtual void log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
                     std::string_view source, std::string_view file, std::string_view function,
                     unsigned line) const = 0;

    // The same without a source: the source becomes the name of the folder holding `file`.
    virtual void log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
                     std::string_view file, std::string_view function, unsigned line) const;

    virtual LogLevel logLevel() const = 0;
    virtual void setLogLevel(LogLevel level) = 0;

    virtual Metadata metadata() const = 0;
    virtual void setMetadata(Metadata metadata) = 0;

    // An estimate of what the handler's own metadata holds (see footprint()), and whether a convertible
    // value sits in it, which holds what no estimate sees.
    virtual std::size_t metadataFootprint() const noexcept;
    virtual bool metadataHoldsConvertible() const noexcept;

    virtual std::optional<MetadataValue> metadataEntry(std::string_view key) const = 0;
    // Nothing removes the entry.
    virtual void setMetadataEntry(const std::string& key, std::optional<MetadataValue> value) = 0;

    // None unless the handler keeps one; a handler without one ignores the setter.
    virtual std::optional<MetadataProvider> metadataProvider() const { return std::nullopt; }
    virtual void setMetadataProvider(std::optional<MetadataProvider>) {}

    virtual std::shared_ptr<LogHandler> copy() const = 0;

protected:
    LogHandler() = default;
    LogHandler(const LogHandler&) = default;
    LogHandler& operator=(const LogHandler&) = default;
};

// A value handler's own metadata, kept as a plain dictionary: a value handler is only changed
// through a logger copy that no one else shares.
class MetadataKeepingHandler : public LogHandler {
public:
    Metadata metadata() const override { return metadata_; }
    void setMetadata(Metadata metadata) override { metadata_ = std::move(metadata); }
    std::size_t metadataFootprint() const noexcept override { return footprint(metadata_); }
    bool metadataHoldsConvertible() const noexcept override { return holdsConvertible(metadata_); }
    std::optional<MetadataValue> metadataEntry(std::string_view key) const override { return entry(metadata_, key); }
    void setMetadataEntry(const std::string& key, std::optional<MetadataValue> value) override {
        setEntry(metadata_, key, std::move(value));
    }

protected:
    explicit MetadataKeepingHandler(Metadata metadata = {}) : metadata_(std::move(metadata)) {}

    Metadata metadata_;
};

// The name of the folder that holds `file`: the text between its last two "/", or "n/a"
// when it has fewer than two.
std::string_view folderOf(std::string_view file) noexcept;

}  // namespace vx::logging
