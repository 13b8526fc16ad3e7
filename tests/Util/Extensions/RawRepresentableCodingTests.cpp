/*
 * Checks that plist coding of enums and Tagged values goes through their raw value: an enum
 * encodes as its integer, and a Tagged string encodes as the string it wraps. Decoding an enum
 * accepts only raw values that name one of the cases listed by its CaseIterableTraits
 * specialization; a value of the wrong plist type fails with a different error kind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/Extensions/RawRepresentable+Coding.hpp"
#include "Util/Extensions/Tagged.hpp"

namespace {

enum class Autostart { launchHelper = 1, disabled = 2 };

struct NameTag {};
using Name = vx::Tagged<NameTag, std::string>;

} // namespace

// Decoding checks raw values against this list, so an integer that matches no case here is
// rejected as corrupted data.
template <>
struct vx::CaseIterableTraits<Autostart> {
    static std::vector<Autostart> allCases() { return {Autostart::launchHelper, Autostart::disabled}; }
};

TEST(RawRepresentableCoding, CodesTheRawValue) {
    using vx::plist::Value;
    // Autostart::disabled has the raw value 2, so the encoded array holds 2.
    EXPECT_EQ(vx::plist::encodeValue(std::vector<Autostart>{Autostart::disabled}), Value(vx::plist::Array{2}));
    EXPECT_EQ(vx::plist::decodeValue<std::vector<Autostart>>(vx::plist::Array{1}),
              std::vector<Autostart>{Autostart::launchHelper});
    EXPECT_EQ(vx::plist::encodeValue(std::vector<Name>{Name("a")}), Value(vx::plist::Array{"a"}));

    // A raw value that names no case does not decode; one of another type is a type mismatch.
    try {
        vx::plist::decodeValue<std::vector<Autostart>>(vx::plist::Array{3});
        FAIL();
    } catch (const vx::plist::DecodingError& error) {
        EXPECT_EQ(error.kind(), vx::plist::DecodingError::Kind::dataCorrupted);
        EXPECT_NE(error.debugDescription().find("from invalid Int32 value 3"), std::string::npos)
            << error.debugDescription();
    }
    try {
        vx::plist::decodeValue<std::vector<Autostart>>(vx::plist::Array{"1"});
        FAIL();
    } catch (const vx::plist::DecodingError& error) {
        EXPECT_EQ(error.kind(), vx::plist::DecodingError::Kind::typeMismatch);
    }
}
