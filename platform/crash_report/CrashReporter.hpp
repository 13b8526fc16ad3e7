#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "logging/Metadata.hpp"

// Crash reports that never leave the machine: a trail of recent breadcrumbs, and events that
// are handed, with the trail at that moment, to a transport (a private outbox folder, or memory
// in tests).
namespace vx::crash_report {

using Clock = std::chrono::system_clock;

// Levels on the reporter's scale, higher is more severe.
struct Breadcrumb {
    int level = 0;
    std::string category;
    Clock::time_point timestamp{};
    std::string message;
};

struct Event {
    int level = 0;
    std::string message;                     // the formatted text
    std::optional<logging::Metadata> extra;  // none: the report has no "extra"
    Clock::time_point timestamp{};
    std::string platform;
};

// What a transport receives for one event.
struct Envelope {
    std::string eventId;  // 32 lower-case hex digits
    Event event;
    std::vector<Breadcrumb> breadcrumbs;  // oldest first
};

// One UTF-8 JSON object; invalid UTF-8 in any text becomes U+FFFD.
std::string envelopeJson(const Envelope& envelope);

// A new random event identifier.
std::string newEventId();

class Transport {
public:
    virtual ~Transport() = default;
    // Takes the envelope; must not block the caller on storage.
    virtual void send(Envelope envelope) = 0;
    // Waits until what was sent so far is stored, at most until `deadline`; false when it is not
    // stored by then. A transport that stores at once has nothing to wait for.
    virtual bool flush(std::chrono::steady_clock::time_point /*deadline*/) const { return true; }
};

// The start failed: the outbox folder is unsafe or cannot be made.
class CrashReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The process-wide reporter. Before start() (and after stop()) every call does nothing, and so does
// every call in a forked child of the process that started it. Every operation may be called from
// any thread. The first start() has a normal exit wait for the reports captured so far, one second at
// most; an outbox also writes the ones still waiting when the process ends by a signal (see Outbox.hpp).
class CrashReporter {
public:
    static constexpr std::size_t maxBreadcrumbs = 100;

    static void start(std::shared_ptr<Transport> transport);
    // Starts with the outbox in `folder`, or the default one. Throws CrashReportError.
    static void startWithOutbox(const std::optional<std::filesystem::path>& folder = std::nullopt);
    // The transport's flush: waits until the reports captured so far are stored, at most until
    // `deadline`. True when they are, or when the reporter is not started.
    static bool flush(std::chrono::steady_clock::time_point deadline);
    // Forgets the transport and the trail.
    static void stop();
    static bool isStarted();

    // Keeps the last maxBreadcrumbs, dropping the oldest.
    static void addBreadcrumb(Breadcrumb breadcrumb);
    // Hands the event and the trail to the transport; its identifier, or none when not started.
    static std::optional<std::string> captureEvent(Event event);
    static std::vector<Breadcrumb> breadcrumbs();
};

}  // namespace vx::crash_report
