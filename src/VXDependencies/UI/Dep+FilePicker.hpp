#pragma once

#include <functional>

#include "dependencies/DependencyProperty.hpp"
#include "dependencies/Unimplemented.hpp"
#include "tasks/Task.hpp"

class QFileDialog;
class QWidget;

namespace vx {

// Shows an open panel as a sheet on a window and waits for the user's answer. `open` is
// called on the main thread; its caller is suspended, not blocked, and goes on on the main
// thread. The panel is the caller's: set up before and read back after.
struct FilePicker {
    // The panel's result code: QDialog::Accepted (1) or QDialog::Rejected (0).
    using ModalResponse = int;
    using Open = std::function<tasks::Task<ModalResponse>(QFileDialog& panel, QWidget& window)>;

    // Made inside a lambda so that the issue names this line: a location taken directly in a
    // member initialiser is the one of the code that makes the FilePicker.
    Open open = [] { return deps::unimplemented<tasks::Task<ModalResponse>(QFileDialog&, QWidget&)>("open", 0); }();

    // The panel window-modal on the window; the window closed or destroyed meanwhile gives 0.
    static FilePicker liveValue();
    static FilePicker testValue();
};

inline constexpr deps::DependencyProperty<FilePicker> filePicker{};

}  // namespace vx
