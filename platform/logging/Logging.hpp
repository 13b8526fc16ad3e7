#pragma once

// The logging front end in one include.
#include "logging/LogHandler.hpp"
#include "logging/LogLevel.hpp"
#include "logging/Logger.hpp"
#include "logging/LoggingSystem.hpp"
#include "logging/Metadata.hpp"
#include "logging/NoOpLogHandler.hpp"
#include "logging/StreamLogHandler.hpp"
