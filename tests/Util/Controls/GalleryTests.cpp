#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "controls-gallery/Scenes.hpp"
#include "support/qt/QtTestApplication.hpp"

namespace vx {
namespace {

TEST(MainQueueUnderQt, AWorkersItemRunsSoonAfterANestedLoopAndAChainLeavesTimersTicking) {
    const gallery::MainQueueFacts facts = gallery::measureMainQueue(testing::qtApplication());
    EXPECT_GE(facts.strandedMs, 0) << "the worker's item ran inside the nested loop";
    EXPECT_LE(facts.strandedMs, 20);
    EXPECT_GE(facts.timerTicks, 1) << "chain of " << facts.chainMs << " ms";
}

struct GalleryRun {
    int status;
    std::string output;
};

GalleryRun runGallery(const std::string& arguments) {
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen ") + VX_CONTROLS_GALLERY + " " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(ControlsGallery, PrintsOneJsonObjectPerSceneAndRefusesUnknownScenes) {
    const GalleryRun run = runGallery("window-events");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "{\"scene\": \"window-events\", \"events\": [\"resignedKey\", \"resignedKey\", \"willClose\"]}\n");
    const GalleryRun unknown = runGallery("window-events no-such-scene");
    EXPECT_EQ(unknown.status, 64);
    EXPECT_EQ(unknown.output, "");
}

TEST(ControlsGallery, PinSceneLaysTheChildOutInsideItsInsets) {
    const GalleryRun run = runGallery("pin");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "{\"scene\": \"pin\", \"child\": [10, 10, 180, 80]}\n");
}

}  // namespace
}  // namespace vx
