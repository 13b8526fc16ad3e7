#include "PasteboardInteraction/PasteboardToAppTextItem.hpp"

#include "PasteboardInteraction/ProtoMessageError.hpp"
#include "PasteboardInteraction/ProtoMessageSupport.hpp"

#include "PasteboardToApp.pb.h"

namespace vx {

const ProtoNameMap& PasteboardToAppTextItem::nameMap() {
    static const ProtoNameMap map = proto_support::nameMapOf(
        {{1, "change_count"}, {2, "text"}, {3, "application_pid"}, {4, "time"}});
    return map;
}

namespace {

void fill(const PasteboardToAppTextItem& item, ::TextItem& message) {
    message.set_change_count(item.changeCount);
    message.set_text(item.text);
    message.set_application_pid(item.applicationPid);
    // The runtime tests the bits and would write -0.0; both zeros are the default and stay off the wire.
    message.set_time(item.time == 0.0 ? 0.0 : item.time);
    proto_support::setUnknownFieldBytes(message, item.unknownFields);
}

} // namespace

void PasteboardToAppTextItem::checkText(std::string_view text) {
    // The runtime would write the text anyway and leave the failure to the reader.
    if (!proto_support::isValidUTF8(text)) {
        throw ProtoSerializationError("TextItem.text is not valid UTF-8");
    }
}

void PasteboardToAppTextItem::toGenerated(::TextItem& message) const {
    checkText(text);
    fill(*this, message);
}

PasteboardToAppTextItem PasteboardToAppTextItem::fromGenerated(const ::TextItem& message) {
    PasteboardToAppTextItem item;
    item.changeCount = message.change_count();
    item.text = message.text();
    item.applicationPid = message.application_pid();
    item.time = message.time();
    item.unknownFields = proto_support::unknownFieldBytes(message);
    return item;
}

std::vector<std::uint8_t> PasteboardToAppTextItem::serializedData() const {
    ::TextItem message;
    toGenerated(message);
    return proto_support::serialize(message);
}

PasteboardToAppTextItem PasteboardToAppTextItem::parsedFrom(std::span<const std::uint8_t> bytes) {
    ::TextItem message;
    proto_support::merge(message, bytes);
    return fromGenerated(message);
}

void PasteboardToAppTextItem::mergeFrom(std::span<const std::uint8_t> bytes) {
    ::TextItem message;
    try {
        fill(*this, message);
    } catch (const ProtoSerializationError& e) {
        throw ProtoParseError(e.what());
    }
    proto_support::merge(message, bytes);
    *this = fromGenerated(message);
}

bool operator==(const PasteboardToAppTextItem& a, const PasteboardToAppTextItem& b) {
    return a.changeCount == b.changeCount && a.applicationPid == b.applicationPid && a.time == b.time &&
           a.unknownFields == b.unknownFields && proto_support::unicodeTextEquals(a.text, b.text);
}

std::size_t PasteboardToAppTextItem::hashValue() const {
    std::size_t seed = std::hash<std::int64_t>{}(changeCount);
    seed = proto_support::hashCombine(seed, proto_support::unicodeTextHash(text));
    seed = proto_support::hashCombine(seed, std::hash<std::int32_t>{}(applicationPid));
    seed = proto_support::hashCombine(seed, proto_support::hashDouble(time));
    return proto_support::hashCombine(seed, std::hash<std::string>{}(unknownFields));
}

} // namespace vx
