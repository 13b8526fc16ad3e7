/*
 * Forwards records to the viewer client with one fixed position, maps log levels onto the viewer's
 * scale and keeps the handler's metadata under a mutex. Both log overloads end in the six-argument
 * form. That form reads the category under the lock and calls the client after the lock is gone,
 * so the client call never runs while the metadata is held.
 */
#include "VortaLogging/RemoteViewerLogHandler.hpp"

#include "VortaLogging/CategoryMetadata.hpp"

namespace vx {

std::string_view RemoteViewerLogHandler::positionFile() { return __FILE__; }

RemoteViewerLogHandler::RemoteViewerLogHandler(std::optional<Options> options, std::optional<std::size_t> bufferLimit,
                                               remote_log_viewer::Client& client)
    : client_(client) {
    // Only settings that were given reach the client; absent ones leave what an earlier handler
    // set.
    if (options) client_.setOptions(options->rawValue);
    if (bufferLimit) client_.setBufferLimit(*bufferLimit);
}

int RemoteViewerLogHandler::clientLevel(LogLevel level) {
    switch (level) {
        case LogLevel::trace: return 5;
        case LogLevel::debug: return 4;
        case LogLevel::info: return 3;
        case LogLevel::notice: return 2;
        case LogLevel::warning: return 1;
        case LogLevel::error: return 0;
        // Not 6 and not below error: the viewer shows 7 as "critical".
        case LogLevel::critical: return 7;
    }
    // Reached only for a value outside the enumerators, which is then shown as critical.
    return 7;
}

void RemoteViewerLogHandler::log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
                                 std::string_view, std::string_view file, std::string_view function,
                                 unsigned line) const {
    log(level, message, metadata, file, function, line);
}

void RemoteViewerLogHandler::log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
                                 std::string_view, std::string_view, unsigned) const {
    std::string tag;
    {
        std::lock_guard lock(mutex_);
        // categoryOf reads the handler's metadata as well as the record's, so that read happens
        // under the lock. The tag is copied out so the lock ends before the client is called.
        tag = categoryOf(metadata, metadata_);
    }
    // The record's own position is not passed on: every record shows the same fixed one, as viewers
    // have always seen it.
    client_.log(tag, clientLevel(level), message, positionFile(), positionLine, positionFunction);
}

Metadata RemoteViewerLogHandler::metadata() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, never a reference into the guarded map.
    return metadata_;
}

void RemoteViewerLogHandler::setMetadata(Metadata metadata) {
    std::lock_guard lock(mutex_);
    metadata_ = std::move(metadata);
}

std::optional<MetadataValue> RemoteViewerLogHandler::metadataEntry(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return logging::entry(metadata_, key);
}

void RemoteViewerLogHandler::setMetadataEntry(const std::string& key, std::optional<MetadataValue> value) {
    std::lock_guard lock(mutex_);
    logging::setEntry(metadata_, key, std::move(value));
}

std::shared_ptr<logging::LogHandler> RemoteViewerLogHandler::copy() const {
    // Gives this same instance rather than a new one, so every copy shares the metadata and level.
    // shared_from_this requires that the handler is already owned by a shared_ptr.
    return std::const_pointer_cast<RemoteViewerLogHandler>(shared_from_this());
}

}  // namespace vx
