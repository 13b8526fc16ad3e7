/*
 * Two measurements of the Qt event loop. windowEventsScene subscribes to one window's key-or-close
 * publisher, moves activation between two windows twice, closes both and returns what the watched
 * window reported. measureMainQueue first checks whether an item that a worker thread queues while
 * a main-queue item runs a nested QEventLoop is run inside that loop or only after it. It then
 * runs a chain of 2,000 self-queuing items and counts the ticks a 5 ms QTimer gets meanwhile.
 */
#include "controls-gallery/Scenes.hpp"

#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "combine/Sink.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "ui/Application.hpp"
#include "ui/Window.hpp"

namespace vx::gallery {

namespace {

using Clock = std::chrono::steady_clock;

void activate(ui::Application& app, ui::Window& window) {
    window.makeKeyAndOrderFront();
    // Each switch waits at most two seconds for activation and goes on even if it never happens.
    app.runUntil([&] { return window.isActiveWindow(); }, std::chrono::seconds(2));
}

}  // namespace

const char* name(NSWindow::KeyOrClose event) noexcept {
    // Any value other than resignedKey is named "willClose".
    return event == NSWindow::KeyOrClose::resignedKey ? "resignedKey" : "willClose";
}

std::vector<NSWindow::KeyOrClose> windowEventsScene(ui::Application& app, const std::string& png) {
    auto watched = ui::Window::make();
    auto other = ui::Window::make();
    watched->setTitle("Watched window");
    other->setTitle("Other window");
    watched->setGeometry(40, 40, 240, 160);
    other->setGeometry(320, 40, 240, 160);
    watched->setBackgroundColor(QColor(0x33, 0x66, 0x99));
    std::vector<NSWindow::KeyOrClose> events;
    auto handle =
        NSWindow::keyOrClosePublisher(watched) | combine::sink([&](NSWindow::KeyOrClose e) { events.push_back(e); });
    for (int round = 0; round < 2; ++round) {
        activate(app, *watched);
        activate(app, *other);
    }
    // The grab is taken before close(), while the window is still shown.
    if (!png.empty()) watched->grab().save(QString::fromStdString(png));
    watched->close();
    other->close();
    return events;
}

MainQueueFacts measureMainQueue(ui::Application& app) {
    MainQueueFacts facts;
    const auto main = dispatch::DispatchQueue::main();

    // A worker's item while a main-queue item runs a nested loop.
    std::atomic<bool> inside{false};
    std::optional<Clock::time_point> itemEnded;
    std::optional<Clock::time_point> workerItemRan;
    bool ranInside = false;
    main.async([&] {
        inside = true;
        std::thread worker([&] {
            // The 10 ms sleep makes the worker queue its item while the 100 ms nested loop is
            // still running.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            main.async([&] {
                ranInside = inside.load();
                workerItemRan = Clock::now();
            });
        });
        QEventLoop nested;
        QTimer::singleShot(100, &nested, &QEventLoop::quit);
        nested.exec();
        // Joined before the item returns, so the worker never outlives the locals it captured by
        // reference.
        worker.join();
        inside = false;
        itemEnded = Clock::now();
    });
    app.runUntil([&] { return workerItemRan.has_value(); }, std::chrono::seconds(5));
    if (workerItemRan && itemEnded) {
        // -1 marks a run inside the nested loop; otherwise the gap in milliseconds, so an item end
        // at 100 ms and a worker item at 103 ms gives 3.
        facts.strandedMs = ranInside ? -1
                                     : long(std::chrono::duration_cast<std::chrono::milliseconds>(*workerItemRan - *itemEnded).count());
    } else {
        // When either time is missing after the five-second wait, 5000 stands for "not run within
        // the wait".
        facts.strandedMs = 5000;
    }

    // A chain of items that each queue the next must leave Qt's timers running.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    int remaining = 2000;
    // step captures itself by reference and queues itself again until remaining reaches 0. From
    // 2000 it runs 2,000 times: the run that takes remaining from 1 to 0 queues nothing.
    std::function<void()> step = [&] {
        if (--remaining > 0) main.async(step);
    };
    const auto started = Clock::now();
    main.async(step);
    app.runUntil([&] { return remaining == 0; }, std::chrono::seconds(10));
    // The time includes runUntil noticing the end of the chain, and runUntil stops waiting after
    // ten seconds.
    facts.chainMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    timer.stop();
    facts.timerTicks = ticks;
    return facts;
}

}  // namespace vx::gallery
