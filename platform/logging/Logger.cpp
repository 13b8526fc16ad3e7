#include "logging/Logger.hpp"

#include <stdexcept>
#include <utility>

#include "logging/LoggingSystem.hpp"

namespace vx::logging {

Logger::Storage* Logger::makeStorage(std::string label, std::shared_ptr<LogHandler> handler) {
    if (!handler) throw std::invalid_argument("Logger \"" + label + "\": no handler");
    return new Storage{{1}, std::move(label), std::move(handler)};
}

Logger::Logger(std::string label) : Logger(std::move(label), LoggingSystem::makeHandler) {}

Logger::Logger(std::string label, const HandlerFactory& makeHandler)
    : storage_(makeStorage(label, makeHandler(label))), handler_(storage_->handler.get()) {}

Logger::Logger(std::string label, std::shared_ptr<LogHandler> handler)
    : storage_(makeStorage(std::move(label), std::move(handler))), handler_(storage_->handler.get()) {}

Logger::Logger(const Logger& other) noexcept : storage_(other.storage_), handler_(other.handler_) {
    storage_->references.fetch_add(1, std::memory_order_relaxed);
}

// A moved-from logger shares the storage instead of being left empty, so it stays usable.
Logger::Logger(Logger&& other) noexcept : Logger(std::as_const(other)) {}

Logger& Logger::operator=(const Logger& other) noexcept {
    if (storage_ != other.storage_) {
        other.storage_->references.fetch_add(1, std::memory_order_relaxed);
        release();
        storage_ = other.storage_;
        handler_ = other.handler_;
    }
    return *this;
}

Logger& Logger::operator=(Logger&& other) noexcept { return *this = std::as_const(other); }

Logger::~Logger() { release(); }

void Logger::release() noexcept {
    // The last owner sees every other owner's reads of the handler before it is changed
    // or destroyed: release on the way out, acquire by whoever is left.
    if (storage_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete storage_;
}

std::size_t Logger::unsharedFootprint() const noexcept {
    if (storage_->references.load(std::memory_order_relaxed) != 1) return 0;
    // The storage and the handler object (of a size unknown here) as nodes of their own.
    return sizeof(Storage) + 64 + footprint(storage_->label) + handler_->metadataFootprint();
}

Logger Logger::describingConvertibles() const {
    Logger described = *this;
    if (handler_->metadataHoldsConvertible()) {
        LogHandler& own = described.mutableHandler();
        own.setMetadata(logging::describingConvertibles(own.metadata()));
    }
    return described;
}

LogHandler& Logger::mutableHandler() {
    if (storage_->references.load(std::memory_order_acquire) != 1) {
        Storage* own = makeStorage(storage_->label, storage_->handler->copy());
        release();
        storage_ = own;
        handler_ = own->handler.get();
    }
    return *handler_;
}

}  // namespace vx::logging
