#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// A URL or relative URL reference (RFC 3986), kept as its text. Only texts
// that parse strictly become URLs, so every URL can be written out as it came.
class URL {
public:
    // None for an empty or blank text, a bad percent escape, a byte outside
    // ASCII or anything else RFC 3986 does not allow.
    static std::optional<URL> fromString(std::string_view text);
    // None for none; otherwise fromString.
    static std::optional<URL> fromOptionalString(const std::optional<std::string_view>& text) {
        return text ? fromString(*text) : std::nullopt;
    }
    // `text` read against `base` (RFC 3986, section 5.2): a text with a scheme stands as it is, any other
    // is resolved. None when the text does not parse or the base has no scheme.
    static std::optional<URL> fromString(std::string_view text, const URL& base);

    // A file URL for a path; a relative path is taken from the working folder.
    // The one-argument form ends the URL with "/" when the path names an
    // existing folder (or already ends with "/").
    static URL fileURLWithPath(std::string_view path);
    static URL fileURLWithPath(std::string_view path, bool isDirectory);

    const std::string& absoluteString() const { return text_; }
    std::string scheme() const;
    // The host without brackets, percent escapes decoded; empty when there is none.
    std::string host() const;
    bool isFileURL() const;

    // The percent-decoded path, without a trailing "/" (except for "/" itself).
    std::string path() const;
    // The path as written, escapes kept.
    std::string percentEncodedPath() const { return std::string(parts().path); }
    bool hasDirectoryPath() const;
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;

    std::string lastPathComponent() const;
    std::string pathExtension() const;

    // A component is percent-encoded as a path segment needs; "/" inside it
    // separates further components. Without isDirectory, a file URL gets its
    // trailing "/" when the new path names an existing folder.
    URL appendingPathComponent(std::string_view component) const;
    URL appendingPathComponent(std::string_view component, bool isDirectory) const;
    URL appendingPathExtension(std::string_view extension) const;
    URL deletingLastPathComponent() const;

    friend bool operator==(const URL& lhs, const URL& rhs) { return lhs.text_ == rhs.text_; }

private:
    struct Parts {
        std::string_view scheme;
        std::optional<std::string_view> authority;
        std::string_view path;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
    };

    explicit URL(std::string text) : text_(std::move(text)) {}
    Parts parts() const;
    URL withPath(std::string_view encodedPath) const;

    std::string text_;
};

// Percent escapes decoded; a malformed escape is kept as it stands.
std::string percentDecoded(std::string_view text);
// Every byte outside RFC 3986's path characters (unreserved, sub-delims, ":",
// "@") escaped; "/" too unless keepSlash.
std::string percentEncodedPathSegment(std::string_view text, bool keepSlash);

}  // namespace vx

template <>
struct std::hash<vx::URL> {
    std::size_t operator()(const vx::URL& url) const noexcept { return std::hash<std::string>{}(url.absoluteString()); }
};
