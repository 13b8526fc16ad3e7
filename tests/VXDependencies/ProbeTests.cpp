/*
 * Runs the settings command-line tool as a child process and checks the single JSON line it
 * prints. It covers key names, modifier symbols, and encoding and decoding of stored shortcuts,
 * plus exit status 2 for bad values and 64 for usage errors. probe adds the tool path and by
 * default clears DISPLAY. One test starts an Xvfb server to show that key names follow its layout;
 * another decodes the tool's output with Python's plistlib. The expected encodings come from the
 * library's own storedValue, so tool and library must agree byte for byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRun.hpp"
#include "support/xvfb/Xvfb.hpp"
#include "VXDependencies/VXKeyboardShortcut.hpp"

namespace {

using Lines = std::vector<std::string>;

// Without a display unless `env` names one, so that key names never depend on the test's session.
Lines probe(std::vector<std::string> arguments, std::vector<std::string> env = {"DISPLAY="}) {
    // The tool path goes first, as the program to run, followed by the test's arguments.
    arguments.insert(arguments.begin(), VX_SETTINGS_TOOL);
    // A failing run comes back as a single "<status N>" line, which is what the error rows compare
    // against.
    return toolrun::linesOf(std::move(arguments), std::move(env));
}

// Two lowercase digits per byte, high nibble first; bytes 0x00 and 0x1f give "001f". This matches
// the form the shortcut-decode rows pass back in.
std::string hexOf(const vx::Data& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        static constexpr char digits[] = "0123456789abcdef";
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

TEST(SettingsProbe, AnswersWithOneLineOfJson) {
    // 0x120000 equals 1179648, the modifierFlags of the JSON rows below, so the tool's encoding of
    // that JSON must equal this one.
    vx::VXKeyboardShortcut taken(49, vx::CGEventFlags{0x120000});
    taken.alreadyTaken().replace(true);
    const std::string takenHex = hexOf(*vx::storedValue(taken));
    const std::string notTakenHex = hexOf(*vx::storedValue(vx::VXKeyboardShortcut(122, vx::CGEventFlags{0})));

    struct Row {
        std::vector<std::string> arguments;
        Lines expected;
    };
    // The rows cover several layout cases: with "de,us" key 16 reads "Z" from the first layout,
    // while with "ru,us" it reads "Y". Key 0 under "ru" alone gives "". The decode rows show that
    // valid hex which is no shortcut ("0001ff", "") prints null, while odd-length or non-hex text
    // exits with 2. Values one past their accepted range (65536, 2^64), a missing modifierFlags or
    // a non-bool alreadyTaken also exit with 2.
    const std::vector<Row> rows = {
        {{"key-name", "82"}, {R"("⌧")"}},
        {{"key-name", "49"}, {R"("Space")"}},
        {{"key-name", "0"}, {R"("")"}},
        {{"key-name", "0", "--layout", "de"}, {R"("A")"}},
        {{"key-name", "16", "--layout", "de,us"}, {R"("Z")"}},
        {{"key-name", "16", "--layout", "ru,us"}, {R"("Y")"}},
        {{"key-name", "27", "--layout", "de"}, {R"("SS")"}},
        {{"key-name", "0", "--layout", "ru"}, {R"("")"}},
        {{"key-name", "49", "--layout", "ru"}, {R"("Space")"}},
        {{"modifier-symbols", "1179648"}, {R"("⇧⌘")"}},
        {{"modifier-symbols", "0"}, {R"("")"}},
        {{"shortcut-encode", R"({"keyCode": 49, "modifierFlags": 1179648, "alreadyTaken": true})"}, {'"' + takenHex + '"'}},
        {{"shortcut-encode", R"({"keyCode": 122, "modifierFlags": 0})"}, {'"' + notTakenHex + '"'}},
        {{"shortcut-decode", takenHex}, {R"({"keyCode":49,"modifierFlags":1179648,"alreadyTaken":true})"}},
        {{"shortcut-decode", "0001ff"}, {"null"}},
        {{"shortcut-decode", ""}, {"null"}},
        // Bad arguments: status 2 and nothing on stdout.
        {{"key-name", "65536"}, {"<status 2>"}},
        {{"key-name", "-1"}, {"<status 2>"}},
        {{"modifier-symbols", "18446744073709551616"}, {"<status 2>"}},
        {{"shortcut-encode", R"({"keyCode": 65536, "modifierFlags": 0})"}, {"<status 2>"}},
        {{"shortcut-encode", R"({"keyCode": 1, "modifierFlags": -1})"}, {"<status 2>"}},
        {{"shortcut-encode", R"({"keyCode": 1})"}, {"<status 2>"}},
        {{"shortcut-encode", R"({"keyCode": 1, "modifierFlags": 0, "alreadyTaken": 1})"}, {"<status 2>"}},
        {{"shortcut-encode", "not json"}, {"<status 2>"}},
        {{"shortcut-decode", "abc"}, {"<status 2>"}},
        {{"shortcut-decode", "zz"}, {"<status 2>"}},
        {{"key-name", "0", "--layout", "no-such-layout"}, {"<status 2>"}},
        {{"key-name", "x", "--layout", "us"}, {"<status 2>"}},
        // Usage errors.
        {{}, {"<status 64>"}},
        {{"no-such-command"}, {"<status 64>"}},
        {{"key-name"}, {"<status 64>"}},
        {{"key-name", "1", "2"}, {"<status 64>"}},
        {{"key-name", "1", "--layout"}, {"<status 64>"}},
        {{"key-name", "1", "--layouts", "us"}, {"<status 64>"}},
        {{"key-name", "1", "--layout", "us", "de"}, {"<status 64>"}},
    };
    for (const Row& row : rows) {
        // The row's command is added to a failure message so a failing row can be told apart.
        EXPECT_EQ(probe(row.arguments), row.expected) << (row.arguments.empty() ? "" : row.arguments[0]);
    }
}

TEST(SettingsProbe, KeyNamesFollowTheServersLayout) {
    vx::test::Xvfb xvfb;
    const std::vector<std::string> env = {"DISPLAY=" + xvfb.displayName()};
    // Without a display this key reads "" (see the rows above); with the server it reads "A", so
    // the name comes from the server's keyboard.
    EXPECT_EQ(probe({"key-name", "0"}, env), Lines{R"("A")"});
    EXPECT_EQ(probe({"key-name", "16"}, env), Lines{R"("Y")"});
    EXPECT_EQ(probe({"key-name", "49"}, env), Lines{R"("Space")"});
    // --layout stands in for the server's keyboard even when there is one.
    EXPECT_EQ(probe({"key-name", "16", "--layout", "de"}, env), Lines{R"("Z")"});
}

// The stored data is a property list that other programs read as the three keys.
TEST(SettingsProbe, EncodedDataIsAPlainPropertyList) {
    // 65535 and 2^64 - 1 are the largest values the rows accept, since one more exits with status
    // 2.
    const Lines encoded = probe({"shortcut-encode", R"({"keyCode": 65535, "modifierFlags": 18446744073709551615})"});
    ASSERT_EQ(encoded.size(), 1u);
    // Drops the quotes around the JSON string to leave the bare hex.
    const std::string hex = encoded[0].substr(1, encoded[0].size() - 2);
    // The JSON gives no alreadyTaken, and the decoded dictionary must hold it as False, so the
    // encoder writes all three keys.
    EXPECT_EQ(toolrun::linesOf({VX_PYTHON, "-c",
                                "import plistlib, sys\n"
                                "print(plistlib.loads(bytes.fromhex(sys.argv[1])) == "
                                "{'keyCode': 65535, 'modifierFlags': 2**64 - 1, 'alreadyTaken': False})\n",
                                hex}),
              Lines{"True"});
}

}  // namespace
