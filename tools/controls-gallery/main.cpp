// controls-gallery --out DIR SCENE...: renders the window controls' scenes offscreen
// (unless QT_QPA_PLATFORM says otherwise), may write DIR/SCENE.png, and prints one JSON
// object a line with "scene" and the scene's facts. An unknown scene exits 64.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls-gallery/Scenes.hpp"
#include "controls-gallery/ViewScenes.hpp"
#include "dispatch/Runtime.hpp"
#include "ui/Application.hpp"

namespace {

constexpr int kUsage = 64;
const std::vector<std::string> kScenes{"window-events", "main-queue"};

int usage(const char* message) {
    std::fprintf(stderr, "controls-gallery: %s\nusage: controls-gallery [--out DIR] SCENE...\nscenes:", message);
    for (const auto& scene : kScenes) std::fprintf(stderr, " %s", scene.c_str());
    for (const auto& scene : vx::gallery::viewSceneNames()) std::fprintf(stderr, " %s", scene.c_str());
    std::fprintf(stderr, "\n");
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::vector<std::string> scenes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out") {
            if (++i == argc) return usage("--out needs a folder");
            out = argv[i];
        } else {
            bool known = false;
            for (const auto& scene : kScenes) known = known || scene == arg;
            for (const auto& scene : vx::gallery::viewSceneNames()) known = known || scene == arg;
            if (!known) return usage(("unknown scene: " + arg).c_str());
            scenes.push_back(arg);
        }
    }
    if (scenes.empty()) return usage("no scene given");

    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    vx::dispatch::initializeMainThread();
    int qtArgc = 1;
    vx::ui::Application app(qtArgc, argv);

    for (const auto& scene : scenes) {
        if (auto picture = vx::gallery::viewScene(app, scene)) {
            if (!out.empty()) picture->image.save(QString::fromStdString(out + "/" + scene + ".png"));
            std::printf("{\"scene\": \"%s\", %s}\n", scene.c_str(), picture->facts.c_str());
        } else if (scene == "window-events") {
            const auto events = vx::gallery::windowEventsScene(app, out.empty() ? "" : out + "/" + scene + ".png");
            std::string list;
            for (auto event : events) list += std::string(list.empty() ? "" : ", ") + "\"" + vx::gallery::name(event) + "\"";
            std::printf("{\"scene\": \"%s\", \"events\": [%s]}\n", scene.c_str(), list.c_str());
        } else {
            const auto facts = vx::gallery::measureMainQueue(app);
            std::printf("{\"scene\": \"%s\", \"strandedMs\": %ld, \"timerTicks\": %d}\n", scene.c_str(), facts.strandedMs,
                        facts.timerTicks);
        }
        std::fflush(stdout);
    }
    return 0;
}
