/*
 * Formats each log record as one text line for a file descriptor: log merges the three metadata
 * sources, escapes every part except the time and level through displayText, and hands the
 * finished line to writeAll.
 */
#include "logging/StreamLogHandler.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "logging/DisplayText.hpp"

namespace vx::logging {

StreamLogHandler::StreamLogHandler(std::string label, int fd) : label_(std::move(label)), fd_(fd) {}

std::shared_ptr<StreamLogHandler> StreamLogHandler::standardError(std::string label) {
    return std::make_shared<StreamLogHandler>(std::move(label), STDERR_FILENO);
}

namespace {

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buffer[32];
    // Local time with its numeric UTC offset; strftime returns 0 when the result does not fit the
    // 32 bytes, which gives an empty timestamp.
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S%z", &local);
    return std::string(buffer, length);
}

void writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    // write may take only part of the text, so the loop resumes after the bytes already written
    // and retries a call interrupted by a signal; any other error drops the rest of the line.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere else to report it
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void StreamLogHandler::log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
                           std::string_view source, std::string_view, std::string_view, unsigned) const {
    // Starts from a copy so the handler's stored metadata stays untouched; insert_or_assign below
    // lets provider entries, then record entries, replace those with the same key.
    Metadata merged = metadata_;
    if (provider_) {
        for (auto& [key, value] : provider_->get()) merged.insert_or_assign(key, std::move(value));
    }
    if (metadata) {
        for (const auto& [key, value] : *metadata) merged.insert_or_assign(key, value);
    }
    // Everything but the time and the level may come from outside: escaped, so that a record stays one line.
    std::string line = timestamp();
    line += ' ';
    line += name(level);
    line += ' ';
    line += displayText(label_);
    line += " :";
    for (const auto& [key, value] : merged) {
        line += ' ';
        line += displayText(key);
        line += '=';
        line += displayText(value.description());
    }
    line += " [";
    line += displayText(source);
    line += "] ";
    line += displayText(message);
    line += '\n';
    writeAll(fd_, line);
}

std::shared_ptr<LogHandler> StreamLogHandler::copy() const { return std::make_shared<StreamLogHandler>(*this); }

}  // namespace vx::logging
