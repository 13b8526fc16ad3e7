#pragma once

#include <concepts>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>

#include "Util/Extensions/ErrorBridging.hpp"
#include "VortaLogging/DesensitizableError.hpp"
#include "VortaLogging/VortaLogger.hpp"

namespace vx {

// An error, or a callable that gives one when the record passes its level test.
template <class D>
concept DeferredError =
    ErrorType<std::remove_cvref_t<D>> ||
    (std::invocable<std::decay_t<D>&> && ErrorType<std::remove_cvref_t<std::invoke_result_t<std::decay_t<D>&>>>);

namespace detail {

template <class T, class D>
T evaluateNow(D& deferred) {
    if constexpr (std::invocable<D&>) {
        return T(deferred());
    } else {
        return T(deferred);
    }
}

template <class D>
AnyDesensitizableError wrapNow(D& deferred) {
    if constexpr (ErrorType<std::remove_cvref_t<D>>) {
        return AnyDesensitizableError(deferred);
    } else {
        return AnyDesensitizableError::evaluating(deferred);
    }
}

// The parts of an error record, produced on the caller's thread during the call: message, then the
// caller's metadata, then the error (its redacted text becomes the "error" entry), then the source.
template <class Message, class Error, class Meta, class Source>
class ErrorRecord final : public DeferredRecord {
public:
    ErrorRecord(Message& message, Error& error, Meta& metadata, Source& source)
        : message_(message), error_(error), metadata_(metadata), source_(source) {}

    std::string message() override { return evaluateNow<std::string>(message_); }
    std::optional<Metadata> metadata() override {
        const std::optional<Metadata> callers = evaluateNow<std::optional<Metadata>>(metadata_);
        return errorMetadata(wrapNow(error_), callers);
    }
    std::optional<std::string> source() override { return evaluateNow<std::optional<std::string>>(source_); }

private:
    Message& message_;
    Error& error_;
    Meta& metadata_;
    Source& source_;
};

template <ExtendedLogger L, class Message, class Error, class Meta, class Source>
void logErrorNow(const L& logger, LogLevel level, Message& message, Error& error, Meta& metadata, Source& source,
                 SourceFile file, StaticText function, unsigned line) noexcept {
    if (!loggingQueueActsHere()) return;  // a forked child drops its records, as the queue does there
    // A copy, so that the handler cannot change under the record.
    const logging::Logger copy = loggerOf(logger);
    ErrorRecord<Message, Error, Meta, Source> record(message, error, metadata, source);
    deliverRecord(copy, level, record, file, function, line);
}

}  // namespace detail

// Logs an error record at once, on the calling thread, bypassing the logging queue (so it may
// overtake records queued earlier): when the logger's level lets error records through, the
// message, the metadata and the error are produced, and the record goes to the handler with the
// caller's metadata over {"error": the error's redacted description}. The message is not redacted.
// A part or handler that throws drops the record with one line on stderr, as on the logging queue.
// In a forked child of the process that made the logging queue, the record is dropped.
template <ExtendedLogger L, class Message, class Error, class Meta = NoMetadata, class Source = NoSource>
    requires DeferredMessage<Message> && DeferredError<Error> && DeferredMetadata<Meta> && DeferredSource<Source>
void logError(const L& logger, Message&& message, Error&& error, Meta&& metadata = {}, Source&& source = {},
              SourceFile file = SourceFile::caller(), StaticText function = StaticText::callerFunction(),
              unsigned line = std::source_location::current().line()) {
    detail::logErrorNow(logger, LogLevel::error, message, error, metadata, source, file, function, line);
}

// The same at level critical, which every level lets through.
template <ExtendedLogger L, class Message, class Error, class Meta = NoMetadata, class Source = NoSource>
    requires DeferredMessage<Message> && DeferredError<Error> && DeferredMetadata<Meta> && DeferredSource<Source>
void logCritical(const L& logger, Message&& message, Error&& error, Meta&& metadata = {}, Source&& source = {},
                 SourceFile file = SourceFile::caller(), StaticText function = StaticText::callerFunction(),
                 unsigned line = std::source_location::current().line()) {
    detail::logErrorNow(logger, LogLevel::critical, message, error, metadata, source, file, function, line);
}

}  // namespace vx
