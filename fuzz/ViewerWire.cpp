// The viewer's wire, both ways. A line from a peer is refused or read as a message whose fields are exactly
// the line's (its time written back is its time text, its numbers are its digits), and that encodes to a
// line that reads back the same. Any message the client sends encodes to a line the viewer reads, with
// its time kept to the millisecond.

#include <chrono>

#include <nlohmann/json.hpp>

#include "FuzzTarget.hpp"
#include "remote_log_viewer/Wire.hpp"
#include "timestamp/Timestamp.hpp"

namespace {

using namespace vx::remote_log_viewer;
using Json = nlohmann::ordered_json;

// Compares every field. If one were left out, a round trip that loses that field would still pass.
bool same(const LogMessage& a, const LogMessage& b) {
    return a.seq == b.seq && a.time == b.time && a.pid == b.pid && a.process == b.process && a.tag == b.tag &&
           a.level == b.level && a.message == b.message && a.file == b.file && a.line == b.line &&
           a.function == b.function;
}

bool same(const DroppedMessages& a, const DroppedMessages& b) {
    return a.count == b.count && a.pid == b.pid && a.process == b.process;
}

// The number as the line wrote it.
template <class Integer>
bool writtenAs(const Json& line, const char* key, Integer value) {
    // Compares the JSON number as nlohmann prints it with std::to_string of the value read. A line
    // with "seq": 12 passes, but a line with 12.0 prints as "12.0" and fails. So the check
    // requires the reader to take numbers only as plain digits.
    return line.at(key).dump() == std::to_string(value);
}

// Encodes the message, checks that it makes exactly one line ending in '\n', and decodes it.
// Returns nullopt if the line is refused or reads as the other kind of message.
template <class Message>
std::optional<Message> readBack(const Message& message) {
    std::string line = encode(message);
    vx::fuzz::check(!line.empty() && line.back() == '\n', "an encoded message does not end its line");
    // The terminator is removed so that decode sees the line in the same form readLine passes it.
    line.pop_back();
    vx::fuzz::check(line.find('\n') == std::string::npos, "an encoded message spans lines");
    const std::optional<WireMessage> decoded = decode(line);
    if (!decoded || !std::holds_alternative<Message>(*decoded)) {
        return std::nullopt;
    }
    return std::get<Message>(*decoded);
}

void readLine(std::string_view line) {
    const std::optional<WireMessage> decoded = decode(line);
    if (!decoded) {
        return;
    }
    // The line is parsed again here so the fields can be compared as the line wrote them.
    const Json json = Json::parse(line);
    if (const auto* m = std::get_if<LogMessage>(&*decoded)) {
        // The time text must be exactly the text utcMilliseconds gives for the time read. Any
        // other spelling of the same instant fails this check.
        vx::fuzz::check(json.at("time").get<std::string>() == vx::timestamp::utcMilliseconds(m->time),
                        "a line's time is read as another time");
        vx::fuzz::check(writtenAs(json, "seq", m->seq) && writtenAs(json, "pid", m->pid) &&
                            writtenAs(json, "level", m->level) && writtenAs(json, "line", m->line),
                        "a line's number is read as another number");
        const std::optional<LogMessage> back = readBack(*m);
        vx::fuzz::check(back && same(*back, *m), "a message read from a line does not survive its own line");
    } else {
        // Any decoded message that is not a LogMessage is taken as DroppedMessages. std::get
        // throws bad_variant_access if WireMessage holds some other alternative.
        const auto& d = std::get<DroppedMessages>(*decoded);
        vx::fuzz::check(writtenAs(json, "count", d.count) && writtenAs(json, "pid", d.pid),
                        "a line's number is read as another number");
        const std::optional<DroppedMessages> back = readBack(d);
        vx::fuzz::check(back && same(*back, d), "a dropped count read from a line does not survive its own line");
    }
}

// Texts as the viewer reads them back: ill-formed UTF-8 becomes U+FFFD.
std::string asSent(const std::string& text) {
    // Dumps with the replace handler, which turns ill-formed UTF-8 into U+FFFD, then parses the
    // result back. For example, "a\xFFb" becomes "a", U+FFFD, "b" in UTF-8.
    return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

// Bit 0 of the first byte picks what is built: a DroppedMessages if set, otherwise a LogMessage.
void sendMessage(vx::fuzz::Bytes bytes) {
    if (bytes.take<std::uint8_t>() & 1) {
        // A braced list evaluates its elements left to right, so the bytes are taken as count,
        // then pid, then process.
        const DroppedMessages d{bytes.take<std::uint64_t>(), bytes.take<std::int64_t>(), bytes.text()};
        const std::optional<DroppedMessages> back = readBack(d);
        vx::fuzz::check(back && same(*back, DroppedMessages{d.count, d.pid, asSent(d.process)}),
                        "a dropped count is not read back as sent");
        return;
    }
    LogMessage m;
    m.seq = bytes.take<std::uint64_t>();
    // Any raw tick count is used as the time, including negative and extreme ones.
    m.time = std::chrono::system_clock::time_point(std::chrono::system_clock::duration(bytes.take<std::int64_t>()));
    m.pid = bytes.take<std::int64_t>();
    m.level = bytes.take<std::int32_t>();
    m.line = bytes.take<std::int64_t>();
    m.process = bytes.text();
    m.tag = bytes.text();
    m.file = bytes.text();
    m.function = bytes.text();
    m.message = bytes.text(4096);
    const std::optional<LogMessage> back = readBack(m);
    vx::fuzz::check(back.has_value(), "a message the client sends is refused by the viewer");
    // Both values are counts of system_clock ticks, and the check below allows a difference of
    // fewer than 1,000,000 ticks.
    const std::int64_t sent = m.time.time_since_epoch().count();
    const std::int64_t read = back->time.time_since_epoch().count();
    // The distance in unsigned arithmetic, which cannot overflow.
    const std::uint64_t apart = read >= sent ? static_cast<std::uint64_t>(read) - static_cast<std::uint64_t>(sent)
                                             : static_cast<std::uint64_t>(sent) - static_cast<std::uint64_t>(read);
    // For example, sent = -5 and read = 3 give 3 - (2^64 - 5), which wraps modulo 2^64 to 8.
    vx::fuzz::check(apart < 1'000'000, "a message's time is not kept to the millisecond");
    LogMessage expected = m;
    // The time was already checked within the tolerance above, so it is copied over before the
    // exact comparison.
    expected.time = back->time;
    // The text fields are replaced by the form the viewer reads back, so that ill-formed UTF-8
    // does not fail the comparison.
    for (std::string* text : {&expected.process, &expected.tag, &expected.file, &expected.function, &expected.message}) {
        *text = asSent(*text);
    }
    vx::fuzz::check(same(*back, expected), "a message is not read back as sent");
}

}  // namespace

// An input starting with 'R' has its remaining bytes read as a peer's line. Any other first byte
// selects building a message to send from the remaining bytes. An empty input is ignored.
VX_FUZZ_TARGET(viewer_wire) {
    if (input.empty()) {
        return;
    }
    if (input[0] == 'R') {
        const auto line = input.subspan(1);
        readLine(std::string_view(reinterpret_cast<const char*>(line.data()), line.size()));
    } else {
        sendMessage(vx::fuzz::Bytes(input.subspan(1)));
    }
}
