// What a suite file's bytes load as: only what the writer can write back, tried just below and just above the
// limits. XML suites near the limits are the fuzz harness settings_file_limits's, whose seeds the replay runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DefaultsFixture.hpp"
#include "defaults/SuiteFile.hpp"
#include "plist/BinaryWriter.hpp"

using vx::defaults::detail::loadSuite;
using vx::plist::Dictionary;
using vx::plist::Value;

namespace {

// {"blob": <dataBytes bytes>, "lists": an array holding 200 times one array of 4900 distinct integers}: one
// array read 200 times stays within the reader's 1000000 values, and the writer writes it out 200 times.
std::vector<std::uint8_t> sharedArrays(std::size_t dataBytes) {
    constexpr std::size_t copies = 200;
    constexpr std::size_t integers = 4900;
    std::vector<std::vector<std::uint8_t>> objects;
    objects.push_back({0xD2, 0, 1, 0, 2, 0, 3, 0, 4}); // references are two bytes
    objects.push_back({0x54, 'b', 'l', 'o', 'b'});
    objects.push_back({0x55, 'l', 'i', 's', 't', 's'});
    std::vector<std::uint8_t> data = {0x4F, 0x12};
    putBigEndian(data, dataBytes, 4);
    data.resize(data.size() + dataBytes, 0x5A);
    objects.push_back(std::move(data));
    std::vector<std::uint8_t> outer = {0xAF, 0x11};
    putBigEndian(outer, copies, 2);
    for (std::size_t i = 0; i < copies; ++i) {
        putBigEndian(outer, 5, 2);
    }
    objects.push_back(std::move(outer));
    std::vector<std::uint8_t> inner = {0xAF, 0x11};
    putBigEndian(inner, integers, 2);
    for (std::size_t i = 0; i < integers; ++i) {
        putBigEndian(inner, 6 + i, 2);
    }
    objects.push_back(std::move(inner));
    for (std::size_t i = 0; i < integers; ++i) {
        std::vector<std::uint8_t> integer = {0x11};
        putBigEndian(integer, 1000 + i, 2);
        objects.push_back(std::move(integer));
    }
    return binaryPlist(objects, 4, 2);
}

} // namespace

TEST(SuiteFile, LoadsWhatTheWriterCanWriteBackAndNothingElse) {
    if (largeDocumentsTooSlow) {
        GTEST_SKIP() << "documents near 64 MiB under ThreadSanitizer";
    }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"binary, shared arrays written out just under 64 MiB", sharedArrays(61u << 20), true},
        {"binary, shared arrays written out past 64 MiB", sharedArrays(63u << 20), false},
        {"a document past 64 MiB", std::vector<std::uint8_t>((64u << 20) + 1, ' '), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vx::defaults::detail::LoadedSuite loaded = loadSuite(c.bytes);
        ASSERT_EQ(loaded.dictionary.has_value(), c.loads) << loaded.reason;
        if (c.loads) {
            // Accepted means writable, and what is written loads as the same suite.
            const std::vector<std::uint8_t> written = vx::plist::writeBinary(*loaded.dictionary);
            EXPECT_LE(written.size(), 64u << 20);
            EXPECT_EQ(loadSuite(written).dictionary, loaded.dictionary);
        } else if (c.bytes.size() > 1000 && c.bytes.size() <= (64u << 20)) {
            EXPECT_NE(loaded.reason.find("could not be written back"), std::string::npos) << loaded.reason;
        }
    }
}
