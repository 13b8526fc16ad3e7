/*
 * Checks that a `Panel` is a frameless `Qt::Tool` window that still accepts focus. Making it
 * floating adds stays-on-top but keeps the tool type. `orderFront` shows a panel without
 * activating it. A full-screen-none collection behaviour refuses or undoes full screen.
 * `TestPanel` gives `Window::make` a concrete type with a public default constructor.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "support/qt/QtTestApplication.hpp"
#include "ui/Panel.hpp"

namespace vx::ui {
namespace {

using testing::execUntil;

class TestPanel : public Panel {
public:
    TestPanel() = default;
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override { testing::qtApplication(); }
};

TEST_F(PanelTest, IsAFramelessToolWindowThatCanBecomeActive) {
    auto panel = Window::make<TestPanel>();
    EXPECT_EQ(panel->windowType(), Qt::Tool);
    EXPECT_TRUE(panel->isFrameless());
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(panel->isFloatingPanel());
    panel->setFloatingPanel(true);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(panel->windowType(), Qt::Tool) << "the style keeps the window type";

    // Shows the panel without making it the active window; only `activateWindow` does that.
    panel->orderFront();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isActiveWindow());
    panel->activateWindow();
    EXPECT_TRUE(execUntil([&] { return panel->isActiveWindow(); }));

    auto other = Window::make();
    // Unlike `orderFront`, this also activates the window, which must leave the panel visible.
    other->makeKeyAndOrderFront();
    EXPECT_TRUE(execUntil([&] { return other->isActiveWindow(); }));
    EXPECT_TRUE(panel->isVisible()) << "stays when another window is active";
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    other->close();
    panel->close();
}

TEST_F(PanelTest, FullScreenNoneUndoesAFullScreenRequest) {
    auto panel = Window::make<TestPanel>();
    panel->setCollectionBehavior(CollectionBehavior::fullScreenNone | CollectionBehavior::moveToActiveSpace);
    EXPECT_EQ(panel->collectionBehavior(), 514u);
    panel->showFullScreen();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isFullScreen());

    auto allowed = Window::make<TestPanel>();
    // Without full-screen none in its collection behaviour, a panel may go full screen.
    allowed->showFullScreen();
    EXPECT_TRUE(allowed->isFullScreen()) << "without full-screen none it may be";
    // Setting full-screen none on a window that is already full screen brings it out of full
    // screen.
    allowed->setCollectionBehavior(CollectionBehavior::fullScreenNone);
    EXPECT_FALSE(allowed->isFullScreen());
    panel->close();
    allowed->close();
}

}  // namespace
}  // namespace vx::ui
