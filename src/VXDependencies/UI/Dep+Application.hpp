#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "dependencies/DependencyProperty.hpp"

class QObject;
class QWidget;

namespace vx {

namespace NSApplication {

// The application's windows and its responder chain, called on the main thread. The live
// value works on the QApplication; the test value leaves it alone.
struct Dependency {
    // Every window of the application, hidden ones included.
    std::function<std::vector<QWidget*>()> windows;
    // Sends the action named `selector` up the responder chain: the focus widget of the
    // active window and its ancestors, the active window, the application object. The first
    // whose class has a public slot or invokable method of that name taking nothing or one
    // QObject* receives it, with `sender` (null when there is none). No receiver: nothing.
    std::function<void(std::string_view selector, QObject* sender)> sendAction;

    static Dependency liveValue();
    static Dependency testValue();
};

}  // namespace NSApplication

inline constexpr deps::DependencyProperty<NSApplication::Dependency> application{};

}  // namespace vx
