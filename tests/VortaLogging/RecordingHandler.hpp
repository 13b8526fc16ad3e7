#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VortaLogging/VortaLogger.hpp"
#include "logging/Logging.hpp"

namespace vx::testing {

struct Record {
    LogLevel level;
    std::string message;
    std::optional<Metadata> metadata;
    std::string source, file, function;
    unsigned line;
    std::thread::id thread;
};

// Where the handlers of one test put what they receive. `onLog` runs before a record is
// kept, on the delivering thread (to throw, or to take time).
class RecordSink {
public:
    void add(Record record) {
        if (onLog) onLog(record);
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(record));
    }
    std::vector<Record> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const Record& record : records()) out.push_back(record.message);
        return out;
    }

    std::function<void(const Record&)> onLog;

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

// Keeps every record it is given in a sink. By default a value handler (copies keep
// their own level and metadata); `shared` makes it one object for every logger, as a
// handler whose level is a process-wide setting is.
class RecordingHandler final : public logging::LogHandler, public std::enable_shared_from_this<RecordingHandler> {
public:
    explicit RecordingHandler(std::shared_ptr<RecordSink> sink, LogLevel level = LogLevel::trace, bool shared = false)
        : sink_(std::move(sink)), level_(level), shared_(shared) {}
    RecordingHandler(const RecordingHandler& other)
        : LogHandler(other), enable_shared_from_this(other), sink_(other.sink_), level_(other.level_.load()),
          metadata_(other.metadata_), shared_(other.shared_) {}

    using LogHandler::log;
    void log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
             std::string_view source, std::string_view file, std::string_view function,
             unsigned line) const override {
        sink_->add(Record{level, message, metadata, std::string(source), std::string(file), std::string(function),
                          line, std::this_thread::get_id()});
    }
    LogLevel logLevel() const override { return level_.load(); }
    void setLogLevel(LogLevel level) override { level_.store(level); }
    Metadata metadata() const override { return metadata_; }
    void setMetadata(Metadata metadata) override { metadata_ = std::move(metadata); }
    std::optional<MetadataValue> metadataEntry(std::string_view key) const override {
        return logging::entry(metadata_, key);
    }
    void setMetadataEntry(const std::string& key, std::optional<MetadataValue> value) override {
        logging::setEntry(metadata_, key, std::move(value));
    }
    std::shared_ptr<LogHandler> copy() const override {
        if (shared_) return std::const_pointer_cast<RecordingHandler>(shared_from_this());
        return std::make_shared<RecordingHandler>(*this);
    }

private:
    std::shared_ptr<RecordSink> sink_;
    std::atomic<LogLevel> level_;
    Metadata metadata_;
    bool shared_;
};

inline VortaLogger recordingLogger(const std::shared_ptr<RecordSink>& sink, LogLevel level = LogLevel::trace,
                                   bool shared = false) {
    return VortaLogger("test", [&](const std::string&) { return std::make_shared<RecordingHandler>(sink, level, shared); });
}

// Waits until everything queued on the logging queue so far has run.
inline void flushLoggingQueue() {
    loggingQueue().sync([] {});
}

// A sink for the test, and what reached it once the logging queue has caught up.
class RecordingTest : public ::testing::Test {
protected:
    std::vector<Record> delivered() {
        flushLoggingQueue();
        return sink->records();
    }

    std::shared_ptr<RecordSink> sink = std::make_shared<RecordSink>();
};

// Holds the logging queue with a record of its own (so it counts as a waiting record)
// until opened; ends open.
class QueueGate {
public:
    QueueGate() {
        const VortaLogger gateLogger(logging::Logger("gate", std::make_shared<logging::NoOpLogHandler>()));
        gateLogger.critical([opened = opened_] {
            opened.wait();
            return "gate";
        });
    }
    ~QueueGate() { open(); }
    void open() {
        if (!isOpen_.exchange(true)) promise_.set_value();
    }

private:
    std::promise<void> promise_;
    std::shared_future<void> opened_ = promise_.get_future().share();
    std::atomic<bool> isOpen_{false};
};

}  // namespace vx::testing
