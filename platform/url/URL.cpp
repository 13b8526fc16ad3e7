/*
 * Builds, reads and edits URL texts. uriparser is used only to validate a text or to resolve it
 * against a base. Every accessor splits the stored text again through parts(), and every edit
 * rebuilds the text through withPath around a new encoded path. Edits escape their input with
 * percentEncodedPathSegment, while path() and host() decode with percentDecoded. File URLs start
 * from std::filesystem's absolute path, and the trailing "/" for a folder is chosen by the caller
 * or by asking the disk.
 */
#include "url/URL.hpp"

#include <uriparser/Uri.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vx {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isPathCharacter(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool isDirectoryOnDisk(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after '%'; otherwise the '%' is copied and scanning goes
        // on, so "%4" or "%zz" stay as written, while "a%2Fb" gives "a/b".
        if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string percentEncodedPathSegment(std::string_view text, bool keepSlash) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (isPathCharacter(byte) || (keepSlash && c == '/')) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        }
    }
    return out;
}

std::optional<URL> URL::fromString(std::string_view text) {
    // uriparser takes the empty reference; nobody means a URL by a blank text.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); })) {
        return std::nullopt;
    }
    UriUriA uri;
    const char* errorPosition = nullptr;
    int result = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition);
    if (result != URI_SUCCESS) {
        return std::nullopt;
    }
    // The parse only validates; its members are freed at once and the URL keeps the text exactly
    // as given, not uriparser's rendering of it.
    uriFreeUriMembersA(&uri);
    return URL(std::string(text));
}

std::optional<URL> URL::fromString(std::string_view text, const URL& base) {
    std::optional<URL> reference = fromString(text);
    // A failed parse, or a reference that already has a scheme, is returned unchanged without
    // looking at base.
    if (!reference || !reference->scheme().empty()) {
        return reference;
    }
    if (base.scheme().empty()) {
        return std::nullopt;
    }
    const std::string& baseText = base.absoluteString();
    UriUriA relative;
    UriUriA absoluteBase;
    UriUriA resolved;
    const char* errorPosition = nullptr;
    if (uriParseSingleUriExA(&relative, text.data(), text.data() + text.size(), &errorPosition) != URI_SUCCESS) {
        return std::nullopt;
    }
    if (uriParseSingleUriExA(&absoluteBase, baseText.data(), baseText.data() + baseText.size(), &errorPosition) !=
        URI_SUCCESS) {
        uriFreeUriMembersA(&relative);
        return std::nullopt;
    }
    std::optional<URL> result;
    if (uriAddBaseUriA(&resolved, &relative, &absoluteBase) == URI_SUCCESS) {
        int required = 0;
        if (uriToStringCharsRequiredA(&resolved, &required) == URI_SUCCESS) {
            // uriToStringCharsRequiredA counts characters without the terminator, so one more byte
            // is given; the resize then cuts the buffer at the first NUL.
            std::string out(static_cast<std::size_t>(required) + 1, '\0');
            if (uriToStringA(out.data(), &resolved, required + 1, nullptr) == URI_SUCCESS) {
                out.resize(std::char_traits<char>::length(out.c_str()));
                result = URL(std::move(out));
            }
        }
        // resolved is filled only when uriAddBaseUriA succeeded, so it is freed only on that path;
        // if writing out fails, result stays none.
        uriFreeUriMembersA(&resolved);
    }
    uriFreeUriMembersA(&relative);
    uriFreeUriMembersA(&absoluteBase);
    return result;
}

URL URL::fileURLWithPath(std::string_view path) {
    std::string absolute = std::filesystem::absolute(std::filesystem::path(path.empty() ? "." : path)).string();
    // The folder test uses the absolute path, so a relative folder name is checked against the
    // working folder.
    return fileURLWithPath(absolute, (!absolute.empty() && absolute.back() == '/') || isDirectoryOnDisk(absolute));
}

URL URL::fileURLWithPath(std::string_view path, bool isDirectory) {
    std::string absolute = std::filesystem::absolute(std::filesystem::path(path.empty() ? "." : path)).string();
    std::string text = "file://" + percentEncodedPathSegment(absolute, true);
    if (isDirectory && text.back() != '/') {
        text.push_back('/');
    }
    return URL(std::move(text));
}

// The split of RFC 3986, appendix B, on a text the strict parse accepted.
URL::Parts URL::parts() const {
    std::string_view rest = text_;
    Parts parts;
    // A scheme is what precedes a ':' that is not the first character and comes before any '/',
    // '?' or '#', so "a/b:c" has none.
    std::size_t schemeEnd = rest.find_first_of(":/?#");
    if (schemeEnd != std::string_view::npos && schemeEnd > 0 && rest[schemeEnd] == ':') {
        parts.scheme = rest.substr(0, schemeEnd);
        rest.remove_prefix(schemeEnd + 1);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
        parts.authority = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    std::size_t pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    parts.path = rest.substr(0, pathEnd);
    rest.remove_prefix(pathEnd);
    if (!rest.empty() && rest.front() == '?') {
        std::size_t end = std::min(rest.find('#'), rest.size());
        parts.query = rest.substr(1, end - 1);
        rest.remove_prefix(end);
    }
    if (!rest.empty() && rest.front() == '#') {
        parts.fragment = rest.substr(1);
    }
    return parts;
}

URL URL::withPath(std::string_view encodedPath) const {
    Parts p = parts();
    std::string text;
    std::string path;
    if (p.scheme.empty() && !p.authority) {
        // In a reference without scheme or authority a ":" in the first segment would end a scheme
        // (RFC 3986, section 4.2): there it is written escaped, which names the same path.
        const std::size_t firstSegmentEnd = std::min(encodedPath.find('/'), encodedPath.size());
        for (std::size_t i = 0; i < encodedPath.size(); ++i) {
            if (encodedPath[i] == ':' && i < firstSegmentEnd) {
                path += "%3A";
            } else {
                path.push_back(encodedPath[i]);
            }
        }
        encodedPath = path;
    }
    if (!p.scheme.empty()) {
        text.append(p.scheme).push_back(':');
    }
    if (p.authority) {
        text.append("//").append(*p.authority);
        // After an authority a path must be empty or begin with '/', so authority "h" and path "p"
        // give "//h/p".
        if (!encodedPath.empty() && encodedPath.front() != '/') {
            text.push_back('/');
        }
    }
    text.append(encodedPath);
    if (p.query) {
        text.append("?").append(*p.query);
    }
    if (p.fragment) {
        text.append("#").append(*p.fragment);
    }
    return URL(std::move(text));
}

std::string URL::scheme() const { return std::string(parts().scheme); }

std::string URL::host() const {
    Parts p = parts();
    if (!p.authority) {
        return {};
    }
    std::string_view authority = *p.authority;
    // The last '@' ends the userinfo, so an '@' inside the userinfo does not cut the host.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // A bracketed IPv6 literal keeps its colons and is not decoded: "[::1]:80" gives "::1";
    // otherwise the last ':' starts the port.
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        return std::string(authority.substr(1, close - 1));
    }
    if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        authority = authority.substr(0, colon);
    }
    return percentDecoded(authority);
}

bool URL::isFileURL() const {
    std::string_view s = parts().scheme;
    // OR-ing 0x20 lower-cases ASCII letters, so "FILE" and "File" match too.
    return s.size() == 4 && std::equal(s.begin(), s.end(), "file", [](char a, char b) { return (a | 0x20) == b; });
}

std::string URL::path() const {
    std::string path = percentDecoded(parts().path);
    // Decoded first, then trimmed: "/a/b%20c/" gives "/a/b c", and "///" gives "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool URL::hasDirectoryPath() const {
    std::string_view path = parts().path;
    return !path.empty() && path.back() == '/';
}

std::optional<std::string> URL::query() const {
    auto q = parts().query;
    return q ? std::optional<std::string>(*q) : std::nullopt;
}

std::optional<std::string> URL::fragment() const {
    auto f = parts().fragment;
    return f ? std::optional<std::string>(*f) : std::nullopt;
}

std::string URL::lastPathComponent() const {
    std::string path = this->path();
    // The root is its own component; a path without '/' is returned whole.
    if (path == "/") {
        return path;
    }
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    std::size_t dot = last.rfind('.');
    // A leading dot does not start an extension, and a trailing dot leaves nothing: ".profile" and
    // "a." give "", "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) {
        return {};
    }
    return last.substr(dot + 1);
}

URL URL::appendingPathComponent(std::string_view component) const {
    // Built without the slash first so the disk can be asked about the decoded path; rebuilt with
    // it only when that is an existing folder. Non-file URLs never touch the disk.
    URL appended = appendingPathComponent(component, false);
    if (appended.isFileURL() && isDirectoryOnDisk(appended.path())) {
        return appendingPathComponent(component, true);
    }
    return appended;
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    // Leading slashes are dropped so the component extends the path instead of replacing it.
    while (!component.empty() && component.front() == '/') {
        component.remove_prefix(1);
    }
    std::string path(parts().path);
    // Path "/a" with component "b c/d" gives "/a/b%20c/d"; an empty component only adds the
    // trailing '/' when isDirectory asks for it.
    if (!component.empty()) {
        if (!path.empty() && path.back() != '/') {
            path.push_back('/');
        }
        path += percentEncodedPathSegment(component, true);
    }
    if (isDirectory && (path.empty() || path.back() != '/')) {
        path.push_back('/');
    }
    return withPath(path);
}

URL URL::appendingPathExtension(std::string_view extension) const {
    std::string path(parts().path);
    // The trailing slash is set aside so the extension lands on the name: "/a/dir/" with "bak"
    // gives "/a/dir.bak/".
    bool directory = !path.empty() && path.back() == '/';
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty() || extension.empty()) {
        return *this;
    }
    // keepSlash is false, so a '/' in the extension is escaped and cannot start a new segment.
    path += "." + percentEncodedPathSegment(extension, false);
    if (directory) {
        path.push_back('/');
    }
    return withPath(path);
}

URL URL::deletingLastPathComponent() const {
    std::string path(parts().path);
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    // The root stays the root; "/a" gives "/" and "/a/b/" gives "/a/".
    if (path == "/") {
        return *this;
    }
    std::size_t slash = path.rfind('/');
    // A path with no '/' left, an empty one included, becomes "./".
    return withPath(slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1));
}

}  // namespace vx
