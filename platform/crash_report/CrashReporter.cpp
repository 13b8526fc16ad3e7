#include "crash_report/CrashReporter.hpp"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "crash_report/Outbox.hpp"
#include "process_end/LastActions.hpp"
#include "process_end/OwningProcess.hpp"
#include "timestamp/Timestamp.hpp"
#include "uuid/UUID.hpp"

namespace vx::crash_report {

namespace {

using Json = nlohmann::ordered_json;

// Metadata keep their shape: texts and convertible values become strings, dictionaries
// objects, lists arrays.
Json jsonOf(const logging::MetadataValue& value) {
    using Kind = logging::MetadataValue::Kind;
    switch (value.kind()) {
        case Kind::string: return *value.string();
        case Kind::stringConvertible: return value.stringConvertible()->description();
        case Kind::dictionary: {
            Json object = Json::object();
            for (const auto& [key, nested] : *value.dictionary()) object[key] = jsonOf(nested);
            return object;
        }
        case Kind::list: {
            Json array = Json::array();
            for (const auto& nested : *value.list()) array.push_back(jsonOf(nested));
            return array;
        }
    }
    return nullptr;
}

struct Reporter {
    const process_end::OwningProcess owner;
    std::mutex mutex;
    std::shared_ptr<Transport> transport;
    std::deque<Breadcrumb> trail;
};

// Never destroyed: records may be reported while the process exits. None in a forked child: the
// reporter is its parent's (a thread of the parent may have held its lock at the fork).
Reporter* reporterHere() {
    static Reporter* const instance = new Reporter;
    return instance->owner.isCurrent() ? instance : nullptr;
}

// The exit waits for the reports captured so far, one second at most, whether or not anything went
// through the logging queue (records logged on their caller's thread make reports too).
void flushAtExit() { CrashReporter::flush(std::chrono::steady_clock::now() + std::chrono::seconds(1)); }

}  // namespace

std::string envelopeJson(const Envelope& envelope) {
    const Event& event = envelope.event;
    Json json = Json::object();
    json["event_id"] = envelope.eventId;
    json["timestamp"] = timestamp::utcMilliseconds(event.timestamp);
    json["level"] = event.level;
    json["platform"] = event.platform;
    json["message"] = Json{{"formatted", event.message}};
    if (event.extra) {
        Json extra = Json::object();
        for (const auto& [key, value] : *event.extra) extra[key] = jsonOf(value);
        json["extra"] = std::move(extra);
    }
    Json trail = Json::array();
    for (const Breadcrumb& crumb : envelope.breadcrumbs) {
        trail.push_back(Json{{"timestamp", timestamp::utcMilliseconds(crumb.timestamp)},
                             {"level", crumb.level},
                             {"category", crumb.category},
                             {"message", crumb.message}});
    }
    json["breadcrumbs"] = std::move(trail);
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string newEventId() {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    const UUID id = UUID::random();  // a range over a temporary's bytes would outlive it
    for (const std::uint8_t byte : id.bytes()) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0xF]);
    }
    return text;
}

void CrashReporter::start(std::shared_ptr<Transport> transport) {
    Reporter* r = reporterHere();
    if (r == nullptr) return;
    static std::once_flag exitWait;
    std::call_once(exitWait, [] { process_end::atEveryExit(flushAtExit); });
    std::lock_guard lock(r->mutex);
    r->transport = std::move(transport);
}

void CrashReporter::startWithOutbox(const std::optional<std::filesystem::path>& folder) {
    start(std::make_shared<OutboxTransport>(folder ? *folder : OutboxTransport::defaultFolder()));
}

void CrashReporter::stop() {
    Reporter* r = reporterHere();
    if (r == nullptr) return;
    std::shared_ptr<Transport> old;
    {
        std::lock_guard lock(r->mutex);
        old = std::move(r->transport);
        r->trail.clear();
    }
}

bool CrashReporter::flush(std::chrono::steady_clock::time_point deadline) {
    Reporter* r = reporterHere();
    if (r == nullptr) return true;
    std::shared_ptr<Transport> transport;
    {
        std::lock_guard lock(r->mutex);
        transport = r->transport;
    }
    return !transport || transport->flush(deadline);
}

bool CrashReporter::isStarted() {
    Reporter* r = reporterHere();
    if (r == nullptr) return false;
    std::lock_guard lock(r->mutex);
    return r->transport != nullptr;
}

void CrashReporter::addBreadcrumb(Breadcrumb breadcrumb) {
    Reporter* r = reporterHere();
    if (r == nullptr) return;
    std::lock_guard lock(r->mutex);
    if (!r->transport) return;
    if (r->trail.size() == maxBreadcrumbs) r->trail.pop_front();
    r->trail.push_back(std::move(breadcrumb));
}

std::optional<std::string> CrashReporter::captureEvent(Event event) {
    Reporter* r = reporterHere();
    if (r == nullptr) return std::nullopt;
    std::shared_ptr<Transport> transport;
    Envelope envelope;
    {
        std::lock_guard lock(r->mutex);
        if (!r->transport) return std::nullopt;
        transport = r->transport;
        envelope.breadcrumbs.assign(r->trail.begin(), r->trail.end());
    }
    envelope.eventId = newEventId();
    envelope.event = std::move(event);
    std::string id = envelope.eventId;
    // Outside the lock: a transport may take its time without holding up other threads' breadcrumbs.
    transport->send(std::move(envelope));
    return id;
}

std::vector<Breadcrumb> CrashReporter::breadcrumbs() {
    Reporter* r = reporterHere();
    if (r == nullptr) return {};
    std::lock_guard lock(r->mutex);
    return {r->trail.begin(), r->trail.end()};
}

}  // namespace vx::crash_report
