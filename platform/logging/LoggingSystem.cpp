/*
 * Keeps the registered factory in one atomic pointer. bootstrap publishes a heap copy with a
 * single compare-and-swap, and makeHandler calls that factory or falls back to a standard-error
 * handler.
 */
#include "logging/LoggingSystem.hpp"

#include <atomic>

#include "logging/StreamLogHandler.hpp"

namespace vx::logging {

namespace {

// Set once and never freed: loggers may be made while the process exits.
std::atomic<const Logger::HandlerFactory*> registered{nullptr};

}  // namespace

bool LoggingSystem::bootstrap(Logger::HandlerFactory factory) {
    if (!factory) return false;
    auto* candidate = new Logger::HandlerFactory(std::move(factory));
    const Logger::HandlerFactory* expected = nullptr;
    // The swap succeeds only while the pointer is still null. The acq_rel order pairs with
    // makeHandler's acquire load, so a reader sees a fully built factory. A losing candidate is
    // never published and is deleted.
    if (registered.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) return true;
    delete candidate;
    return false;
}

std::shared_ptr<LogHandler> LoggingSystem::makeHandler(const std::string& label) {
    if (const auto* factory = registered.load(std::memory_order_acquire)) return (*factory)(label);
    return StreamLogHandler::standardError(label);
}

}  // namespace vx::logging
