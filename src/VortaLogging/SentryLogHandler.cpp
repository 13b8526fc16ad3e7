/*
 * Turns records into crash-reporter breadcrumbs and events by level. reporterLevels picks an
 * optional breadcrumb level and an optional event level, and reportRecord acts on each one that is
 * set. Both log overloads drop the position and pass the handler's metadata along, which only
 * feeds the breadcrumb's category.
 */
#include "VortaLogging/SentryLogHandler.hpp"

#include "VortaLogging/CategoryMetadata.hpp"
#include "crash_report/CrashReporter.hpp"

namespace vx {

namespace {

// An absent level means that kind of report is skipped for the record.
struct Levels {
    std::optional<int> breadcrumb;
    std::optional<int> event;
};

// On the reporter's scale, higher is more severe.
Levels reporterLevels(LogLevel level) {
    switch (level) {
        case LogLevel::trace:
        case LogLevel::debug: return {};
        case LogLevel::info:
        case LogLevel::notice: return {2, std::nullopt};
        case LogLevel::warning: return {3, std::nullopt};
        case LogLevel::error: return {4, 4};
        case LogLevel::critical: return {5, 5};
    }
    // Reached only for a value outside the enumerators; such a record gives neither a breadcrumb
    // nor an event.
    return {};
}

}  // namespace

void SentryLogHandler::log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
                           std::string_view, std::string_view, std::string_view, unsigned) const {
    reportRecord(level, message, metadata, metadata_);
}

void SentryLogHandler::log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
                           std::string_view, std::string_view, unsigned) const {
    reportRecord(level, message, metadata, metadata_);
}

void SentryLogHandler::reportRecord(LogLevel level, const std::string& message,
                                    const std::optional<Metadata>& metadata, const Metadata& handlerMetadata) {
    const Levels levels = reporterLevels(level);
    // The breadcrumb always comes before the event. For example, an error adds a breadcrumb at
    // level 4 and then captures an event at level 4, while a warning stops after a level 3
    // breadcrumb.
    if (levels.breadcrumb) recordBreadcrumb(*levels.breadcrumb, message, metadata, handlerMetadata);
    if (!levels.event) return;
    crash_report::Event event;
    event.level = *levels.event;
    event.message = message;
    // Only the record's own metadata: the handler's never goes into a report.
    if (metadata) event.extra = eventExtra(*metadata);
    // The time is taken when the handler reports the record, since no record time is passed in.
    event.timestamp = crash_report::Clock::now();
    // The platform text the reports have always carried, kept so that they group as before.
    event.platform = "cocoa";
    crash_report::CrashReporter::captureEvent(std::move(event));
}

void SentryLogHandler::recordBreadcrumb(int sdkLevel, const std::string& message,
                                        const std::optional<Metadata>& metadata, const Metadata& handlerMetadata) {
    crash_report::Breadcrumb crumb;
    crumb.level = sdkLevel;
    // Unlike the event, the breadcrumb's category takes the handler's metadata into account too.
    crumb.category = categoryOf(metadata, handlerMetadata);
    crumb.timestamp = crash_report::Clock::now();
    crumb.message = message;
    crash_report::CrashReporter::addBreadcrumb(std::move(crumb));
}

}  // namespace vx
