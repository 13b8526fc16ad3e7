#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "logging/LogHandler.hpp"

namespace vx::logging {

// A logger value: a label and a handler. Copies are independent: changing one copy's
// handler settings leaves the others alone (the handler is copied on the first change
// while it is shared), unless the handler has reference semantics, in which case every
// copy keeps the one handler object. Copying costs one atomic increment.
class Logger {
public:
    using HandlerFactory = std::function<std::shared_ptr<LogHandler>(const std::string& label)>;

    // The handler comes from the process-wide factory (LoggingSystem).
    explicit Logger(std::string label);
    // The handler comes from `makeHandler`, called once with the label.
    Logger(std::string label, const HandlerFactory& makeHandler);
    Logger(std::string label, std::shared_ptr<LogHandler> handler);

    Logger(const Logger& other) noexcept;
    Logger(Logger&& other) noexcept;
    Logger& operator=(const Logger& other) noexcept;
    Logger& operator=(Logger&& other) noexcept;
    ~Logger();

    const std::string& label() const noexcept { return storage_->label; }

    // The handler, for reading its settings and writing records.
    const LogHandler& handler() const noexcept { return *handler_; }
    // The handler, for changing its settings: copied first while other logger values share it.
    LogHandler& mutableHandler();
    // An estimate of what the label and the handler's settings hold while no other logger value shares
    // them, and 0 while one does: a copy of it made now holds them alone once this value goes or changes.
    std::size_t unsharedFootprint() const noexcept;
    // This logger with the convertible values of its handler's metadata described as texts.
    Logger describingConvertibles() const;
    // The handler object itself, e.g. to tell whether two loggers share it.
    const std::shared_ptr<LogHandler>& handlerObject() const noexcept { return storage_->handler; }

private:
    // Shared by copies until one of them changes its handler.
    struct Storage {
        std::atomic<long> references{1};
        const std::string label;
        std::shared_ptr<LogHandler> handler;
    };

    static Storage* makeStorage(std::string label, std::shared_ptr<LogHandler> handler);
    void release() noexcept;

    Storage* storage_;
    LogHandler* handler_;  // storage_->handler, one load nearer for the level test of every call
};

}  // namespace vx::logging
