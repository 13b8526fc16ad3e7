// The protobuf message the helper sends for a copy and the listener reads, both ways.
// Sent: a request built as the helper's client builds it, from fuzzed change count, text, process id and time,
// goes on the wire exactly when its text is UTF-8 (by a reference reading of UTF-8), and the listener's line
// for it is JSON that reads back as exactly those values: the text byte for byte, the time bit for bit (null
// when it is no finite number; both zeros are the field's default and travel as 0).
// Read: any bytes handed to the listener's handler are either refused (no line) or give a JSON line that tells
// the fields of the message they decode to, and that message, written again, reads back the same.

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "FuzzTarget.hpp"
#include "MessagePortCommunication/ProtoMessageHandler.hpp"
#include "PasteboardInteraction/PasteboardToAppRequest.hpp"
#include "PasteboardInteraction/PasteboardToAppResponse.hpp"
#include "msgport-listener/RequestLine.hpp"

namespace {

using vx::PasteboardToAppRequest;
using vx::PasteboardToAppTextItem;
using Bytes = std::vector<std::uint8_t>;

// UTF-8 as RFC 3629 has it: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
        const std::uint8_t lead = byte(i);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                                 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (byte(i + k) & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The listener's handler, as it serves its port: the line it prints for a payload, if any.
std::optional<std::string> listenerLine(const Bytes& payload) {
    std::optional<std::string> line;
    using Body = vx::ProtoRequestHandlerFunction<PasteboardToAppRequest, vx::PasteboardToAppResponse>;
    vx::ProtoMessageHandler<Body> handler(Body{[&](const PasteboardToAppRequest& request) {
        line = vx::listener::requestLine(request, 1.5);
        return std::optional<vx::PasteboardToAppResponse>(vx::PasteboardToAppResponse{});
    }});
    const std::optional<Bytes> reply = handler.handle(1, payload);
    vx::fuzz::check(reply.has_value() == line.has_value(), "the listener answered a request it did not print, or "
                                                            "printed one it did not answer");
    return line;
}

nlohmann::json parsedLine(const std::string& line) {
    try {
        return nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception&) {
        vx::fuzz::broken("the listener's line is not JSON: " + line);
    }
}

// A field of the line; null when it has none.
nlohmann::json field(const nlohmann::json& line, const char* name) {
    return line.is_object() && line.contains(name) ? line.at(name) : nlohmann::json();
}

// True when the line tells exactly the item's values.
bool tells(const nlohmann::json& line, const PasteboardToAppTextItem& item) {
    const nlohmann::json time = field(line, "time");
    const double told = time.is_number() ? time.get<double>() : NAN;
    const double sent = item.time == 0.0 ? 0.0 : item.time;
    const bool sameTime = std::isfinite(sent) ? std::memcmp(&sent, &told, sizeof told) == 0 : time.is_null();
    const nlohmann::json changeCount = field(line, "changeCount");
    const nlohmann::json pid = field(line, "pid");
    return field(line, "event") == "request" && changeCount.is_number_integer() &&
           changeCount.get<std::int64_t>() == item.changeCount && field(line, "text") == item.text &&
           pid.is_number_integer() && pid.get<std::int64_t>() == item.applicationPid && sameTime;
}

void sent(vx::fuzz::Bytes bytes) {
    PasteboardToAppTextItem item;
    item.changeCount = bytes.take<std::int64_t>();
    item.applicationPid = bytes.take<std::int32_t>();
    const auto timeBits = bytes.take<std::uint64_t>();
    std::memcpy(&item.time, &timeBits, sizeof item.time);
    const auto rest = bytes.rest();
    item.text.assign(reinterpret_cast<const char*>(rest.data()), rest.size());

    PasteboardToAppRequest::PasteboardItemRecognized recognized;
    recognized.setTextItem(item);
    PasteboardToAppRequest request;
    request.setPasteboardItemRecognized(std::move(recognized));
    const std::optional<Bytes> wire = vx::MessagePorts::serializedOrNone(std::move(request));
    vx::fuzz::check(wire.has_value() == isUtf8(item.text), wire ? "a text that is not UTF-8 went on the wire"
                                                                : "a UTF-8 text could not be written");
    if (!wire) {
        return;
    }
    const std::optional<std::string> line = listenerLine(*wire);
    vx::fuzz::check(line.has_value(), "the listener refused what the helper sent");
    vx::fuzz::check(tells(parsedLine(*line), item), "the listener's line tells other values than were sent");
}

void read(std::span<const std::uint8_t> input) {
    const Bytes payload(input.begin(), input.end());
    const std::optional<std::string> line = listenerLine(payload);
    if (!line) {
        return;
    }
    const PasteboardToAppRequest decoded = PasteboardToAppRequest::parsedFrom(payload);
    const nlohmann::json object = parsedLine(*line);
    const auto* recognized = decoded.request ? decoded.request->asPasteboardItemRecognized() : nullptr;
    const auto* item = recognized && recognized->pasteboardItem ? recognized->pasteboardItem->asTextItem() : nullptr;
    vx::fuzz::check(item ? tells(object, *item) : field(object, "kind") == "empty",
                    "the listener's line tells other values than the message holds");
    const Bytes again = decoded.serializedData();
    vx::fuzz::check(PasteboardToAppRequest::parsedFrom(again).serializedData() == again,
                    "a message read and written again does not read back the same");
}

}  // namespace

VX_FUZZ_TARGET(pasteboard_message) {
    vx::fuzz::Bytes bytes(input);
    if (bytes.take<std::uint8_t>() & 1) {
        read(bytes.rest());
    } else {
        sent(bytes);
    }
}
