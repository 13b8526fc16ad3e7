// controls-gallery --out DIR SCENE...: renders the window controls' scenes offscreen
// (unless QT_QPA_PLATFORM says otherwise), may write DIR/SCENE.png, and prints one JSON
// object a line with "scene" and the scene's facts. An unknown scene exits 64.
// controls-gallery --serve-pasteboard TEXT [--type T]... --seconds S: puts TEXT (`-`: standard
// input) with the further types on the X11 clipboard through writeString, prints "ready" and
// serves it for S seconds.
// smart-panel takes --cursor X,Y (where the pointer is put) and --origin X,Y (the panel's
// top-left corner), limited takes --cursor X,Y; global coordinates on the platform's screens,
// 0,0 when not given. screen-reader runs every scene that shows a window and every form of modal,
// and prints each window as a screen reader reads it when it closes.
#include <QPoint>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Util/Controls/Ext+Pasteboard.hpp"
#include "pasteboard/X11Pasteboard.hpp"

#include "controls-gallery/AccessibilityScene.hpp"
#include "controls-gallery/DeclarativeScenes.hpp"
#include "controls-gallery/ModalScene.hpp"
#include "controls-gallery/PanelScene.hpp"
#include "controls-gallery/Scenes.hpp"
#include "controls-gallery/ViewScenes.hpp"
#include "dispatch/Runtime.hpp"
#include "ui/Application.hpp"

namespace {

// Returned for every bad command line, an unknown scene included.
constexpr int kUsage = 64;
// Scenes main runs through its own dispatch chain rather than through viewScene or
// declarativeScene; allScenes lists them first.
const std::vector<std::string> kScenes{"window-events", "main-queue",    "modal",
                                       "smart-panel",   "limited",       "accessibility",
                                       "screen-reader"};

// One line a scene for --help; every scene the gallery knows has one.
const char* describe(const std::string& scene) {
    // Searched by name; the order of --help comes from allScenes, not from this table.
    static const std::vector<std::pair<std::string, const char*>> lines{
        {"window-events", "the key and close events of a window that loses key twice, then closes"},
        {"main-queue", "how Qt's event loop serves the main queue"},
        {"modal", "a controller presented as a modal window over a parent, and the parent once it closed"},
        {"smart-panel", "where a smart panel lands beside the pointer (--cursor, --origin)"},
        {"limited", "the frame kept to the screen under the pointer (--cursor)"},
        {"accessibility", "a window with every control, as a screen reader finds it"},
        {"screen-reader", "every window and form of modal, each read as a screen reader reads it"},
        {"layer", "a layer with rounded corners over what lies under the window"},
        {"layer-negative", "the same with a negative corner radius, drawn square"},
        {"tint", "a template image tinted with a colour"},
        {"spinner-light", "the spinner on a light appearance"},
        {"spinner-dark", "the spinner on a dark appearance"},
        {"spinner-stopped", "the spinner once stopped"},
        {"close-button", "the close button, and the clicks it sends"},
        {"pin", "a view pinned with insets inside a window"},
        {"plain-list", "a plain list of three rows and their separators"},
        {"plain-list-12", "the same on the older toolkit level"},
        {"view-that-fits", "the first of three views that fits the width"},
        {"view-that-fits-12", "the same on the older toolkit level"},
        {"corner", "a colour with continuous rounded corners"},
        {"rounded-border", "a rounded border around a clear view"},
    };
    for (const auto& [name, line] : lines) {
        if (name == scene) return line;
    }
    // A scene missing from the table prints in --help with an empty description.
    return "";
}

// The order of --help: main's own scenes, then the view scenes, then the declarative ones.
std::vector<std::string> allScenes() {
    std::vector<std::string> all = kScenes;
    for (const auto& scene : vx::gallery::viewSceneNames()) all.push_back(scene);
    for (const auto& scene : vx::gallery::declarativeSceneNames()) all.push_back(scene);
    return all;
}

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: controls-gallery [--out DIR] [--cursor X,Y] [--origin X,Y] SCENE...\n"
                 "       controls-gallery --serve-pasteboard TEXT [--type T]... --seconds S\n"
                 "Renders each scene (offscreen when QT_QPA_PLATFORM=offscreen), prints its facts as one JSON line\n"
                 "and, with --out, writes DIR/SCENE.png. Scenes:\n");
    // Names are padded to 18 columns so the descriptions line up.
    for (const auto& scene : allScenes()) std::fprintf(to, "  %-18s %s\n", scene.c_str(), describe(scene));
}

// Returns kUsage so a caller can return it straight from main.
int usage(const char* message) {
    std::fprintf(stderr, "controls-gallery: %s\n", message);
    printUsage(stderr);
    return kUsage;
}

// Owns the clipboard with the text for a while; the pasteboard's own thread answers.
int servePasteboard(int argc, char** argv) {
    // Every argument, the leading --serve-pasteboard included, is read as an option followed by
    // its value, so argv[1] onwards goes in pairs.
    std::string text;
    std::vector<std::string> types;
    // -1 marks that --seconds has not been given yet; the check after the loop relies on it.
    double seconds = -1;
    bool haveText = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option in last place has no value and fails here instead of reading past argv.
        if (i + 1 == argc) return usage((arg + " needs a value").c_str());
        const std::string value = argv[++i];
        if (arg == "--serve-pasteboard") {
            text = value;
            haveText = true;
        } else if (arg == "--type") {
            types.push_back(value);
        } else if (arg == "--seconds") {
            char* end = nullptr;
            seconds = std::strtod(value.c_str(), &end);
            // The whole value must be a number of at least zero: "2.5" passes, while "", "2s" and
            // "-1" are refused.
            if (value.empty() || *end != '\0' || seconds < 0) return usage(("not a number of seconds: " + value).c_str());
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (!haveText || seconds < 0) return usage("--serve-pasteboard needs TEXT and --seconds");
    // "-" takes all of standard input up to its end, newlines included.
    if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    auto pasteboard = vx::pasteboard::X11Pasteboard::create();
    vx::writeString(*pasteboard, text, types);
    // Flushed at once so a process reading through a pipe sees "ready" while the clipboard is
    // being served, not when the program ends.
    std::puts("ready");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 0;
}

// "X,Y" as a point.
std::optional<QPoint> point(const std::string& text) {
    int x = 0, y = 0;
    char end = 0;
    // The trailing %c makes anything after Y a third conversion: "3,4" gives two and passes,
    // "3,4x" gives three and "3" gives one, both refused.
    if (std::sscanf(text.c_str(), "%d,%d%c", &x, &y, &end) != 2) return std::nullopt;
    return QPoint(x, y);
}

}  // namespace

int main(int argc, char** argv) {
    // Help is given only when it is the one argument; after other arguments "--help" would be
    // taken as an unknown scene.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        printUsage(stdout);
        return 0;
    }
    // Recognised only as the first argument; servePasteboard parses all the rest itself.
    if (argc > 1 && std::string(argv[1]) == "--serve-pasteboard") return servePasteboard(argc, argv);
    std::string out;
    std::vector<std::string> scenes;
    QPoint cursor, origin;
    // Options and scenes may come in any order; scenes run in the order given, and a name given
    // twice runs twice.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out") {
            if (++i == argc) return usage("--out needs a folder");
            out = argv[i];
        } else if (arg == "--cursor" || arg == "--origin") {
            // A missing value and a malformed point give the same usage message.
            const auto given = ++i == argc ? std::nullopt : point(argv[i]);
            if (!given) return usage((arg + " needs X,Y").c_str());
            (arg == "--cursor" ? cursor : origin) = *given;
        } else {
            bool known = false;
            // Checked against the same three lists allScenes joins, so any scene --help shows is
            // accepted.
            for (const auto& scene : kScenes) known = known || scene == arg;
            for (const auto& scene : vx::gallery::viewSceneNames()) known = known || scene == arg;
            for (const auto& scene : vx::gallery::declarativeSceneNames()) known = known || scene == arg;
            if (!known) return usage(("unknown scene: " + arg).c_str());
            scenes.push_back(arg);
        }
    }
    if (scenes.empty()) return usage("no scene given");

    // Offscreen only when the variable is unset; any value already set, even an empty one, is left
    // alone.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    vx::dispatch::initializeMainThread();
    // Qt is given only the program name, so none of the gallery's own options reach Qt's argument
    // parsing.
    int qtArgc = 1;
    vx::ui::Application app(qtArgc, argv);

    // Each scene prints one JSON line with "scene" first, flushed before the next scene starts.
    for (const auto& scene : scenes) {
        auto picture = vx::gallery::viewScene(app, scene);
        // View scenes are tried first, then declarative ones; only the names neither knows reach
        // the chain below.
        if (!picture) picture = vx::gallery::declarativeScene(scene);
        if (picture) {
            // A failed save is not reported; the facts are printed all the same.
            if (!out.empty()) picture->image.save(QString::fromStdString(out + "/" + scene + ".png"));
            std::printf("{\"scene\": \"%s\", %s}\n", scene.c_str(), picture->facts.c_str());
        } else if (scene == "modal") {
            // Scenes that save their own picture are given an empty path when --out is absent.
            const auto facts = vx::gallery::modalScene(app, out.empty() ? "" : out + "/" + scene + ".png");
            std::printf("{\"scene\": \"%s\", %s}\n", scene.c_str(), facts.c_str());
        } else if (scene == "accessibility") {
            std::printf("{\"scene\": \"%s\", %s}\n", scene.c_str(), vx::gallery::json(vx::gallery::accessibilityScene(app)).c_str());
        } else if (scene == "screen-reader") {
            std::printf("{\"scene\": \"%s\", %s}\n", scene.c_str(), vx::gallery::json(vx::gallery::screenReaderScene(app)).c_str());
        } else if (scene == "smart-panel") {
            std::printf("{\"scene\": \"%s\", %s}\n", scene.c_str(), vx::gallery::smartPanelScene(cursor, origin).c_str());
        } else if (scene == "limited") {
            std::printf("{\"scene\": \"%s\", %s}\n", scene.c_str(), vx::gallery::limitedScene(cursor).c_str());
        } else if (scene == "window-events") {
            const auto events = vx::gallery::windowEventsScene(app, out.empty() ? "" : out + "/" + scene + ".png");
            std::string list;
            // Joins the event names as a JSON array of strings, e.g. "a", "b" with a comma only
            // between them.
            for (auto event : events) list += std::string(list.empty() ? "" : ", ") + "\"" + vx::gallery::name(event) + "\"";
            std::printf("{\"scene\": \"%s\", \"events\": [%s]}\n", scene.c_str(), list.c_str());
        } else {
            // Validation leaves main-queue as the only name that can reach here.
            const auto facts = vx::gallery::measureMainQueue(app);
            std::printf("{\"scene\": \"%s\", \"strandedMs\": %ld, \"timerTicks\": %d}\n", scene.c_str(), facts.strandedMs,
                        facts.timerTicks);
        }
        std::fflush(stdout);
    }
    return 0;
}
