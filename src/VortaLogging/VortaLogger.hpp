#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "VortaLogging/CallSite.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "logging/Logger.hpp"
#include "process_end/OwningProcess.hpp"

namespace vx {

using logging::LogLevel;
using logging::Metadata;
using logging::MetadataValue;

// The one serial queue on which every record of the process is tested and delivered:
// "com.morvane.vorta.logging", utility. Made at first use and never destroyed; at a normal
// exit the process waits for the records queued so far, at most one second. A process that
// ends by a signal or _exit() loses what still waits (process_end/LastActions.hpp).
// The queue is the process's that made it: in a forked child, whose copy of it has no worker
// (and perhaps a lock held for ever), records are dropped at the call and the exit waits for nothing.
const dispatch::DispatchQueue& loggingQueue();

// The logger whose handler discards everything: label "noop", made once.
const logging::Logger& noopLogger();

// A record's message, metadata and source are deferred: each is a callable producing the
// value (run on the logging queue, once, and only when the record passes the level
// test), or a value already at hand.
template <class D, class T>
concept DeferredValue =
    (std::invocable<std::decay_t<D>&> && std::convertible_to<std::invoke_result_t<std::decay_t<D>&>, T>) ||
    std::convertible_to<D, T>;

template <class D>
concept DeferredMessage = DeferredValue<D, std::string>;
template <class D>
concept DeferredMetadata = DeferredValue<D, std::optional<Metadata>>;
template <class D>
concept DeferredSource = DeferredValue<D, std::optional<std::string>>;

// The metadata and source of a call that gives none.
struct NoMetadata {
    std::optional<Metadata> operator()() const noexcept { return std::nullopt; }
};
struct NoSource {
    std::optional<std::string> operator()() const noexcept { return std::nullopt; }
};

// A queued record's deferred parts, produced on the logging queue.
class DeferredRecord {
public:
    virtual std::string message() = 0;
    virtual std::optional<Metadata> metadata() = 0;
    virtual std::optional<std::string> source() = 0;

protected:
    ~DeferredRecord() = default;
};

// What a waiting record counts against the logging queue's bound (see detail::submit).
struct QueueCharge {
    std::size_t bytes = 0;
    bool deferred = false;  // one of the records that hold what the estimate cannot see
};

// The work of one queued record on the logging queue: tests the level of the logger's
// handler, produces message, metadata and source in that order, and hands the record to
// the handler. A record whose parts or handler throw is dropped with one line on stderr.
// An absent source becomes the text of the file before its first "/" ("n/a" without one).
// Then the record's `charge` leaves the queue's bound, and records dropped meanwhile are told.
void deliverLog(const logging::Logger& logger, LogLevel level, DeferredRecord& record, SourceFile file,
                StaticText function, unsigned line, QueueCharge charge) noexcept;

namespace detail {

// deliverLog's work on whichever thread calls it: the level test, the parts, the handler, and
// for a part or handler that throws the line on stderr.
void deliverRecord(const logging::Logger& logger, LogLevel level, DeferredRecord& record, SourceFile file,
                   StaticText function, unsigned line) noexcept;

// The queued records are bounded by an estimate of their memory: a handler that stalls (stderr on a
// pipe nobody reads) must not let the queue take the process's memory. Past the bound the newest
// records are dropped and counted; the count is told in a record of its own once the queue moves on
// (queued as the next waiting record is delivered, or before the next record that fits), and at the
// exit's wait.
//
// Everything a record holds is counted: its message and source, its metadata with every key, value and
// nested entry, and its logger's label and handler settings while no other logger value shares them
// (a logger changed or made for each record). Two things hold what nothing can see: a deferred part's
// callable (whatever it captured) and a convertible metadata value, in the record or in the settings of
// a logger it alone holds (whatever it holds until it is described). While fewer than maxDeferredRecords records with either wait, each is counted by its
// own size, so they hide at most that many. Beyond that the queue is behind, and a record's parts are
// produced at the call instead, on the caller's thread, with its convertible values described, and
// counted as what they are; a record below its handler's level at that moment is then dropped at the
// call, unevaluated.
inline constexpr std::size_t maxQueuedRecordBytes = std::size_t{32} << 20;
inline constexpr std::size_t maxDeferredRecords = 256;
inline std::atomic<std::size_t> queuedRecordBytes{0};
inline std::atomic<std::size_t> deferredRecords{0};
inline std::atomic<std::uint64_t> droppedRecords{0};

// Queues the record that tells how many records were dropped, and resets the count: through the
// logger that dropped the first of them (`fallback` when that is unknown).
void queueDroppedRecordsReport(const logging::Logger& fallback) noexcept;
// Notes a record dropped at the bound, and the logger that dropped it for the report at exit.
void countDroppedRecord(const logging::Logger& logger) noexcept;
// The line on stderr for a record whose part or handler threw.
void reportThrowingRecord(std::string_view file, unsigned line) noexcept;

template <class T>
inline constexpr bool capturing = std::invocable<T&> && !std::is_empty_v<T>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// What a kept value holds beyond its own size; a callable's captures are beyond sight.
template <class T>
std::size_t heapBytesOf(const T& value) noexcept {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Metadata>) {
        return logging::footprint(value);
    } else if constexpr (IsOptional<T>::value) {
        return value ? heapBytesOf(*value) : 0;
    } else {
        return 0;
    }
}

// What a record keeps of a deferred value until delivery: the callable, or the value
// converted at the call (a value at hand may refer to the caller's storage).
template <class T, class D>
auto keepDeferred(D&& deferred) {
    if constexpr (std::invocable<std::decay_t<D>&>) {
        return std::decay_t<D>(std::forward<D>(deferred));
    } else {
        return T(std::forward<D>(deferred));
    }
}

template <class T, class Kept>
T produce(Kept& kept) {
    if constexpr (std::invocable<Kept&>) {
        return T(kept());
    } else {
        return std::move(kept);
    }
}

template <class Message, class Meta, class Source>
class QueuedRecord final : public DeferredRecord {
public:
    QueuedRecord(const logging::Logger& logger, LogLevel level, Message message, Meta metadata, Source source,
                 SourceFile file, StaticText function, unsigned line)
        : loggerBytes_(logger.unsharedFootprint()),  // before the copy below shares it
          logger_(logger),
          level_(level),
          message_(std::move(message)),
          metadata_(std::move(metadata)),
          source_(std::move(source)),
          file_(file),
          function_(function),
          line_(line),
          hidesMemory_(capturing<Message> || capturing<Meta> || capturing<Source> || holdsConvertible(metadata_) ||
                       (loggerBytes_ != 0 && logger.handler().metadataHoldsConvertible())) {}

    QueuedRecord(QueuedRecord&&) = default;
    QueuedRecord(const QueuedRecord&) = delete;
    ~QueuedRecord() = default;

    std::string message() override { return produce<std::string>(message_); }
    std::optional<Metadata> metadata() override { return produce<std::optional<Metadata>>(metadata_); }
    std::optional<std::string> source() override { return produce<std::optional<std::string>>(source_); }
    const logging::Logger& logger() const noexcept { return logger_; }

    void operator()() { deliverLog(logger_, level_, *this, file_, function_, line_, charge_); }

    // Whether a part is a callable with captures of its own (an empty one, such as NoMetadata, holds
    // nothing) or the metadata holds a convertible value: what they hold the estimate cannot see.
    bool hidesMemory() const noexcept { return hidesMemory_; }

    // The estimate of what the record takes while it waits: the queue's node (this, its link and the
    // allocator's share), what its parts hold and the logger it alone holds.
    std::size_t bytes() const noexcept {
        return sizeof(QueuedRecord) + 64 + heapBytesOf(message_) + heapBytesOf(metadata_) + heapBytesOf(source_) +
               loggerBytes_;
    }
    void setCharge(QueueCharge charge) noexcept { charge_ = charge; }
    // For a record made from another one, which shares the logger meanwhile.
    std::size_t loggerBytes() const noexcept { return loggerBytes_; }
    void setLoggerBytes(std::size_t bytes) noexcept { loggerBytes_ = bytes; }

private:
    static bool holdsConvertible(const Meta& metadata) noexcept {
        if constexpr (std::is_same_v<Meta, std::optional<Metadata>>) {
            return metadata && logging::holdsConvertible(*metadata);
        } else {
            return false;
        }
    }

    std::size_t loggerBytes_;
    logging::Logger logger_;
    LogLevel level_;
    Message message_;
    Meta metadata_;
    Source source_;
    SourceFile file_;
    StaticText function_;
    unsigned line_;
    bool hidesMemory_;
    QueueCharge charge_;  // counted in queuedRecordBytes and deferredRecords
};

// Counts the record in and puts it on the logging queue, or drops and counts it when the queue is full.
// `bounded` false: queued whatever the bound.
template <class Record>
void submit(Record&& record, bool bounded = true) {
    const QueueCharge charge{record.bytes(), record.hidesMemory()};
    const std::size_t before = queuedRecordBytes.fetch_add(charge.bytes, std::memory_order_relaxed);
    if (bounded && before + charge.bytes > maxQueuedRecordBytes) {
        queuedRecordBytes.fetch_sub(charge.bytes, std::memory_order_relaxed);
        countDroppedRecord(record.logger());
        return;
    }
    if (bounded && droppedRecords.load(std::memory_order_relaxed) != 0) queueDroppedRecordsReport(record.logger());
    record.setCharge(charge);
    if (charge.deferred) deferredRecords.fetch_add(1, std::memory_order_relaxed);
    try {
        loggingQueue().async(std::move(record));
    } catch (...) {
        queuedRecordBytes.fetch_sub(charge.bytes, std::memory_order_relaxed);
        if (charge.deferred) deferredRecords.fetch_sub(1, std::memory_order_relaxed);
        throw;
    }
}

// The queue is behind: a record's callable parts are produced now rather than kept (see above).
inline bool producesAtTheCall() noexcept {
    return deferredRecords.load(std::memory_order_relaxed) >= maxDeferredRecords;
}

// The process that made the logging queue; none until it is made.
inline std::atomic<const process_end::OwningProcess*> loggingQueueOwner{nullptr};

// False in a forked child of the process that made the logging queue: there a record goes no further,
// not even to its handler's level test, which may wait for a lock that a thread of the parent held at
// the fork and that nothing releases in the child.
inline bool loggingQueueActsHere() noexcept {
    const process_end::OwningProcess* owner = loggingQueueOwner.load(std::memory_order_acquire);
    return owner == nullptr || owner->isCurrent();
}

// A record below its handler's level while the logging queue has no work would be dropped by
// delivery as it stands; dropping it here spares the queue. While any work waits there (a record,
// or any other item that may change the level), the level may still change before the record
// would be delivered, so it is queued.
inline bool dropsAtOnce(const logging::Logger& logger, LogLevel level) noexcept {
    try {
        return level < logger.handler().logLevel() && loggingQueue().isIdle();
    } catch (...) {
        return false;  // delivery meets the same failure and reports it
    }
}

}  // namespace detail

// The application's logger value: a front-end logger whose records are delivered on the
// logging queue, never on the caller's thread.
//
//   logger.info("Copied");
//   logger.debug([&] { return describe(state); }, LogMetadata::pasteboardObserver());
//
// Message, metadata and source are deferred (see DeferredValue); file, function and line
// default to the caller's ("Module/File.cpp", its function, its line).
class VortaLogger {
public:
    // A logger whose handler comes from the process-wide factory.
    explicit VortaLogger(std::string label) : logger_(std::move(label)) {}
    // A logger whose handler `makeHandler` makes from the label.
    VortaLogger(std::string label, const logging::Logger::HandlerFactory& makeHandler)
        : logger_(std::move(label), makeHandler) {}
    explicit VortaLogger(logging::Logger logger) : logger_(std::move(logger)) {}

    const logging::Logger& logger() const noexcept { return logger_; }
    void setLogger(logging::Logger logger) noexcept { logger_ = std::move(logger); }

    std::optional<MetadataValue> metadataEntry(std::string_view key) const {
        return logger_.handler().metadataEntry(key);
    }
    // Nothing removes the entry.
    void setMetadataEntry(const std::string& key, std::optional<MetadataValue> value) {
        logger_.mutableHandler().setMetadataEntry(key, std::move(value));
    }

    LogLevel logLevel() const { return logger_.handler().logLevel(); }
    void setLogLevel(LogLevel level) { logger_.mutableHandler().setLogLevel(level); }

    // trace, debug, info, notice, warning, error, critical: each with (message, metadata)
    // or (message, metadata, source), then file, function and line.
#define VX_VORTA_LOGGER_ENTRY_POINTS(name, level)                                                                   \
    template <class Message, class Meta = NoMetadata>                                                               \
        requires DeferredMessage<Message> && DeferredMetadata<Meta>                                                 \
    void name(Message&& message, Meta&& metadata = {}, SourceFile file = SourceFile::caller(),                      \
              StaticText function = StaticText::callerFunction(),                                                   \
              unsigned line = std::source_location::current().line()) const {                                       \
        enqueueLog(level, std::forward<Message>(message), std::forward<Meta>(metadata), NoSource{}, file, function, \
                   line);                                                                                            \
    }                                                                                                                \
    template <class Message, class Meta, class Source>                                                              \
        requires DeferredMessage<Message> && DeferredMetadata<Meta> && DeferredSource<Source>                       \
    void name(Message&& message, Meta&& metadata, Source&& source, SourceFile file = SourceFile::caller(),          \
              StaticText function = StaticText::callerFunction(),                                                   \
              unsigned line = std::source_location::current().line()) const {                                       \
        enqueueLog(level, std::forward<Message>(message), std::forward<Meta>(metadata),                             \
                   std::forward<Source>(source), file, function, line);                                             \
    }

    VX_VORTA_LOGGER_ENTRY_POINTS(trace, LogLevel::trace)
    VX_VORTA_LOGGER_ENTRY_POINTS(debug, LogLevel::debug)
    VX_VORTA_LOGGER_ENTRY_POINTS(info, LogLevel::info)
    VX_VORTA_LOGGER_ENTRY_POINTS(notice, LogLevel::notice)
    VX_VORTA_LOGGER_ENTRY_POINTS(warning, LogLevel::warning)
    VX_VORTA_LOGGER_ENTRY_POINTS(error, LogLevel::error)
    VX_VORTA_LOGGER_ENTRY_POINTS(critical, LogLevel::critical)
#undef VX_VORTA_LOGGER_ENTRY_POINTS

    // At a level chosen by the caller; no source.
    template <class Message, class Meta = NoMetadata>
        requires DeferredMessage<Message> && DeferredMetadata<Meta>
    void log(LogLevel level, Message&& message, Meta&& metadata = {}, SourceFile file = SourceFile::caller(),
             StaticText function = StaticText::callerFunction(),
             unsigned line = std::source_location::current().line()) const {
        enqueueLog(level, std::forward<Message>(message), std::forward<Meta>(metadata), NoSource{}, file, function,
                   line);
    }

    // Queues the record with a copy of this logger as it is now and returns at once; the
    // deferred parts are produced on the logging queue (see deliverLog).
    template <class Message, class Meta, class Source>
        requires DeferredMessage<Message> && DeferredMetadata<Meta> && DeferredSource<Source>
    void enqueueLog(LogLevel level, Message&& message, Meta&& metadata, Source&& source, SourceFile file,
                    StaticText function, unsigned line) const {
        if (!detail::loggingQueueActsHere() || detail::dropsAtOnce(logger_, level)) return;
        queueRecord(level, std::forward<Message>(message), std::forward<Meta>(metadata), std::forward<Source>(source),
                    file, function, line);
    }

private:
    // Out of line, so that what every call runs first, the level test, stays small and inline.
    template <class Message, class Meta, class Source>
    [[gnu::noinline]] void queueRecord(LogLevel level, Message&& message, Meta&& metadata, Source&& source,
                                       SourceFile file, StaticText function, unsigned line) const {
        auto keptMessage = detail::keepDeferred<std::string>(std::forward<Message>(message));
        auto keptMetadata = detail::keepDeferred<std::optional<Metadata>>(std::forward<Meta>(metadata));
        auto keptSource = detail::keepDeferred<std::optional<std::string>>(std::forward<Source>(source));
        using Record = detail::QueuedRecord<decltype(keptMessage), decltype(keptMetadata), decltype(keptSource)>;
        Record record(logger_, level, std::move(keptMessage), std::move(keptMetadata), std::move(keptSource), file,
                      function, line);
        if (record.hidesMemory() && detail::producesAtTheCall()) return queueProduced(record, level, file, function, line);
        detail::submit(std::move(record));
    }

    // The record with its parts produced now, in their order, when it passes its level now.
    template <class Record>
    [[gnu::noinline]] void queueProduced(Record& deferred, LogLevel level, SourceFile file, StaticText function,
                                         unsigned line) const {
        using Produced = detail::QueuedRecord<std::string, std::optional<Metadata>, std::optional<std::string>>;
        std::optional<Produced> produced;
        try {
            if (level < logger_.handler().logLevel()) return;
            std::string message = deferred.message();
            std::optional<Metadata> metadata = deferred.metadata();
            if (metadata && logging::holdsConvertible(*metadata)) metadata = logging::describingConvertibles(*metadata);
            if (deferred.loggerBytes() != 0 && logger_.handler().metadataHoldsConvertible()) {
                // Its own copy, described, which the produced record alone holds.
                produced.emplace(logger_.describingConvertibles(), level, std::move(message), std::move(metadata),
                                 deferred.source(), file, function, line);
            } else {
                produced.emplace(logger_, level, std::move(message), std::move(metadata), deferred.source(), file,
                                 function, line);
                produced->setLoggerBytes(deferred.loggerBytes());
            }
        } catch (...) {
            detail::reportThrowingRecord(file.id(), line);
            return;
        }
        detail::submit(std::move(*produced));
    }

    logging::Logger logger_;
};

// Anything that gives a front-end logger value: VortaLogger, and the logger value itself.
template <class T>
concept ExtendedLogger = std::same_as<T, logging::Logger> || requires(const T& value) {
    { value.logger() } -> std::convertible_to<logging::Logger>;
};

// The front-end logger value of an ExtendedLogger, as a copy.
template <ExtendedLogger T>
logging::Logger loggerOf(const T& value) {
    if constexpr (std::same_as<T, logging::Logger>) {
        return value;
    } else {
        return value.logger();
    }
}

// Anything that carries a logger of its own.
template <class T>
concept HasLogger = requires(const T& value) {
    { value.vortaLogger() } -> std::convertible_to<VortaLogger>;
};

}  // namespace vx
