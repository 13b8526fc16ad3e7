#pragma once

#include "PasteboardInteraction/ProtoNameMap.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Response;

namespace vx {

// "Response": no fields; whatever it reads is kept as unknown fields.
class PasteboardToAppResponse {
public:
    static constexpr std::string_view protoMessageName = "Response";

    std::string unknownFields;

    static const ProtoNameMap& nameMap();
    bool isInitialized() const noexcept { return true; }
    std::vector<std::uint8_t> serializedData() const;
    static PasteboardToAppResponse parsedFrom(std::span<const std::uint8_t> bytes);
    void mergeFrom(std::span<const std::uint8_t> bytes);
    void toGenerated(::Response& message) const;
    static PasteboardToAppResponse fromGenerated(const ::Response& message);

    friend bool operator==(const PasteboardToAppResponse&, const PasteboardToAppResponse&) = default;
    std::size_t hashValue() const;
};

} // namespace vx

template <>
struct std::hash<vx::PasteboardToAppResponse> {
    std::size_t operator()(const vx::PasteboardToAppResponse& value) const { return value.hashValue(); }
};
