#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plist/Coder.hpp"
#include "url/URL.hpp"

namespace vx {

// The URL a stored text names: an absolute URL as it stands, an absolute path as a file URL; none for
// anything else (a relative reference, an empty text, a text the strict parse refuses).
inline std::optional<URL> absoluteURL(std::string_view text) {
    if (!text.empty() && text.front() == '/') {
        return URL::fileURLWithPath(text, text.back() == '/');
    }
    std::optional<URL> url = URL::fromString(text);
    if (!url || url->scheme().empty()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace vx

namespace vx::plist {

// The coded form of a URL: {"relative": its absolute string}. Files written elsewhere may also hold
// "base", a URL in this same form, against which "relative" is resolved.
template <>
struct Coding<URL> {
    static std::string typeName() { return "URL"; }

    static void encode(const URL& url, Encoder& encoder) { encoder.container().encode(url.absoluteString(), "relative"); }

    static URL decode(Decoder& decoder) {
        const KeyedDecodingContainer container = decoder.container();
        const std::string text = container.decode<std::string>("relative");
        std::optional<URL> url =
            container.contains("base") ? URL::fromString(text, container.decode<URL>("base")) : absoluteURL(text);
        if (!url) {
            throw DecodingError::dataCorrupted(decoder.codingPath(), "Invalid URL string.");
        }
        return std::move(*url);
    }
};

}  // namespace vx::plist
