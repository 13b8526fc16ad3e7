#include "PasteboardInteraction/PasteboardToAppRequest.hpp"

#include "PasteboardInteraction/ProtoMessageSupport.hpp"

#include "PasteboardToApp.pb.h"

namespace vx {

using Empty = PasteboardToAppRequest::Empty;
using Recognized = PasteboardToAppRequest::PasteboardItemRecognized;
using OneOf_PasteboardItem = Recognized::OneOf_PasteboardItem;
using OneOf_Request = PasteboardToAppRequest::OneOf_Request;

// Empty

const ProtoNameMap& Empty::nameMap() {
    static const ProtoNameMap map = proto_support::nameMapOf({});
    return map;
}

std::vector<std::uint8_t> Empty::serializedData() const {
    return proto_support::serializeValue<Empty, ::Request_Empty>(*this);
}

Empty Empty::parsedFrom(std::span<const std::uint8_t> bytes) {
    return proto_support::parseValue<Empty, ::Request_Empty>(bytes);
}

void Empty::mergeFrom(std::span<const std::uint8_t> bytes) {
    proto_support::mergeIntoValue<Empty, ::Request_Empty>(*this, bytes);
}

void Empty::toGenerated(::Request_Empty& message) const { proto_support::setUnknownFieldBytes(message, unknownFields); }

Empty Empty::fromGenerated(const ::Request_Empty& message) {
    Empty value;
    value.unknownFields = proto_support::unknownFieldBytes(message);
    return value;
}

std::size_t Empty::hashValue() const { return std::hash<std::string>{}(unknownFields); }

// PasteboardItemRecognized

OneOf_PasteboardItem OneOf_PasteboardItem::textItem(PasteboardToAppTextItem item) {
    return OneOf_PasteboardItem(std::variant<PasteboardToAppTextItem>(std::move(item)));
}

const PasteboardToAppTextItem* OneOf_PasteboardItem::asTextItem() const noexcept {
    return std::get_if<PasteboardToAppTextItem>(&value_);
}

PasteboardToAppTextItem* OneOf_PasteboardItem::asTextItem() noexcept {
    return std::get_if<PasteboardToAppTextItem>(&value_);
}

std::size_t OneOf_PasteboardItem::hashValue() const {
    return proto_support::hashCombine(value_.index(), std::visit([](const auto& v) { return v.hashValue(); }, value_));
}

PasteboardToAppTextItem Recognized::textItem() const {
    if (pasteboardItem) {
        if (const auto* item = pasteboardItem->asTextItem()) {
            return *item;
        }
    }
    return {};
}

void Recognized::setTextItem(PasteboardToAppTextItem item) {
    pasteboardItem = OneOf_PasteboardItem::textItem(std::move(item));
}

const ProtoNameMap& Recognized::nameMap() {
    static const ProtoNameMap map = proto_support::nameMapOf({{1, "textItem"}});
    return map;
}

std::vector<std::uint8_t> Recognized::serializedData() const {
    return proto_support::serializeValue<Recognized, ::Request_PasteboardItemRecognized>(*this);
}

Recognized Recognized::parsedFrom(std::span<const std::uint8_t> bytes) {
    return proto_support::parseValue<Recognized, ::Request_PasteboardItemRecognized>(bytes);
}

void Recognized::mergeFrom(std::span<const std::uint8_t> bytes) {
    proto_support::mergeIntoValue<Recognized, ::Request_PasteboardItemRecognized>(*this, bytes);
}

void Recognized::toGenerated(::Request_PasteboardItemRecognized& message) const {
    message.clear_pasteboardItem();
    if (pasteboardItem) {
        if (const auto* item = pasteboardItem->asTextItem()) {
            // Set even when the item is all defaults: the case itself goes on the wire.
            item->toGenerated(*message.mutable_textitem());
        }
    }
    proto_support::setUnknownFieldBytes(message, unknownFields);
}

Recognized Recognized::fromGenerated(const ::Request_PasteboardItemRecognized& message) {
    Recognized value;
    if (message.has_textitem()) {
        value.setTextItem(PasteboardToAppTextItem::fromGenerated(message.textitem()));
    }
    value.unknownFields = proto_support::unknownFieldBytes(message);
    return value;
}

std::size_t Recognized::hashValue() const {
    std::size_t seed = pasteboardItem ? pasteboardItem->hashValue() : 0x51u;
    return proto_support::hashCombine(seed, std::hash<std::string>{}(unknownFields));
}

// Request

OneOf_Request OneOf_Request::pasteboardItemRecognized(Recognized value) {
    return OneOf_Request(std::variant<Recognized>(std::move(value)));
}

const Recognized* OneOf_Request::asPasteboardItemRecognized() const noexcept { return std::get_if<Recognized>(&value_); }

Recognized* OneOf_Request::asPasteboardItemRecognized() noexcept { return std::get_if<Recognized>(&value_); }

std::size_t OneOf_Request::hashValue() const {
    return proto_support::hashCombine(value_.index(), std::visit([](const auto& v) { return v.hashValue(); }, value_));
}

Recognized PasteboardToAppRequest::pasteboardItemRecognized() const {
    if (request) {
        if (const auto* value = request->asPasteboardItemRecognized()) {
            return *value;
        }
    }
    return {};
}

void PasteboardToAppRequest::setPasteboardItemRecognized(Recognized value) {
    request = OneOf_Request::pasteboardItemRecognized(std::move(value));
}

const ProtoNameMap& PasteboardToAppRequest::nameMap() {
    static const ProtoNameMap map = proto_support::nameMapOf({{1, "pasteboard_item_recognized"}});
    return map;
}

std::vector<std::uint8_t> PasteboardToAppRequest::serializedData() const& {
    return proto_support::serializeValue<PasteboardToAppRequest, ::Request>(*this);
}

std::vector<std::uint8_t> PasteboardToAppRequest::serializedData() && {
    PasteboardToAppTextItem* item = nullptr;
    if (request) {
        if (auto* recognized = request->asPasteboardItemRecognized(); recognized && recognized->pasteboardItem) {
            item = recognized->pasteboardItem->asTextItem();
        }
    }
    if (item == nullptr) {
        return serializedData();
    }
    PasteboardToAppTextItem::checkText(item->text);
    std::string text = std::move(item->text);
    item->text.clear();
    ::Request message;
    toGenerated(message);
    message.mutable_pasteboard_item_recognized()->mutable_textitem()->set_text(std::move(text));
    return proto_support::serialize(message);
}

PasteboardToAppRequest PasteboardToAppRequest::parsedFrom(std::span<const std::uint8_t> bytes) {
    return proto_support::parseValue<PasteboardToAppRequest, ::Request>(bytes);
}

void PasteboardToAppRequest::mergeFrom(std::span<const std::uint8_t> bytes) {
    proto_support::mergeIntoValue<PasteboardToAppRequest, ::Request>(*this, bytes);
}

void PasteboardToAppRequest::toGenerated(::Request& message) const {
    message.clear_request();
    if (request) {
        if (const auto* value = request->asPasteboardItemRecognized()) {
            value->toGenerated(*message.mutable_pasteboard_item_recognized());
        }
    }
    proto_support::setUnknownFieldBytes(message, unknownFields);
}

PasteboardToAppRequest PasteboardToAppRequest::fromGenerated(const ::Request& message) {
    PasteboardToAppRequest value;
    if (message.has_pasteboard_item_recognized()) {
        value.setPasteboardItemRecognized(Recognized::fromGenerated(message.pasteboard_item_recognized()));
    }
    value.unknownFields = proto_support::unknownFieldBytes(message);
    return value;
}

std::size_t PasteboardToAppRequest::hashValue() const {
    std::size_t seed = request ? request->hashValue() : 0x52u;
    return proto_support::hashCombine(seed, std::hash<std::string>{}(unknownFields));
}

} // namespace vx
