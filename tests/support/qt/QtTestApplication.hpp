#pragma once

#include <chrono>
#include <functional>

namespace vx::ui {
class Application;
}

namespace vx::testing {

// The test program's application, made on first use on the main thread (programs built with
// vx_qt_test_main make it before any test), on the offscreen platform unless QT_QPA_PLATFORM
// names another, so that tests never need a display. It lives until the process ends. Before
// it is made, HOME and XDG_CONFIG_HOME point at a private folder, removed at exit, so that
// nothing Qt stores reaches the user's own configuration.
ui::Application& qtApplication();

// Runs QApplication::exec until `done` holds (looked at every millisecond) or `timeout`
// passes; false on time-out.
bool execUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace vx::testing
