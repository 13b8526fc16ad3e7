/*
 * Tests the controls gallery in two ways. In process, it checks main-queue timing and the
 * accessibility tree of the controls window. As a child program run through the shell, it compares
 * the gallery's JSON line per scene and its exit status to exact expectations. runGallery starts
 * the binary under a chosen Qt platform with standard error discarded and collects all of standard
 * output. TwoScreenGallery writes an offscreen configuration of two screens for the geometry
 * scenes, and ServePasteboard reads what the gallery serves on a test X display through an
 * X11Pasteboard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "controls-gallery/AccessibilityScene.hpp"
#include "controls-gallery/Scenes.hpp"
#include "pasteboard/X11Pasteboard.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "support/xvfb/ChildProcess.hpp"
#include "support/xvfb/XvfbTest.hpp"

namespace vx::gallery {
// Readable in a failure message.
void PrintTo(const AccessibleControl& control, std::ostream* out) {
    *out << "[" << control.role << ", " << control.name << (control.position.empty() ? "" : ", " + control.position) << "]";
}
}  // namespace vx::gallery

namespace vx {
namespace {

TEST(MainQueueUnderQt, AWorkersItemRunsSoonAfterANestedLoopAndAChainLeavesTimersTicking) {
    const gallery::MainQueueFacts facts = gallery::measureMainQueue(testing::qtApplication());
    // A non-negative value means the worker's item ran, and 20 ms is the longest it may wait.
    EXPECT_GE(facts.strandedMs, 0) << "the worker's item ran inside the nested loop";
    EXPECT_LE(facts.strandedMs, 20);
    EXPECT_GE(facts.timerTicks, 1) << "chain of " << facts.chainMs << " ms";
}

// What a screen reader meets in a window of every control: a named window, each control with a role and
// a name a person would say (an editable field by its label, rows as items of a list, a row that is a button
// holding the button), in reading order, each usable as what it is (a button pressed, a Tab stop focusable),
// and Tab going through the ones that take input, each named.
TEST(ControlsGallery, EveryControlHasARoleAndANameAndTabVisitsThemInReadingOrder) {
    // The window is read as a screen reader would, giving one record per element in reading order.
    const gallery::AccessibleWindow read = gallery::accessibilityScene(testing::qtApplication());
    using C = gallery::AccessibleControl;
    EXPECT_EQ(read.role, "window");
    EXPECT_EQ(read.name, "Controls");
    // Each entry is role, name and position in a list, and only list items carry a position such
    // as "2 of 3". Search appears twice: once as the label text and once as the editable field
    // named by it.
    EXPECT_EQ(read.controls, (std::vector<C>{{"button", "Close", ""},
                                             {"text", "Translation", ""},
                                             {"button", "Translate", ""},
                                             {"button", "Copy", ""},
                                             {"progress bar", "Loading", ""},
                                             {"text", "Search", ""},
                                             {"editable text", "Search", ""},
                                             {"progress bar", "Loading", ""},
                                             {"list", "Translations", ""},
                                             {"list item", "First row", "1 of 3"},
                                             {"list item", "Second row", "2 of 3"},
                                             {"list item", "Open", "3 of 3"},
                                             {"button", "Open", ""}}))
        << gallery::json(read);
    EXPECT_TRUE(read.inReadingOrder) << gallery::json(read);
    EXPECT_EQ(read.unusable, std::vector<std::string>()) << gallery::json(read);
    // Only controls that take input are Tab stops. The static text, progress bars and list items
    // are absent, while the list itself is one stop.
    EXPECT_EQ(read.tabOrder, (std::vector<std::string>{"Close", "Translate", "Copy", "Translations", "Open"})) << gallery::json(read);
}

// The exit status, or -1 when the process did not exit normally, together with its whole standard
// output.
struct GalleryRun {
    int status;
    std::string output;
};

GalleryRun runGallery(const std::string& arguments, const std::string& platform = "offscreen") {
    // The platform assignment prefixes the command, so only the child sees it. Standard error is
    // discarded, so the output holds only what the gallery prints.
    const std::string command = "QT_QPA_PLATFORM=" + platform + " " + VX_CONTROLS_GALLERY + " " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    // WEXITSTATUS is meaningful only after a normal exit, so a gallery that was killed reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(ControlsGallery, PrintsOneJsonObjectPerSceneAndRefusesUnknownScenes) {
    const GalleryRun run = runGallery("window-events");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "{\"scene\": \"window-events\", \"events\": [\"resignedKey\", \"resignedKey\", \"willClose\"]}\n");
    // One unknown scene name refuses the whole run with status 64 before the known scene prints
    // anything.
    const GalleryRun unknown = runGallery("window-events no-such-scene");
    EXPECT_EQ(unknown.status, 64);
    EXPECT_EQ(unknown.output, "");
}

// --help is no usage error: it prints the usage and a line of description for every scene the gallery runs.
TEST(ControlsGallery, HelpListsEverySceneWithALineEach) {
    const GalleryRun help = runGallery("--help");
    EXPECT_EQ(help.status, 0);
    // Running with no arguments at all is refused with 64, unlike --help.
    const GalleryRun refused = runGallery("");
    EXPECT_EQ(refused.status, 64);
    std::istringstream lines(help.output);
    std::vector<std::string> scenes;
    for (std::string line; std::getline(lines, line);) {
        // Only lines starting with two spaces list a scene; the usage line and any others are
        // skipped.
        if (line.rfind("  ", 0) != 0) continue;
        std::istringstream fields(line);
        std::string scene, description;
        fields >> scene;
        // Whatever follows the scene name and its leading blanks is taken as the description.
        std::getline(fields >> std::ws, description);
        EXPECT_FALSE(description.empty()) << scene << " has no description";
        scenes.push_back(scene);
    }
    for (const char* scene : {"window-events", "modal", "screen-reader", "close-button", "pin", "rounded-border"}) {
        EXPECT_NE(std::find(scenes.begin(), scenes.end(), scene), scenes.end()) << scene;
    }
    // There are 21 scenes in all, and the six named above must be among them.
    EXPECT_EQ(scenes.size(), 21u);
}

TEST(ControlsGallery, ViewScenesPrintWhatTheyDrew) {
    struct Case {
        const char* scene;
        const char* line;
    };
    const Case cases[] = {
        {"layer", R"({"scene": "layer", "size": [120, 80], "cornerRadius": 16, "cornerAlpha": 0, "border": "#ff0000", "centre": "#2050a0"})"},
        {"layer-negative",
         R"({"scene": "layer-negative", "size": [120, 80], "cornerRadius": 16, "cornerAlpha": 0, "border": "#ff0000", "centre": "#2050a0"})"},
        {"tint", R"({"scene": "tint", "size": [32, 32], "centre": "#00a000", "cornerAlpha": 0})"},
        {"spinner-light", R"({"scene": "spinner-light", "size": [22, 22], "animating": true, "ticking": true, "ticks": "lighter"})"},
        {"spinner-dark", R"({"scene": "spinner-dark", "size": [22, 22], "animating": true, "ticking": true, "ticks": "darker"})"},
        {"spinner-stopped",
         R"({"scene": "spinner-stopped", "size": [22, 22], "animating": false, "ticking": false, "transparent": true})"},
        {"close-button", R"({"scene": "close-button", "clickedByEscape": 1})"},
        {"pin", R"({"scene": "pin", "child": [10, 10, 180, 80]})"},
        {"plain-list",
         R"({"scene": "plain-list", "rows": ["#ff0000", "#00ff00", "#0000ff"], "separators": 0, "edges": ["#ff0000", "#ff0000"]})"},
        {"plain-list-12",
         R"({"scene": "plain-list-12", "rows": ["#ff0000", "#00ff00", "#0000ff"], "separators": 2, "edges": ["#ff0000", "#ff0000"]})"},
        {"view-that-fits", R"({"scene": "view-that-fits", "shown": "green"})"},
        {"view-that-fits-12", R"({"scene": "view-that-fits-12", "shown": "blue"})"},
        {"corner", R"({"scene": "corner", "cornerAlpha": 0, "edge": "#2050a0", "centre": "#2050a0"})"},
        {"rounded-border",
         R"({"scene": "rounded-border", "size": [120, 80], "cornerAlpha": 0, "border": "#ff0000", "centre": "#ffffff"})"},
    };
    std::string scenes, expected;
    // All scenes run in one invocation, so the output must be their lines in the order given.
    for (const Case& c : cases) {
        scenes += std::string(" ") + c.scene;
        expected += std::string(c.line) + "\n";
    }
    const GalleryRun run = runGallery(scenes);
    EXPECT_EQ(run.status, 0);
    // Colours are written as #rrggbb. plain-list and plain-list-12 differ only in their separator
    // count, 0 against 2, matching the in-process list test.
    EXPECT_EQ(run.output, expected);
}

TEST(ControlsGallery, ModalSceneShowsTheBoxCentredChildAndSessionAndEndsThemOnClose) {
#if defined(__SANITIZE_THREAD__)
    // Qt fills the 300 rows of the box on its own pooled threads; Qt is not instrumented, so
    // ThreadSanitizer reports their memory as raced. The presenter's tests cover it here.
    GTEST_SKIP() << "Qt's pooled fills are invisible to ThreadSanitizer";
#endif
    // The modal and its parent are both centred at (300, 250). After closing, no box, child window
    // or session remains, and the completion ran exactly once.
    const GalleryRun run = runGallery("modal");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              R"({"scene": "modal", "boxTitle": "Modal Background Box", "modalCentre": [300, 250], "parentCentre": [300, 250], )"
              R"("childWindow": true, "sessionActive": true, "afterClose": {"boxes": 0, "childWindow": false, )"
              R"("sessionActive": false, "completions": 1}})"
              "\n");
}

// One walk over every window the gallery shows and every form of modal, as a screen reader reads each
// when it closes: every window a named window or dialog (a modal is a dialog, named by its controller's
// title or else the application's name, as the untitled smart panel is), every element and every Tab stop
// named, in reading order.
TEST(ControlsGallery, AScreenReaderNamesEveryWindowAndEveryControlOfEveryScene) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Qt's pooled fills of the modal's box are invisible to ThreadSanitizer";
#endif
    const GalleryRun run = runGallery("screen-reader");
    ASSERT_EQ(run.status, 0);
    // The scene prints a single JSON document, which is parsed whole.
    const nlohmann::json read = nlohmann::json::parse(run.output);
    std::vector<std::pair<std::string, std::string>> windows;
    for (const nlohmann::json& window : read.at("windows")) {
        const std::string name = window.at("name");
        windows.emplace_back(window.at("role"), name);
        EXPECT_TRUE(window.at("readingOrder").get<bool>()) << window.dump();
        EXPECT_TRUE(window.at("unusable").empty()) << window.dump();
        for (const nlohmann::json& control : window.at("controls")) {
            // Each control is an array whose first entry is the role and second the name. The name
            // may not be empty, and the role may not begin with "role ".
            EXPECT_FALSE(control.at(1).get<std::string>().empty()) << name << ": " << control.dump();
            EXPECT_EQ(control.at(0).get<std::string>().rfind("role ", 0), std::string::npos) << name << ": " << control.dump();
        }
        for (const nlohmann::json& stop : window.at("tabOrder")) EXPECT_FALSE(stop.get<std::string>().empty()) << window.dump();
    }
    using W = std::pair<std::string, std::string>;
    // Windows are listed as role and name in the order they were read, and the Spinner title
    // appears three times.
    EXPECT_EQ(windows, (std::vector<W>{{"window", "Watched window"},
                                       {"window", "Other window"},
                                       {"dialog", "Vorta"},
                                       {"window", "Modal parent"},
                                       {"window", "Vorta"},
                                       {"window", "Close button"},
                                       {"window", "Pin"},
                                       {"window", "Spinner"},
                                       {"window", "Spinner"},
                                       {"window", "Spinner"},
                                       {"window", "Controls"},
                                       {"dialog", "Translation settings"},
                                       {"dialog", "Ready window"},
                                       {"window", "Presenter forms"}}))
        << run.output;
}

// The offscreen platform with two screens side by side, of different sizes.
class TwoScreenGallery : public ::testing::Test {
protected:
    void SetUp() override {
        // The configuration is written before each test, and its path is handed to the offscreen
        // platform through the configfile option.
        FILE* file = std::fopen(config_.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // The right screen starts where the left one ends, at x 1440, and is larger: 1920 x 1080
        // against 1440 x 900.
        std::fputs(R"({"screens": [{"name": "left", "x": 0, "y": 0, "width": 1440, "height": 900},
                                   {"name": "right", "x": 1440, "y": 0, "width": 1920, "height": 1080}]})",
                   file);
        std::fclose(file);
    }
    void TearDown() override { std::remove(config_.c_str()); }

    GalleryRun run(const std::string& arguments) const { return runGallery(arguments, "offscreen:configfile=" + config_); }

private:
    // A fixed file name under the test's temporary directory, removed again in TearDown.
    std::string config_ = ::testing::TempDir() + "gallery-two-screens.json";
};

TEST_F(TwoScreenGallery, SmartPanelKeepsInsideTheScreenUnderThePointer) {
    struct Case {
        const char* arguments;
        const char* panel;
    };
    // Panels are given as x, y, width, height. An origin x of -10 is moved to 32. A cursor on the
    // right screen moves the panel there, to 1440 + 32 = 1472. An origin y of 600 would push the
    // 680-high panel past 900, so it rises to 900 - 32 - 680 = 188.
    const Case cases[] = {
        {"--cursor 100,100 --origin -10,100", "[32, 100, 680, 680]"},
        {"--cursor 100,100 --origin 100,100", "[100, 100, 680, 680]"},
        {"--cursor 2000,500 --origin 100,100", "[1472, 100, 680, 680]"},
        {"--cursor 100,100 --origin 100,600", "[100, 188, 680, 680]"},
    };
    for (const Case& c : cases) {
        const GalleryRun result = run(std::string(c.arguments) + " smart-panel");
        EXPECT_EQ(result.status, 0) << c.arguments;
        EXPECT_EQ(result.output, std::string(R"({"scene": "smart-panel", "panel": )") + c.panel + "}\n") << c.arguments;
    }
    // A cursor with only one coordinate is refused with 64.
    EXPECT_EQ(runGallery("--cursor 100 smart-panel").status, 64);
}

TEST_F(TwoScreenGallery, LimitedFramesTheColourToTheScreenUnderThePointer) {
    struct Case {
        const char* cursor;
        const char* size;
    };
    // No desktop strip offscreen: 32 off each side, 32 more off the top.
    const Case cases[] = {
        {"100,100", "[1376, 836]"},
        {"2000,500", "[1856, 1016]"},
        {"-100,-100", "[3000, 3000]"},
    };
    for (const Case& c : cases) {
        const GalleryRun result = run(std::string("--cursor ") + c.cursor + " limited");
        EXPECT_EQ(result.status, 0) << c.cursor;
        EXPECT_EQ(result.output, std::string(R"({"scene": "limited", "size": )") + c.size + "}\n") << c.cursor;
    }
}

// Each test gets the X display that XvfbTest provides, whose name the gallery receives through
// DISPLAY.
class ServePasteboard : public test::XvfbTest {};

TEST_F(ServePasteboard, ServesTheTextWithItsTypesFromTheArgumentOrStandardInput) {
    using namespace std::chrono_literals;
    const std::string plain(pasteboard::plainTextType);
    pasteboard::X11Pasteboard::Options options;
    options.displayName = display();
    // The reader waits up to three seconds for each conversion it asks of the serving gallery.
    options.conversionTimeout = 3000ms;
    auto reader = pasteboard::X11Pasteboard::create(options);
    ASSERT_NE(reader, nullptr);
    const std::string text = "h\xC3\xA4llo \xF0\x9F\x8C\x8D";
    // The text is passed once as an argument and once as "-", read from standard input. The line
    // written to input keeps its trailing newline, as the expected string shows.
    for (const bool fromInput : {false, true}) {
        test::ChildProcess gallery({VX_CONTROLS_GALLERY, "--serve-pasteboard", fromInput ? "-" : text, "--type",
                                    "com.example.marker", "--seconds", "0.5"},
                                   {"DISPLAY=" + display()}, test::ChildProcess::StandardError::inherited,
                                   test::ChildProcess::StandardInput::pipe);
        if (fromInput) {
            gallery.writeLine(text);
            gallery.closeInput();
        }
        // Reading starts only after the gallery prints ready.
        ASSERT_TRUE(gallery.waitForLine("ready"));
        EXPECT_EQ(reader->string(plain), fromInput ? text + "\n" : text);
        const auto types = reader->types();
        ASSERT_TRUE(types.has_value());
        // The plain-text type is offered first, and the type passed with --type last.
        EXPECT_EQ(types->front(), plain);
        EXPECT_EQ(types->back(), "com.example.marker");
        // The gallery serves for 0.5 seconds and must then exit with status 0 within five.
        const auto status = gallery.wait(5s);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    // --seconds without a value is refused with 64.
    EXPECT_EQ(runGallery("--serve-pasteboard x --seconds").status, 64);
}

}  // namespace
}  // namespace vx
