/*
 * Checks that vx::keyName turns a key code into a display name read from the keyboard, using
 * TestKeyboard for fixed layout lists and LiveKeyboard against a virtual X server. Ordinary keys
 * are named by the upper-cased text a layout produces, while some codes get the same table name on
 * every layout. Each call reads the keyboard afresh, and lookups from several threads at once must
 * give the same names as single calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "VXDependencies/KeyDisplayNames.hpp"
#include "keyboard/Keyboard.hpp"
#include "support/xvfb/Xvfb.hpp"

namespace {

using vx::keyboard::TestKeyboard;

TEST(KeyNamesFromLayouts, UpperCaseTextOfTheAsciiCapableLayout) {
    struct Row {
        const char* layouts;
        std::size_t active;
        std::uint16_t code;
        const char* name;
    };
    // Each row gives a comma-separated layout list, the index of the active layout, a key code and
    // the expected name; "ru" alone must give an empty name while "ru,us" with Russian active
    // gives "A", so a later ASCII-capable layout in the list supplies the text.
    const Row rows[] = {
        {"us", 0, 0, "A"},    {"us", 0, 16, "Y"},    {"us", 0, 50, "`"},   {"us", 0, 10, "<"},
        {"us", 0, 27, "-"},   {"us", 0, 83, "1"},
        {"de", 0, 16, "Z"},   {"de", 0, 6, "Y"},     {"de", 0, 27, "SS"},  {"de", 0, 41, "Ö"},
        {"de", 0, 50, "^"},   {"de", 0, 24, "´"},
        {"fr", 0, 12, "A"},   {"fr", 0, 0, "Q"},     {"fr", 0, 13, "Z"},   {"fr", 0, 41, "M"},
        {"fr", 0, 46, ","},   {"fr", 0, 18, "&"},
        {"gb", 0, 10, "\\"},  {"jp", 0, 93, "\\"},
        {"ru", 0, 0, ""},     {"ru,us", 0, 0, "A"},
    };
    for (const Row& row : rows) {
        const TestKeyboard keyboard(row.layouts, row.active);
        EXPECT_EQ(vx::keyName(row.code, keyboard), row.name) << row.layouts << " " << row.code;
    }
}

TEST(KeyNamesFromLayouts, TableNamesComeFirstOnEveryLayout) {
    for (const char* layouts : {"us", "de", "fr", "gb", "jp", "ru", "ru,us"}) {
        const TestKeyboard keyboard(layouts);
        EXPECT_EQ(vx::keyName(49, keyboard), "Space") << layouts;
        EXPECT_EQ(vx::keyName(82, keyboard), "⌧") << layouts;
        // A code with no name yields an empty string rather than an error.
        EXPECT_EQ(vx::keyName(200, keyboard), "") << layouts;
    }
}

TEST(KeyNamesFromLayouts, NothingIsCached) {
    TestKeyboard keyboard("us,fr");
    EXPECT_EQ(vx::keyName(12, keyboard), "Q");
    // Switching to the second layout must change the answer at once, which a cached name would
    // hide.
    keyboard.setActiveLayout(1);
    EXPECT_EQ(vx::keyName(12, keyboard), "A");
}

TEST(KeyNamesFromLayouts, LiveOnTheServersKeyboard) {
    vx::test::Xvfb xvfb;
    const vx::keyboard::LiveKeyboard keyboard(xvfb.displayName());
    EXPECT_EQ(vx::keyName(0, keyboard), "A");
    EXPECT_EQ(vx::keyName(16, keyboard), "Y");
    EXPECT_EQ(vx::keyName(49, keyboard), "Space");
    // Once the server is gone, layout-based names come back empty while table names such as Space
    // still resolve.
    xvfb.kill();
    EXPECT_EQ(vx::keyName(0, keyboard), "");
    EXPECT_EQ(vx::keyName(49, keyboard), "Space");
}

TEST(KeyNamesFromLayoutsConcurrency, EightThreadsAtOnce) {
    vx::test::Xvfb xvfb;
    const vx::keyboard::LiveKeyboard live(xvfb.displayName());
    const TestKeyboard german("de");
    std::atomic<bool> go{false};
    std::vector<std::string> names(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < names.size(); ++i) {
        threads.emplace_back([&, i] {
            // Spin until go is set, so all eight lookups start as close together as possible.
            while (!go.load()) {
            }
            // Each thread asks twice: once on the test keyboard, once on the server's.
            names[i] = vx::keyName(16, german) + vx::keyName(i % 2 == 0 ? 16 : 49, live);
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Even-indexed threads asked the server for code 16 and get "ZY"; odd ones asked for 49
        // and get "ZSpace".
        EXPECT_EQ(names[i], i % 2 == 0 ? "ZY" : "ZSpace");
    }
}

}  // namespace
