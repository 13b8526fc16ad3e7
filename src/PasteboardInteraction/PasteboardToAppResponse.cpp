#include "PasteboardInteraction/PasteboardToAppResponse.hpp"

#include "PasteboardInteraction/ProtoMessageSupport.hpp"

#include "PasteboardToApp.pb.h"

namespace vx {

const ProtoNameMap& PasteboardToAppResponse::nameMap() {
    static const ProtoNameMap map = proto_support::nameMapOf({});
    return map;
}

std::vector<std::uint8_t> PasteboardToAppResponse::serializedData() const {
    return proto_support::serializeValue<PasteboardToAppResponse, ::Response>(*this);
}

PasteboardToAppResponse PasteboardToAppResponse::parsedFrom(std::span<const std::uint8_t> bytes) {
    return proto_support::parseValue<PasteboardToAppResponse, ::Response>(bytes);
}

void PasteboardToAppResponse::mergeFrom(std::span<const std::uint8_t> bytes) {
    proto_support::mergeIntoValue<PasteboardToAppResponse, ::Response>(*this, bytes);
}

void PasteboardToAppResponse::toGenerated(::Response& message) const {
    proto_support::setUnknownFieldBytes(message, unknownFields);
}

PasteboardToAppResponse PasteboardToAppResponse::fromGenerated(const ::Response& message) {
    PasteboardToAppResponse value;
    value.unknownFields = proto_support::unknownFieldBytes(message);
    return value;
}

std::size_t PasteboardToAppResponse::hashValue() const { return std::hash<std::string>{}(unknownFields); }

} // namespace vx
