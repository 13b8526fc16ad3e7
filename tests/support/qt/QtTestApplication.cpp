#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/files/TemporaryFolder.hpp"
#include "ui/Application.hpp"

// Fontconfig, which Qt loads for its fonts, keeps a cache it never frees, and so does the
// browser engine (web view tests) with objects of its process-wide state; LeakSanitizer
// reads these suppressions in every program that links this file.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libQt6WebEngineCore.so\n";
}

// Qt is not built for ThreadSanitizer: its painting splits large fills across its thread pool and
// hands the parts over with atomics the sanitizer cannot see, so the memory those parts allocate and
// copy shows as races between Qt's own threads. The allocations and libc calls of Qt's core and
// painting are left unchecked, as their code is; ours never runs on Qt's pooled threads.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n";
}

namespace vx::testing {

namespace {

// Windows go with deleteLater(): deleting them after each test keeps leak checks exact
// and keeps one test's windows out of the next.
class FlushDeferredDeletes : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Qt writes its own settings (QtProject.conf, the file dialog's history) under the user's
// configuration folder: a test run must leave the real one alone. A child of the test program
// (a death test, the program started again as a helper) inherits the folder and leaves it to
// the program that made it, since it may end without running destructors.
class PrivateHome {
public:
    PrivateHome() {
        if (const char* inherited = std::getenv(kVariable); inherited && std::filesystem::is_directory(inherited)) return;
        const auto& path = folder_.emplace().path();
        std::filesystem::create_directories(path / ".config");
        ::setenv(kVariable, path.c_str(), 1);
        ::setenv("HOME", path.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path / ".config").c_str(), 1);
    }

private:
    static constexpr const char* kVariable = "VX_QT_TEST_HOME";
    std::optional<vx::test::TemporaryFolder> folder_;  // none when inherited
};

}  // namespace

ui::Application& qtApplication() {
    static ui::Application* const app = [] {
        static const PrivateHome home;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "vx-qt-tests";
        static char* argv[] = {name, nullptr};
        auto* application = new ui::Application(argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new FlushDeferredDeletes);
        return application;
    }();
    return *app;
}

bool execUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return qtApplication().runUntil(done, timeout);
}

}  // namespace vx::testing
