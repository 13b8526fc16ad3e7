#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "data/Data.hpp"

namespace vx {

// The keys of a cookie's properties.
namespace HTTPCookiePropertyKeys {
inline constexpr std::string_view name = "Name";
inline constexpr std::string_view value = "Value";
inline constexpr std::string_view domain = "Domain";
inline constexpr std::string_view path = "Path";
// A date; every other property is text.
inline constexpr std::string_view expires = "Expires";
inline constexpr std::string_view maximumAge = "Max-Age";
inline constexpr std::string_view secure = "Secure";
inline constexpr std::string_view comment = "Comment";
inline constexpr std::string_view commentURL = "CommentURL";
inline constexpr std::string_view discard = "Discard";
inline constexpr std::string_view port = "Port";
inline constexpr std::string_view version = "Version";
inline constexpr std::string_view originURL = "OriginURL";
inline constexpr std::string_view sameSitePolicy = "SameSite";
}  // namespace HTTPCookiePropertyKeys

// One HTTP cookie, made from and kept as its properties.
class HTTPCookie {
public:
    // Seconds since 1970, kept as a double so that an archived date comes back unchanged.
    using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;
    using PropertyValue = std::variant<std::string, Date>;
    using Properties = std::map<std::string, PropertyValue, std::less<>>;

    // Every key above, in their order: the order of an archive's properties too.
    static const std::vector<std::string_view>& propertyKeys();

    // A cookie needs "Name", "Value" and "Path", and "Domain" or else an
    // "OriginURL" whose host (escapes decoded, valid UTF-8) becomes the domain; the properties stay as
    // given. None for a missing one, an unknown key, a value of the wrong kind, or a name or value with a
    // control character or ";", which no Cookie header could carry.
    static std::optional<HTTPCookie> fromProperties(Properties properties);

    // None for anything but what archivedData writes, or a cookie it would refuse.
    static std::optional<HTTPCookie> fromArchivedData(const Data& data);

    // Exactly the properties the cookie was made from.
    const Properties& properties() const { return properties_; }
    const std::string& name() const;
    const std::string& value() const;
    const std::string& domain() const;
    const std::string& path() const;

    friend bool operator==(const HTTPCookie&, const HTTPCookie&) = default;

private:
    HTTPCookie(Properties properties, std::string domain)
        : properties_(std::move(properties)), domain_(std::move(domain)) {}

    const std::string& text(std::string_view key) const;

    Properties properties_;
    // "Domain", or the host of "OriginURL" when that is missing or empty.
    std::string domain_;
};

// The cookie's properties as UTF-8 JSON:
//   {"format":"vx.http-cookie","version":1,"properties":{"Name":"…",…,"Expires":1767225600.5}}
// with the properties in key order. None when a text is not valid UTF-8 or the
// archive would outgrow what fromArchivedData reads.
std::optional<Data> archivedData(const HTTPCookie& cookie);

}  // namespace vx
