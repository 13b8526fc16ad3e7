#include "VortaLogging/VortaLogger.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "crash_report/CrashReporter.hpp"
#include "logging/NoOpLogHandler.hpp"
#include "process_end/LastActions.hpp"
#include "process_end/OwningProcess.hpp"

namespace vx {

namespace {

const dispatch::DispatchSpecificKey<bool> onLoggingQueue;

// A logger that dropped a record at the bound since the count was last told: the report at exit goes
// through it. Kept once per run of drops, never freed (the exit reads it).
std::mutex droppingMutex;
logging::Logger* dropping = nullptr;

std::optional<logging::Logger> droppingLogger() {
    std::lock_guard lock(droppingMutex);
    if (dropping == nullptr) return std::nullopt;
    return *dropping;
}

// At a normal exit, waits until what was queued so far has been delivered, and the crash reports
// those records made are stored, one second at most in all, so that the last records are not
// lost while a hung handler or disk cannot hold the exit. Exiting from the logging queue itself
// cannot wait for it.
void drainLoggingQueueAtExit() {
    if (!detail::loggingQueueActsHere() || dispatch::DispatchQueue::currentSpecific(onLoggingQueue)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    if (!loggingQueue().waitUntilDone(deadline)) return;
    // Records dropped after the last delivery looked: told now.
    if (detail::droppedRecords.load() != 0) {
        detail::queueDroppedRecordsReport(noopLogger());
        if (!loggingQueue().waitUntilDone(deadline)) return;
    }
    crash_report::CrashReporter::flush(deadline);
}

// The source of a record logged without one: the file's text before its first "/", so a
// file id "Module/File.cpp" gives its module.
std::string_view defaultSource(std::string_view file) noexcept {
    const auto slash = file.find('/');
    return slash == std::string_view::npos ? std::string_view("n/a") : file.substr(0, slash);
}

}  // namespace

const dispatch::DispatchQueue& loggingQueue() {
    static const dispatch::DispatchQueue* const queue = [] {
        auto* made = new dispatch::DispatchQueue("com.morvane.vorta.logging", dispatch::QoS::utility);
        made->setSpecific(onLoggingQueue, true);
        detail::loggingQueueOwner = new process_end::OwningProcess;
        process_end::atEveryExit(drainLoggingQueueAtExit);
        return made;
    }();
    return *queue;
}

const logging::Logger& noopLogger() {
    static const logging::Logger* const logger =
        new logging::Logger("noop", std::make_shared<logging::NoOpLogHandler>());
    return *logger;
}

namespace detail {

// One line in a single write; nothing in the record itself, which may hold private text.
void reportThrowingRecord(std::string_view file, unsigned line) noexcept {
    try {
        std::string text = "VortaLogging: dropped the record logged at ";
        text.append(file);
        text += ':';
        text += std::to_string(line);
        text += ": producing or handling it threw\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
    } catch (...) {
        // Out of memory for the report: the record is dropped all the same.
    }
}

void countDroppedRecord(const logging::Logger& logger) noexcept {
    if (droppedRecords.fetch_add(1, std::memory_order_relaxed) != 0) return;
    std::lock_guard lock(droppingMutex);
    if (dropping == nullptr) {
        dropping = new (std::nothrow) logging::Logger(logger);
    } else {
        *dropping = logger;
    }
}

void deliverRecord(const logging::Logger& logger, LogLevel level, DeferredRecord& record, SourceFile file,
                   StaticText function, unsigned line) noexcept {
    const std::string_view fileId = file.id();
    try {
        const logging::LogHandler& handler = logger.handler();
        if (level >= handler.logLevel()) {
            const std::string message = record.message();
            const std::optional<Metadata> metadata = record.metadata();
            const std::optional<std::string> source = record.source();
            handler.log(level, message, metadata, source ? std::string_view(*source) : defaultSource(fileId), fileId,
                        function.view(), line);
        }
    } catch (...) {
        reportThrowingRecord(fileId, line);
    }
}

void queueDroppedRecordsReport(const logging::Logger& fallback) noexcept {
    const std::uint64_t dropped = droppedRecords.exchange(0, std::memory_order_relaxed);
    if (dropped == 0) return;
    try {
        const std::optional<logging::Logger> dropper = droppingLogger();
        const logging::Logger& logger = dropper ? *dropper : fallback;
        // Warning, or the handler's level if higher, so that the report gets through where records do.
        const LogLevel level = std::max(LogLevel::warning, logger.handler().logLevel());
        using Report = QueuedRecord<std::string, std::optional<Metadata>, std::optional<std::string>>;
        submit(Report(logger, level,
                      "dropped " + std::to_string(dropped) + " records while the logging queue was full", std::nullopt,
                      std::nullopt, SourceFile::caller(), StaticText::callerFunction(), __LINE__),
               false);
    } catch (...) {
        droppedRecords.fetch_add(dropped, std::memory_order_relaxed);  // told with the next record instead
    }
}

}  // namespace detail

void deliverLog(const logging::Logger& logger, LogLevel level, DeferredRecord& record, SourceFile file,
                StaticText function, unsigned line, QueueCharge charge) noexcept {
    process_end::prepareLayerThread();
    detail::deliverRecord(logger, level, record, file, function, line);
    detail::queuedRecordBytes.fetch_sub(charge.bytes, std::memory_order_relaxed);
    if (charge.deferred) detail::deferredRecords.fetch_sub(1, std::memory_order_relaxed);
    // The queue moves again: the records dropped while it was full are told without waiting for another.
    if (detail::droppedRecords.load(std::memory_order_relaxed) != 0) detail::queueDroppedRecordsReport(logger);
}

}  // namespace vx
