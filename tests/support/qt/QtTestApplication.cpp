#include "support/qt/QtTestApplication.hpp"

#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "ui/Application.hpp"

// Fontconfig, which Qt loads for its fonts, keeps a cache it never frees; LeakSanitizer
// reads these suppressions in every program that links this file.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace vx::testing {

ui::Application& qtApplication() {
    static ui::Application* const app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "vx-qt-tests";
        static char* argv[] = {name, nullptr};
        return new ui::Application(argc, argv);
    }();
    return *app;
}

bool execUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    ui::Application& app = qtApplication();
    if (done()) return true;
    bool met = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) {
            met = true;
            QCoreApplication::exit(0);
        }
    });
    poll.start(1);
    // exit, not quit: quit closes every window first.
    QTimer::singleShot(timeout, &poll, [] { QCoreApplication::exit(0); });
    app.exec();
    return met;
}

}  // namespace vx::testing
