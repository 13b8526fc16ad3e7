#pragma once

#include <string>
#include <vector>

#include "Util/Controls/Ext+Window.hpp"

namespace vx::ui {
class Application;
}

namespace vx::gallery {

// The events one window reports while it resigns key twice (to a second window) and
// then closes; the second window's own events must not be among them. With `png`
// given, the window is saved there before it closes.
std::vector<NSWindow::KeyOrClose> windowEventsScene(ui::Application& app, const std::string& png = {});

const char* name(NSWindow::KeyOrClose event) noexcept;

// How Qt's loop serves the main queue.
struct MainQueueFacts {
    // From the end of a main-queue item that runs a 100 ms nested QEventLoop to the run of
    // an item a worker queued meanwhile; negative when it ran inside the nested loop.
    long strandedMs = 0;
    // Ticks of a 5 ms QTimer while 2,000 main-queue items each queue the next.
    int timerTicks = 0;
    // How long that chain took.
    double chainMs = 0;
};
MainQueueFacts measureMainQueue(ui::Application& app);

}  // namespace vx::gallery
