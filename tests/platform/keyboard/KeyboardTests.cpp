/*
 * Tests the keyboard module: the table from physical key positions to Linux evdev codes,
 * TestKeyboard, which types text from a named list of layouts with an active index, and
 * LiveKeyboard, which reads the layout of an X server started by the Xvfb helper. Each case
 * compares the text or code for a position with what that layout puts there. Both keyboard types
 * are also called from several threads at once.
 */
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "keyboard/Keyboard.hpp"
#include "support/xvfb/Xvfb.hpp"

namespace {

using vx::keyboard::evdevCode;
using vx::keyboard::LiveKeyboard;
using vx::keyboard::TestKeyboard;

TEST(KeyCodeTable, MapsPhysicalPositionsToEvdevKeys) {
    // Each pair is a position and the evdev code the table must give it.
    const std::pair<std::uint16_t, std::uint32_t> anchors[] = {
        {0, KEY_A},  {6, KEY_Z},      {12, KEY_Q},         {16, KEY_Y},    {18, KEY_1},      {27, KEY_MINUS},
        {41, KEY_SEMICOLON}, {46, KEY_M}, {50, KEY_GRAVE}, {10, KEY_102ND}, {93, KEY_YEN},   {83, KEY_KP1},
        {95, KEY_KPCOMMA},  // the keypad comma of JIS keyboards: HID usage 0x85, which Linux calls KPCOMMA
    };
    for (const auto& [code, evdev] : anchors) {
        EXPECT_EQ(evdevCode(code), evdev) << code;
    }
    // Positions with no entry, up to the largest 16-bit value, must give no code at all rather
    // than a default.
    for (const std::uint16_t none : {52, 66, 200, 65535}) {
        EXPECT_EQ(evdevCode(none), std::nullopt) << none;
    }
}

// The text before any upper-casing: dead keys give their spacing accent, keypad keys their digit.
TEST(TestKeyboard, TypesTheLayoutsFirstLevel) {
    struct Row {
        const char* layouts;
        std::size_t active;
        std::uint16_t code;
        std::optional<std::string> text;
    };
    // A layout that cannot give a letter gives std::nullopt ("ru" alone), but a list naming
    // another layout still types: "ru,de" at index 0 gives de's "z" for 16, and "de,us" at index 1
    // gives us's "y". The out-of-range index 7 still yields text.
    const Row rows[] = {
        {"us", 0, 0, "a"},      {"us", 0, 50, "`"},   {"us", 0, 83, "1"},    {"us", 0, 82, "0"},
        {"us", 0, 56 /* shift: no key in the table */, ""},
        {"de", 0, 27, "ß"},     {"de", 0, 50, "^"},   {"de", 0, 24, "´"},    {"de", 0, 16, "z"},
        {"fr", 0, 33, "^"},     {"fr", 0, 12, "a"},   {"us", 0, 71, ""},  // Num Lock types nothing
        {"us", 0, 95, "."},     {"jp", 0, 95, "."},
        {"ru", 0, 0, std::nullopt},
        {"ru,us", 0, 0, "a"},   {"us,ru", 1, 0, "a"}, {"ru,de", 0, 16, "z"}, {"de,us", 1, 16, "y"},
        {"de,fr", 7 /* out of range */, 0, "a"},
    };
    for (const Row& row : rows) {
        const TestKeyboard keyboard(row.layouts, row.active);
        // The message names layouts, index and code, so a failure points at its row.
        EXPECT_EQ(keyboard.typedText(row.code), row.text) << row.layouts << " " << row.active << " " << row.code;
    }
}

TEST(TestKeyboard, LayoutsThatDoNotCompileAreRejected) {
    EXPECT_THROW(TestKeyboard("no-such-layout"), std::invalid_argument);
}

TEST(TestKeyboard, ReadsTheActiveLayoutOnEveryCall) {
    TestKeyboard keyboard("us,de");
    EXPECT_EQ(keyboard.typedText(16), "y");
    keyboard.setActiveLayout(1);
    EXPECT_EQ(keyboard.typedText(16), "z");
    keyboard.setActiveLayout(0);
    EXPECT_EQ(keyboard.typedText(16), "y");
}

// Each thread writes only its own slot of texts, so the vector needs no lock. The busy wait on go
// makes all eight threads start typing together.
TEST(KeyboardConcurrency, EightThreadsAtOnce) {
    TestKeyboard keyboard("de,us");
    std::atomic<bool> go{false};
    std::vector<std::optional<std::string>> texts(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) {
            }
            for (int round = 0; round < 20; ++round) {
                // Even threads ask for 16 and odd threads for 6, which give "z" and "y" under de,
                // the active first layout.
                texts[i] = keyboard.typedText(i % 2 == 0 ? 16 : 6);
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i], i % 2 == 0 ? "z" : "y");
    }
}

TEST(LiveKeyboard, ReadsTheServersLayout) {
    vx::test::Xvfb xvfb;
    const LiveKeyboard keyboard(xvfb.displayName());
    EXPECT_EQ(keyboard.typedText(0), "a");
    EXPECT_EQ(keyboard.typedText(16), "y");
    EXPECT_EQ(keyboard.typedText(83), "1");
    // A position with no key gives an empty string here, not std::nullopt, which is kept for
    // having no layout.
    EXPECT_EQ(keyboard.typedText(200), "");

    std::vector<std::thread> threads;
    std::vector<std::optional<std::string>> texts(8);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        threads.emplace_back([&, i] { texts[i] = keyboard.typedText(0); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const auto& text : texts) {
        EXPECT_EQ(text, "a");
    }

    // A server that went away gives no layout, and the next call tries again without crashing.
    xvfb.kill();
    // Calling twice shows that a failed read is not cached as a crash or as a stale layout.
    EXPECT_EQ(keyboard.typedText(0), std::nullopt);
    EXPECT_EQ(keyboard.typedText(0), std::nullopt);
}

}  // namespace
