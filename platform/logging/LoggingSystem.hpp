#pragma once

#include <memory>
#include <string>

#include "logging/Logger.hpp"

namespace vx::logging {

// The process-wide factory that gives every logger made from a label its handler.
class LoggingSystem {
public:
    // Registers the factory for the rest of the process. Only the first registration
    // counts: a later one is refused (false) and the first stays. Loggers made before the
    // registration keep the handler they were made with.
    static bool bootstrap(Logger::HandlerFactory factory);

    // A handler for a new logger: the registered factory's, or before any registration a
    // handler that writes one line per record to stderr, at level info.
    static std::shared_ptr<LogHandler> makeHandler(const std::string& label);
};

}  // namespace vx::logging
