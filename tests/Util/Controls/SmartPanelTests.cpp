/*
 * Tests smartPanelTopLeft, which picks a top-left keeping a panel 32 points inside the margins of
 * a chosen screen, and makeSmartPanel, which builds a 680 × 680 floating panel. Depending on
 * SmartPositionMode, the panel is placed once or repositioned after resizes; with no mode it
 * tracks resizes but stays hidden. Screens, pointer and menu bar come from FixedScreens, so
 * results do not depend on the machine. The always test also injects a TestScheduler to move time
 * by hand.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Util/Controls/SmartPanel.hpp"
#include "combine/TestScheduler.hpp"
#include "declarative/HostingView.hpp"
#include "declarative/View.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/Application.hpp"
#include "ui/Panel.hpp"
#include "ui/Screens.hpp"

namespace {

using vx::SmartPositionMode;
using vx::ui::FixedScreens;

// Two screens side by side: the right one starts where the laptop ends, at x = 1440.
const QRectF kLaptop(0, 0, 1440, 900);
const QRectF kRight(1440, 0, 1920, 1080);

TEST(SmartPanel, RepositionKeepsThePanelInsideTheScreenMargins) {
    struct Case {
        const char* name;
        std::vector<QRectF> frames;
        QPointF pointer;
        std::optional<double> menuBar;
        QRectF panel;
        std::optional<QPointF> topLeft;
    };
    // Worked numbers, with a 680 panel and a 32 margin: 900 + 680 passes 1440 − 32, so x becomes
    // 728. A 24 menu bar puts the top at 24 + 32 = 56. The bottom limit is 900 − 32 − 680 = 188.
    // On a 600 × 500 screen both limits are negative, so left and bottom win, giving (32, −212). A
    // panel over 1200..1880 covers 240 of the laptop and 440 of the right screen, so it goes to
    // the right one at x = 1472.
    const Case cases[] = {
        {"10 left of the edge moves 32 inside", {kLaptop}, {100, 100}, {}, {-10, 100, 680, 680}, QPointF(32, 100)},
        {"inside the margins stays", {kLaptop}, {100, 100}, {}, {100, 100, 680, 680}, QPointF(100, 100)},
        {"past the right margin", {kLaptop}, {100, 100}, {}, {900, 100, 680, 680}, QPointF(1440 - 32 - 680, 100)},
        {"under the menu bar", {kLaptop}, {100, 100}, 24.0, {100, 0, 680, 680}, QPointF(100, 56)},
        {"past the bottom margin", {kLaptop}, {100, 100}, 24.0, {100, 300, 680, 680}, QPointF(100, 900 - 32 - 680)},
        {"smaller screen: left and bottom win", {QRectF(0, 0, 600, 500)}, {10, 10}, {}, {100, 100, 680, 680},
         QPointF(32, 500 - 32 - 680)},
        {"the pointer's screen wins over the panel's", {kLaptop, kRight}, {2000, 500}, {}, {100, 100, 680, 680},
         QPointF(1440 + 32, 100)},
        {"no screen under the pointer takes the panel's", {kLaptop, kRight}, {-500, -500}, {}, {3000, 100, 680, 680},
         QPointF(1440 + 1920 - 32 - 680, 100)},
        {"the panel's screen is the one holding most of it", {kLaptop, kRight}, {-500, -500}, {},
         {1200, 100, 680, 680}, QPointF(1440 + 32, 100)},
        {"pointer and panel off every screen", {kLaptop}, {-500, -500}, {}, {-2000, 100, 680, 680}, std::nullopt},
        {"no screens at all", {}, {100, 100}, {}, {-10, 100, 680, 680}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // nullopt means no screen was found, so there is nothing to move the panel to.
        EXPECT_EQ(vx::smartPanelTopLeft(FixedScreens(c.frames, c.pointer, c.menuBar), c.panel), c.topLeft);
    }
}

// Counts the resize events a widget has had.
class ResizeCounter final : public QObject {
public:
    explicit ResizeCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) ++count;
        // Returning false lets every event go on to the widget; the filter only counts.
        return false;
    }
};

class SmartPanelWindow : public ::testing::Test {
protected:
    void SetUp() override { vx::testing::qtApplication(); }

    // A panel on a 1440 × 900 screen under the pointer, made with its top-left at (-10, 100).
    std::shared_ptr<vx::ui::Panel> make(std::optional<SmartPositionMode> mode, QWidget* content = nullptr) {
        auto screens = std::make_shared<FixedScreens>(std::vector<QRectF>{kLaptop}, QPointF(100, 100));
        // The overload without a mode gives the hidden, resize-tracking panel. The origin's y less
        // the 680 height gives the top, so 780 − 680 = 100.
        return mode ? vx::makeSmartPanel(content, {-10, 780}, *mode, screens) : vx::makeSmartPanel(content, {-10, 780}, screens);
    }
    // Moves the panel out of the screen and resizes it; true once it is back inside.
    static bool resizeOutside(vx::ui::Panel& panel, int side) {
        panel.move(-50, 100);
        panel.resize(side, side);
        // Waits at most 20 ms. A panel that does not reposition stays at x = −50, and this returns
        // false.
        vx::testing::execUntil([&] { return panel.pos().x() != -50; }, std::chrono::milliseconds(20));
        return panel.pos() == QPoint(32, 100);
    }
};

TEST_F(SmartPanelWindow, IsAFloatingClearPanelOf680) {
    auto panel = make(SmartPositionMode::once);
    EXPECT_EQ(panel->windowType(), Qt::Tool);
    EXPECT_TRUE(panel->isFrameless());
    EXPECT_TRUE(panel->isFloatingPanel());
    EXPECT_TRUE(panel->worksWhenModal());
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(panel->collectionBehavior(), 770u);
    EXPECT_EQ(panel->size(), QSize(680, 680));
    EXPECT_TRUE(panel->isVisible());
    // Shown without activating.
    EXPECT_FALSE(panel->isActiveWindow()) << "shown without activating";
    panel->close();
}

TEST_F(SmartPanelWindow, WithoutModeTracksResizesButStaysHidden) {
    auto panel = make(std::nullopt);
    EXPECT_FALSE(panel->isVisible());
    // Without a mode the panel is still placed inside the margins when made, but it is not shown.
    EXPECT_EQ(panel->pos(), QPoint(32, 100)) << "placed at once";
    panel->move(-50, 100);
    panel->resize(700, 700);
    // The resize was made while hidden and is only seen once the panel is shown.
    panel->show();  // the resize reaches it now
    EXPECT_TRUE(vx::testing::execUntil([&] { return panel->pos() == QPoint(32, 100); }));
    panel->close();
}

TEST_F(SmartPanelWindow, AFractionalOriginIsRounded) {
    // No screens: nothing moves the panel from where it was made.
    auto screens = std::make_shared<FixedScreens>(std::vector<QRectF>{}, QPointF(100, 100));
    // Worked: 779.6 − 680 = 99.6, which rounds to 100, and 100.6 rounds to 101. Likewise 700.4 −
    // 680 = 20.4 rounds to 20, and −10.6 to −11.
    const std::pair<QPointF, QPoint> cases[] = {{{100.6, 779.6}, {101, 100}}, {{-10.6, 700.4}, {-11, 20}}};
    for (const auto& [origin, topLeft] : cases) {
        auto panel = vx::makeSmartPanel(nullptr, origin, screens);
        EXPECT_EQ(panel->pos(), topLeft) << origin.x() << ", " << origin.y();
        EXPECT_EQ(panel->size(), QSize(680, 680));
    }
}

TEST_F(SmartPanelWindow, OnceDoesNotMoveAfterAResize) {
    auto panel = make(SmartPositionMode::once);
    EXPECT_EQ(panel->pos(), QPoint(32, 100));
    EXPECT_FALSE(resizeOutside(*panel, 700));
    EXPECT_EQ(panel->pos(), QPoint(-50, 100));
    panel->close();
}

TEST_F(SmartPanelWindow, AlwaysRepositionsOnceForABurstOfResizes) {
    const vx::combine::TestScheduler clock;
    auto screens = std::make_shared<FixedScreens>(std::vector<QRectF>{kLaptop}, QPointF(100, 100));
    auto panel = vx::makeSmartPanel(nullptr, {-10, 780}, SmartPositionMode::always, screens, clock);
    EXPECT_EQ(panel->pos(), QPoint(32, 100));
    ResizeCounter resizes(*panel);
    const auto start = clock.now();
    // Moves the panel out of the screen and resizes it at `ms`; true once it is back inside.
    int side = 680;
    // Each call grows the side by 20, so every call is a real resize.
    const auto resizeOutsideAt = [&](int ms) {
        clock.advance(start.advanced(vx::combine::SchedulerStride::milliseconds(ms)));
        panel->move(-50, 100);
        const int before = resizes.count;
        side += 20;
        panel->resize(side, side);
        // Waits for the resize event to be handled before advancing the clock, so any work it
        // scheduled on the test clock exists when the clock moves.
        EXPECT_TRUE(vx::testing::execUntil([&] { return resizes.count > before; }));
        clock.advance();
        return panel->pos() == QPoint(32, 100);
    };
    // The first resize of a burst repositions at once; those at 50 and 150 ms fall inside the
    // burst and are dropped.
    EXPECT_TRUE(resizeOutsideAt(0));
    EXPECT_FALSE(resizeOutsideAt(50));
    EXPECT_FALSE(resizeOutsideAt(150));
    clock.advance(start.advanced(vx::combine::SchedulerStride::milliseconds(400)));
    EXPECT_EQ(panel->pos(), QPoint(-50, 100)) << "the burst's later resizes are dropped, not delivered afterwards";
    // By 450 ms the burst has ended, so this resize repositions again.
    EXPECT_TRUE(resizeOutsideAt(450)) << "the next burst";
    panel->close();
}

TEST_F(SmartPanelWindow, AfterCloseResizesNoLongerReposition) {
    auto panel = make(SmartPositionMode::always);
    // Closing ends the repositioning, and showing again does not restore it.
    panel->close();
    panel->show();
    EXPECT_FALSE(resizeOutside(*panel, 700));
    panel->close();
}

TEST_F(SmartPanelWindow, AReleasedPanelLeavesNoSubscriptionBehind) {
    auto panel = make(SmartPositionMode::always);
    QPointer<QWidget> watch(panel.get());
    panel.reset();
    // Deferred deletes run here, so a null pointer means nothing else, such as a resize
    // subscription, still owns the panel.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull()) << "the subscription kept the panel alive";
}

TEST_F(SmartPanelWindow, HostsTheViewAndShowInReplacesIt) {
    namespace decl = vx::declarative;
    auto screens = std::make_shared<FixedScreens>(std::vector<QRectF>{kLaptop}, QPointF(100, 100));
    auto panel = vx::makeSmartPanel(decl::Text("first"), {-10, 780}, screens);
    const auto hosts = [&] { return panel->findChildren<decl::HostingView*>(Qt::FindDirectChildrenOnly); };
    ASSERT_EQ(hosts().size(), 1);
    EXPECT_EQ(hosts().front()->rootView().name(), std::string("Text"));
    EXPECT_FALSE(panel->isVisible());
    QPointer<decl::HostingView> first = hosts().front();
    // show swaps in a new HostingView and shows the panel without activating it, placed inside the
    // margins. The old host is unparented at once but deleted only when deferred deletes run.
    vx::show(decl::Spacer(), *panel);
    ASSERT_FALSE(first.isNull()) << "deleted later";
    EXPECT_EQ(first->parent(), nullptr) << "but out of the panel at once";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(hosts().size(), 1);
    EXPECT_EQ(hosts().front()->rootView().name(), std::string("Spacer"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isActiveWindow());
    EXPECT_EQ(panel->pos(), QPoint(32, 100));
    panel->close();
}

TEST_F(SmartPanelWindow, TakesClicksDuringAModalSession) {
    auto* button = new QPushButton("press");
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto panel = make(SmartPositionMode::once, button);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    auto modal = vx::ui::Window::make();
    modal->resize(100, 100);
    auto& app = vx::testing::qtApplication();
    // While the modal session runs, the click must still reach the panel, which relies on the
    // panel working when modal.
    app.runModal(modal);
    // Through the native window, as a real click comes.
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, button->mapTo(panel.get(), button->rect().center()));
    app.stopModal();
    EXPECT_EQ(clicks, 1);
    modal->close();
    panel->close();
}

}  // namespace
