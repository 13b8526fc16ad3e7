#include "PasteboardInteraction/ProtoMessageSupport.hpp"

#include "PasteboardInteraction/ProtoMessageError.hpp"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include "PasteboardToApp.pb.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

namespace vx::proto_support {

namespace {

void dropLogLine(google::protobuf::LogLevel, const char*, int, const std::string&) {}

// NFC form of the text; ill-formed bytes become U+FFFD on the way.
std::string normalized(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString result = nfc->normalize(source, status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    std::string out;
    result.toUTF8String(out);
    return out;
}

} // namespace

void silenceRuntimeLog() {
    static std::once_flag once;
    std::call_once(once, [] { google::protobuf::SetLogHandler(&dropLogLine); });
}

bool isValidUTF8(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

bool unicodeTextEquals(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    return normalized(a) == normalized(b);
}

std::size_t unicodeTextHash(std::string_view text) { return std::hash<std::string>{}(normalized(text)); }

std::size_t hashCombine(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashDouble(double value) noexcept { return std::hash<double>{}(value == 0.0 ? 0.0 : value); }

ProtoNameMap nameMapOf(std::initializer_list<ProtoField> fields) {
    ProtoNameMap map;
    for (const ProtoField& field : fields) {
        // The JSON name drops each underscore and writes the letter after it in upper case.
        std::string jsonName;
        bool upper = false;
        for (const char c : field.protoName) {
            if (c == '_') {
                upper = true;
                continue;
            }
            jsonName += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
        const auto form =
            jsonName == field.protoName ? ProtoFieldName::JSONForm::sameAsProtoName : ProtoFieldName::JSONForm::standard;
        map.push_back({field.number, std::string(field.protoName), std::move(jsonName), form});
    }
    std::sort(map.begin(), map.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return map;
}

void checkFieldStream(const std::string& bytes, std::string_view messageName) {
    silenceRuntimeLog();
    // A message without fields reads any valid field stream, and nothing else.
    ::Request_Empty probe;
    if (!probe.ParseFromString(bytes)) {
        throw ProtoSerializationError("unknown fields of " + std::string(messageName) +
                                      " are not a valid field stream");
    }
}

std::vector<std::uint8_t> serialize(const google::protobuf::MessageLite& message) {
    silenceRuntimeLog();
    const std::size_t size = message.ByteSizeLong();
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw ProtoSerializationError(message.GetTypeName() + " is too large to serialise");
    }
    std::vector<std::uint8_t> bytes(size);
    if (!message.SerializeToArray(bytes.data(), static_cast<int>(size))) {
        throw ProtoSerializationError("cannot serialise " + message.GetTypeName());
    }
    return bytes;
}

void merge(google::protobuf::MessageLite& message, std::span<const std::uint8_t> bytes) {
    silenceRuntimeLog();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        throw ProtoParseError("input is too large for " + message.GetTypeName());
    }
    google::protobuf::io::ArrayInputStream stream(bytes.data(), static_cast<int>(bytes.size()));
    google::protobuf::io::CodedInputStream input(&stream);
    if (!message.MergeFromCodedStream(&input) || !input.ConsumedEntireMessage()) {
        throw ProtoParseError("input is not a valid " + message.GetTypeName());
    }
}

} // namespace vx::proto_support
