#pragma once

#include <memory>

class QSocketNotifier;

namespace vx::ui {

// Lets Qt's event loop on the main thread serve the main run loop as well: one thread,
// one loop, so main-queue items, run-loop timers and read sources interleave with window
// events. A notifier on the run loop's descriptor runs one pass that does not wait each
// time the loop has work. Nested Qt loops (a modal dialog's) serve it too, and one nested
// inside a main-queue item runs no other main-queue item.
class MainRunLoopBridge {
public:
    // On the main thread, once a QCoreApplication exists; throws std::logic_error otherwise.
    MainRunLoopBridge();
    ~MainRunLoopBridge();
    MainRunLoopBridge(const MainRunLoopBridge&) = delete;
    MainRunLoopBridge& operator=(const MainRunLoopBridge&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vx::ui
