#pragma once

#include "PasteboardInteraction/ProtoNameMap.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TextItem;

namespace vx {

// "TextItem": one copied plain text.
class PasteboardToAppTextItem {
public:
    static constexpr std::string_view protoMessageName = "TextItem";

    // Pasteboard change count at which the text was read.
    std::int64_t changeCount = 0;
    // The copied text; must be valid UTF-8 to be serialised.
    std::string text;
    // Process id of the application in which the text was copied.
    std::int32_t applicationPid = 0;
    // Seconds since 1970-01-01 00:00 UTC, with fraction.
    double time = 0.0;
    // Raw bytes of the fields read but not known, in the order read; written after the known fields.
    std::string unknownFields;

    static const ProtoNameMap& nameMap();
    bool isInitialized() const noexcept { return true; }

    // Wire format. Throws ProtoSerializationError (for example for a text that is not valid UTF-8).
    std::vector<std::uint8_t> serializedData() const;
    // Throws ProtoParseError.
    static PasteboardToAppTextItem parsedFrom(std::span<const std::uint8_t> bytes);
    // Merges the fields of `bytes` into this value. Throws ProtoParseError; the value is then unchanged.
    void mergeFrom(std::span<const std::uint8_t> bytes);

    // Throws ProtoSerializationError when `text` is not valid UTF-8, as a TextItem's text must be.
    static void checkText(std::string_view text);

    // Conversions to and from the generated message. toGenerated throws ProtoSerializationError.
    void toGenerated(::TextItem& message) const;
    static PasteboardToAppTextItem fromGenerated(const ::TextItem& message);

    // `text` compares as Unicode text (canonically equivalent texts are equal), `time` as a floating value
    // (+0.0 equals -0.0; NaN equals nothing).
    friend bool operator==(const PasteboardToAppTextItem& a, const PasteboardToAppTextItem& b);
    std::size_t hashValue() const;
};

} // namespace vx

template <>
struct std::hash<vx::PasteboardToAppTextItem> {
    std::size_t operator()(const vx::PasteboardToAppTextItem& value) const { return value.hashValue(); }
};
