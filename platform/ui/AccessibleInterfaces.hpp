#pragma once

class QAccessibleInterface;
class QObject;

namespace vx::ui {

// Qt's accessibility bridge knows this layer's widgets only as plain panes. Installed once
// per process (the Application does it), a factory gives them what a screen reader reads:
// - Button: a push button named by its accessible name, else its title, else its tool tip
//   (an image-only button must be given one of them), with the press action and its key
//   equivalent as accelerator;
// - ProgressIndicator: an indeterminate progress bar (minimum = maximum = 0), busy while it
//   animates, invisible while stopped and not displayed then;
// - TextField: static text named by its text when not editable, editable text otherwise, named by
//   its title element (its label, with the labelled and label relations) when it has no accessible
//   name;
// - Window: a window, or a dialog by its accessibility role, named by its accessible name, else its
//   title, else its untitled name.
void installAccessibleInterfaces();

// A widget of a layer above is answered by the same factory: `make` is asked about an object only
// when Qt asks under `className` (Qt asks once per class of the object's meta-object chain, most
// derived first: a widget without Q_OBJECT under its nearest Qt class) and gives null for objects
// not its own. A null `className` asks `make` about every object, under each name Qt asks, before
// the makers of a name: it claims objects by what they belong to, and must not touch an object
// beyond QObject's own parent() and isWidgetType() until it knows it for one of its own. Both are
// kept for the process (a literal name). Installs the factory; adding the same pair again changes
// nothing. Main thread.
using AccessibleInterfaceMaker = QAccessibleInterface* (*)(QObject* object);
void addAccessibleInterface(const char* className, AccessibleInterfaceMaker make);

}  // namespace vx::ui
