#pragma once

#include <cstdint>

#include "ui/Window.hpp"

class QEvent;

namespace vx::ui {

// How a panel takes part in workspaces and full screen, as bits. Linux desktops have no
// spaces to move to; the value is kept, and full-screen none is honoured.
namespace CollectionBehavior {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t moveToActiveSpace = 2;
inline constexpr std::uint32_t fullScreenAuxiliary = 256;
inline constexpr std::uint32_t fullScreenNone = 512;
}  // namespace CollectionBehavior

// A window with panel traits: a Qt::Tool window without title bar, which the desktop keeps
// out of the task bar and, as it stays, visible while the application is inactive. It can
// become active (orderFront shows it without activating it, makeKeyAndOrderFront activates).
class Panel : public Window {
public:
    // A floating panel stays above ordinary windows.
    bool isFloatingPanel() const noexcept { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }
    void setFloatingPanel(bool floating);

    std::uint32_t collectionBehavior() const noexcept { return collectionBehavior_; }
    // With fullScreenNone a full-screen state is undone as soon as it is asked for.
    void setCollectionBehavior(std::uint32_t behavior);

protected:
    Panel();
    void changeEvent(QEvent* event) override;

private:
    void undoFullScreen();

    std::uint32_t collectionBehavior_ = CollectionBehavior::none;
};

}  // namespace vx::ui
