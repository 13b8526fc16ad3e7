/*
 * Makes the window a borderless tool window and keeps its floating flag and full-screen rule in
 * force as its state changes.
 */
#include "ui/Panel.hpp"

#include <QEvent>

namespace vx::ui {

Panel::Panel() {
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
    setStyleMask(StyleMask::borderless);
}

void Panel::setFloatingPanel(bool floating) {
    if (floating == isFloatingPanel()) return;
    const bool visible = isVisible();
    // The earlier visibility is restored here, so a shown panel stays shown after the flag
    // changes.
    setWindowFlag(Qt::WindowStaysOnTopHint, floating);  // hides a shown window
    if (visible) show();
}

void Panel::setCollectionBehavior(std::uint32_t behavior) {
    collectionBehavior_ = behavior;
    undoFullScreen();
}

void Panel::changeEvent(QEvent* event) {
    Window::changeEvent(event);
    // Every state change is checked, so a full-screen state is reverted wherever the request came
    // from.
    if (event->type() == QEvent::WindowStateChange) undoFullScreen();
}

void Panel::undoFullScreen() {
    if ((collectionBehavior_ & CollectionBehavior::fullScreenNone) && windowState().testFlag(Qt::WindowFullScreen))
        setWindowState(windowState() & ~Qt::WindowFullScreen);
}

}  // namespace vx::ui
