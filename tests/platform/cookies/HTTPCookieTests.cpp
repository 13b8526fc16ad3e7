/*
 * Tests building an HTTPCookie from a property map, writing it to a JSON archive and reading that
 * archive back strictly. fromProperties must refuse a map that lacks Name, Value or Path, or that
 * has neither Domain nor an OriginURL with a usable host. It must also refuse unknown keys, values
 * of the wrong type and control characters. When Domain is absent it takes the domain from the
 * origin's host. archivedData writes a fixed envelope of format, version and properties, and
 * refuses content that could not be read back. fromArchivedData accepts only that exact envelope,
 * up to 64 KiB, and returns nullopt for anything else, random bytes included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cookies/HTTPCookie.hpp"

namespace {

using vx::Data;
using vx::HTTPCookie;
namespace Keys = vx::HTTPCookiePropertyKeys;

// Both helpers copy byte for byte between std::string and Data, without changing any encoding.
Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }
std::string textOf(const Data& data) { return std::string(data.begin(), data.end()); }

// The smallest property set that is accepted. Each case removes or overrides keys from it.
HTTPCookie::Properties basicProperties() {
    return {{"Name", std::string("session")},
            {"Value", std::string("abc123")},
            {"Domain", std::string("example.org")},
            {"Path", std::string("/")}};
}

TEST(HTTPCookie, PropertiesFollowTheCookieRule) {
    struct Case {
        const char* label;
        std::vector<std::string> remove;
        HTTPCookie::Properties add;
        bool accepted;
    };
    using S = std::string;
    // Removals are applied first, then additions through insert_or_assign. A key named in both
    // lists therefore ends up with the added value, as in the Name and Value rows.
    const std::vector<Case> cases{
        {"complete", {}, {}, true},
        {"no name", {"Name"}, {}, false},
        {"no value", {"Value"}, {}, false},
        {"no path", {"Path"}, {}, false},
        {"neither domain nor origin", {"Domain"}, {}, false},
        {"origin without host", {"Domain"}, {{"OriginURL", S("file:///x")}}, false},
        {"origin that does not parse", {"Domain"}, {{"OriginURL", S("https://exa mple.org/")}}, false},
        // The host would be the byte FF, which no archive (JSON, UTF-8) can hold.
        {"origin whose host is not UTF-8", {"Domain"}, {{"OriginURL", S("http://%FF/")}}, false},
        {"origin whose host is UTF-8", {"Domain"}, {{"OriginURL", S("http://%C3%A9.example/")}}, true},
        {"unknown key", {}, {{"HttpOnly", S("TRUE")}}, false},
        {"date where text belongs", {"Path"}, {{"Path", HTTPCookie::Date{}}}, false},
        {"text where a date belongs", {}, {{"Expires", S("Thu, 01 Jan 2026 00:00:00 GMT")}}, false},
        {"date that is no number", {}, {{"Expires", HTTPCookie::Date(std::chrono::duration<double>(NAN))}}, false},
        {"name with ;", {"Name"}, {{"Name", S("a;b")}}, false},
        {"value with CR LF", {"Value"}, {{"Value", S("x\r\nSet-Cookie: evil=1")}}, false},
        {"value with DEL", {"Value"}, {{"Value", S("x\x7f")}}, false},
        {"value with NUL", {"Value"}, {{"Value", S("x\0y", 3)}}, false},
        {"value with spaces and UTF-8", {"Value"}, {{"Value", S("a b ä")}}, true},
        {"every other key", {}, {{"Max-Age", S("60")}, {"Secure", S("TRUE")}, {"SameSite", S("lax")}}, true},
    };
    for (const Case& c : cases) {
        HTTPCookie::Properties properties = basicProperties();
        for (const std::string& key : c.remove) {
            properties.erase(key);
        }
        for (const auto& [key, value] : c.add) {
            properties.insert_or_assign(key, value);
        }
        EXPECT_EQ(HTTPCookie::fromProperties(properties).has_value(), c.accepted) << c.label;
    }
}

TEST(HTTPCookie, DomainFromTheOriginsHost) {
    HTTPCookie::Properties properties = basicProperties();
    properties.erase("Domain");
    properties.emplace("OriginURL", std::string("https://shop.example.com:8443/cart?x=1"));
    std::optional<HTTPCookie> cookie = HTTPCookie::fromProperties(properties);
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->domain(), "shop.example.com");
    EXPECT_EQ(cookie->name(), "session");
    EXPECT_EQ(cookie->value(), "abc123");
    EXPECT_EQ(cookie->path(), "/");
    // The domain is the cookie's, not a property it was given: the archive holds exactly those.
    EXPECT_EQ(cookie->properties(), properties);
    std::optional<Data> archive = vx::archivedData(*cookie);
    ASSERT_TRUE(archive);
    // The archive has no Domain key, since the derived domain is not one of the given properties.
    EXPECT_EQ(textOf(*archive), R"({"format":"vx.http-cookie","version":1,"properties":{"Name":"session",)"
                                R"("Value":"abc123","Path":"/","OriginURL":"https://shop.example.com:8443/cart?x=1"}})");
    std::optional<HTTPCookie> restored = HTTPCookie::fromArchivedData(*archive);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->domain(), "shop.example.com");
    // Restoring derives the same domain again and yields a cookie equal to the original.
    EXPECT_EQ(*restored, *cookie);
}

// Expires is written as a bare JSON number with its fraction kept. The keys appear in the order
// shown, which is not alphabetical.
TEST(HTTPCookie, ArchiveIsTheDocumentedJSON) {
    HTTPCookie::Properties properties = basicProperties();
    properties.emplace("Expires", HTTPCookie::Date(std::chrono::duration<double>(1767225600.5)));
    properties.emplace("SameSite", std::string("strict"));
    std::optional<Data> archive = vx::archivedData(*HTTPCookie::fromProperties(properties));
    ASSERT_TRUE(archive);
    EXPECT_EQ(textOf(*archive),
              R"({"format":"vx.http-cookie","version":1,"properties":{"Name":"session","Value":"abc123",)"
              R"("Domain":"example.org","Path":"/","Expires":1767225600.5,"SameSite":"strict"}})");
}

TEST(HTTPCookie, RoundTripKeepsEveryProperty) {
    HTTPCookie::Properties properties;
    // Fills every key the class knows. Expires gets a negative fractional date, and every other
    // key gets text with UTF-8, a quote and a backslash, so JSON escaping must survive the round
    // trip.
    for (std::string_view key : HTTPCookie::propertyKeys()) {
        if (key == Keys::expires) {
            properties.emplace(key, HTTPCookie::Date(std::chrono::duration<double>(-1234.000123)));
        } else {
            properties.emplace(key, "text of " + std::string(key) + " \xc3\xa4 \"quoted\" \\");
        }
    }
    // OriginURL needs a URL that parses and has a host, so its filler text is replaced. Domain
    // keeps its filler text and is still accepted.
    properties["OriginURL"] = std::string("https://example.org/");
    std::optional<HTTPCookie> cookie = HTTPCookie::fromProperties(properties);
    ASSERT_TRUE(cookie);
    std::optional<Data> archive = vx::archivedData(*cookie);
    ASSERT_TRUE(archive);
    std::optional<HTTPCookie> restored = HTTPCookie::fromArchivedData(*archive);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->properties(), properties);
    EXPECT_EQ(*restored, *cookie);
}

// fromProperties accepts both cookies, but archiving them fails. Bytes that are not UTF-8 cannot
// go into the JSON, and a 64 KiB comment pushes the archive past the 64 KiB that the reader
// accepts.
TEST(HTTPCookie, ArchivingRefusesWhatCouldNotBeReadBack) {
    HTTPCookie::Properties invalidUTF8 = basicProperties();
    invalidUTF8["Comment"] = std::string("\xff\xfe");
    EXPECT_EQ(vx::archivedData(*HTTPCookie::fromProperties(invalidUTF8)), std::nullopt);

    HTTPCookie::Properties huge = basicProperties();
    huge["Comment"] = std::string(64 * 1024, 'c');
    EXPECT_EQ(vx::archivedData(*HTTPCookie::fromProperties(huge)), std::nullopt);
}

TEST(HTTPCookie, ArchivedDataReadingIsStrict) {
    const std::string good =
        R"({"format":"vx.http-cookie","version":1,"properties":{"Name":"n","Value":"v","Domain":"d.org","Path":"/"}})";
    ASSERT_TRUE(HTTPCookie::fromArchivedData(bytes(good)));
    // Valid JSON up to 64 KiB is read, so the limit is the size and not the content.
    std::string padded = good;
    // Inserts spaces before the first key so that the whole text is exactly 64 * 1024 bytes.
    // Whitespace inside the object is allowed, unlike whitespace before or after it.
    padded.insert(padded.find("\"format\""), std::string(64 * 1024 - good.size(), ' '));
    EXPECT_TRUE(HTTPCookie::fromArchivedData(bytes(padded)));

    struct Case {
        const char* label;
        std::string data;
    };
    // Splices the three fields in raw, so a case can make format or version any JSON token.
    auto archive = [](const std::string& format, const std::string& version, const std::string& properties) {
        return R"({"format":)" + format + R"(,"version":)" + version + R"(,"properties":{)" + properties + "}}";
    };
    const std::string base = R"("Name":"n","Value":"v","Domain":"d.org","Path":"/")";
    auto withProperties = [&](const std::string& properties) {
        return archive(R"("vx.http-cookie")", "1", properties);
    };
    // Each case differs from good in one respect. The envelope types are strict: version 1 is
    // read, while 1.0 and "1" are not.
    const std::vector<Case> cases{
        {"empty", ""},
        {"a JSON array", "[" + good + "]"},
        {"another format", archive(R"("other")", "1", base)},
        {"format as a number", archive("1", "1", base)},
        {"another version", archive(R"("vx.http-cookie")", "2", base)},
        {"version as a float", archive(R"("vx.http-cookie")", "1.0", base)},
        {"version as text", archive(R"("vx.http-cookie")", R"("1")", base)},
        {"no properties", R"({"format":"vx.http-cookie","version":1})"},
        {"unknown envelope key", R"({"format":"vx.http-cookie","version":1,"properties":{)" + base + R"(},"x":1})"},
        {"repeated envelope key", R"({"format":"vx.http-cookie","version":1,"version":1,"properties":{)" + base + "}}"},
        {"unknown property", withProperties(base + R"(,"HttpOnly":"TRUE")")},
        {"repeated property", withProperties(base + R"(,"Name":"m")")},
        {"missing Name", withProperties(R"("Value":"v","Domain":"d.org","Path":"/")")},
        {"neither Domain nor OriginURL", withProperties(R"("Name":"n","Value":"v","Path":"/")")},
        {"OriginURL whose host is not UTF-8", withProperties(R"("Name":"n","Value":"v","Path":"/","OriginURL":"http://%FF/")")},
        {"value with CR LF", withProperties(R"("Name":"n","Value":"v\r\nX: y","Domain":"d.org","Path":"/")")},
        {"number where text belongs", withProperties(R"("Name":1,"Value":"v","Domain":"d.org","Path":"/")")},
        {"text where a date belongs", withProperties(base + R"(,"Expires":"tomorrow")")},
        {"boolean date", withProperties(base + R"(,"Expires":true)")},
        {"infinite date", withProperties(base + R"(,"Expires":1e999)")},
        {"invalid UTF-8", withProperties(R"("Name":"n","Value":"v)" "\xc3\x28" R"(","Domain":"d.org","Path":"/")")},
        {"lone surrogate", withProperties(R"("Name":"n","Value":"\ud800","Domain":"d.org","Path":"/")")},
        {"something after the object", good + " "},
        {"a second object", good + good},
        {"something before the object", " " + good},
        {"over 64 KiB", withProperties(base + R"(,"Comment":")" + std::string(65 * 1024, 'c') + "\"")},
        {"cut short", good.substr(0, good.size() - 1)},
        {"deeply nested", R"({"format":)" + std::string(30000, '[') + std::string(30000, ']') + "}"},
    };
    // Every malformed input must give nullopt rather than a partial cookie.
    for (const Case& c : cases) {
        EXPECT_EQ(HTTPCookie::fromArchivedData(bytes(c.data)), std::nullopt) << c.label;
    }
}

// Fixed seed. The inputs run from 0 to 1393 bytes in steps of 7, and on even rounds they start
// with { and end with }, so they look like an object at both ends.
TEST(HTTPCookie, RandomBytesAreNoCookie) {
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        Data data(static_cast<std::size_t>(round) * 7);
        for (std::uint8_t& b : data) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        if (round % 2 == 0 && !data.empty()) {
            data.front() = '{';
            data.back() = '}';
        }
        EXPECT_EQ(HTTPCookie::fromArchivedData(data), std::nullopt);
    }
}

}  // namespace
