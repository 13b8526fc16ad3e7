#pragma once

namespace vx::ui {

// Qt's accessibility bridge knows this layer's widgets only as plain panes. Installed once
// per process (the Application does it), a factory gives them what a screen reader reads:
// - Button: a push button named by its accessible name, else its title, else its tool tip
//   (an image-only button must be given one of them), with the press action and its key
//   equivalent as accelerator;
// - ProgressIndicator: an indeterminate progress bar (minimum = maximum = 0), busy while it
//   animates, invisible while stopped and not displayed then;
// - TextField: static text named by its text when not editable, editable text otherwise.
void installAccessibleInterfaces();

}  // namespace vx::ui
