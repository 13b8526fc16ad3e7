/*
 * Checks the geometry helpers against fixed inputs and then against Qt's real screens. EdgeInsets
 * shrink a rectangle, menuBarInsets derives margins from a FixedScreens value, and
 * screenUnderMouse maps a pointer to the index of the screen frame that holds it. The live tests
 * build the same kind of screen list from QGuiApplication and QCursor through liveScreens. The
 * two-screen test needs a two-screen platform configuration and skips itself without one.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <optional>
#include <vector>

#include "Util/Controls/Ext+Geometry.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/Screens.hpp"

namespace {

using vx::EdgeInsets;
using vx::ui::FixedScreens;

TEST(Geometry, Insets) {
    EXPECT_EQ(EdgeInsets::zero(), (EdgeInsets{0, 0, 0, 0}));
    // zero() hands back a reference to one shared value, so repeated calls yield the same address.
    EXPECT_EQ(&EdgeInsets::zero(), &EdgeInsets::zero());
    // Insets run top, left, bottom, right: x = 10, y = 5, width = 100 - 10 - 20 = 70, height = 50
    // - 5 - 15 = 30.
    EXPECT_EQ(vx::inset(QRectF(0, 0, 100, 50), {5, 10, 15, 20}), QRectF(10, 5, 70, 30));
    EXPECT_EQ(vx::inset(QRectF(0, 0, 200, 100), {10, 10, 10, 10}), QRectF(10, 10, 180, 80));
    EXPECT_EQ(vx::inset(QRectF(3, 4, 5, 6), EdgeInsets::zero()), QRectF(3, 4, 5, 6));
}

// Qt's y axis grows downward, so the bottom corners sit at y + height = 20 + 50 = 70.
TEST(Geometry, CornersWithYDown) {
    const QRectF rect(10, 20, 100, 50);
    EXPECT_EQ(rect.topLeft(), QPointF(10, 20));
    EXPECT_EQ(rect.topRight(), QPointF(110, 20));
    EXPECT_EQ(rect.bottomLeft(), QPointF(10, 70));
    EXPECT_EQ(rect.bottomRight(), QPointF(110, 70));
    EXPECT_EQ(rect.center(), QPointF(60, 45));
}

TEST(Geometry, MenuBarInsets) {
    // The third FixedScreens argument adds only to the top inset: 32 + 24 = 56, while the other
    // edges stay at 32.
    EXPECT_EQ(vx::menuBarInsets(FixedScreens({QRectF(0, 0, 1440, 900)}, {}, 24.0)), (EdgeInsets{56, 32, 32, 32}));
    EXPECT_EQ(vx::menuBarInsets(FixedScreens({QRectF(0, 0, 1440, 900)}, {})), (EdgeInsets{32, 32, 32, 32}));
}

TEST(Geometry, ScreenUnderMouse) {
    const std::vector<QRectF> sideBySide = {QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)};
    const std::vector<QRectF> apart = {QRectF(0, 0, 100, 100), QRectF(200, 0, 100, 100)};
    const std::vector<QRectF> overlapping = {QRectF(0, 0, 100, 100), QRectF(50, 50, 100, 100)};
    // Each case gives the screen frames, the pointer, and the index expected, or nullopt when no
    // frame holds the pointer.
    struct Case {
        const char* name;
        std::vector<QRectF> frames;
        QPointF pointer;
        std::optional<std::size_t> screen;
    };
    // The left and top edges of a frame count as inside and the right and bottom edges as outside,
    // so x = 1440 belongs to the second screen and y = 900 to neither. Where frames overlap, the
    // first in the list wins.
    const Case cases[] = {
        {"left edge of the right screen", sideBySide, {1440, 10}, 1},
        {"just left of it", sideBySide, {1439.5, 10}, 0},
        {"top-left corner is inside", sideBySide, {0, 0}, 0},
        {"bottom edge is outside", sideBySide, {10, 900}, std::nullopt},
        {"between two screens", apart, {150, 50}, std::nullopt},
        {"left of everything", sideBySide, {-1, 10}, std::nullopt},
        {"overlap gives the first", overlapping, {75, 75}, 0},
        {"only the second", overlapping, {120, 120}, 1},
        {"no screens", {}, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the failing case in the gtest output, because every case shares one EXPECT line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vx::screenUnderMouse(FixedScreens(c.frames, c.pointer)), c.screen);
    }
}

// Moves the real cursor 5 px into the first screen. The no-argument screenUnderMouse returns a
// QScreen pointer, while the overload that takes a screen list returns an index into it.
TEST(Geometry, LiveScreens) {
    vx::testing::qtApplication();
    const auto screens = QGuiApplication::screens();
    ASSERT_FALSE(screens.isEmpty());
    const QRect first = screens.front()->geometry();
    QCursor::setPos(first.topLeft() + QPoint(5, 5));
    const auto live = vx::ui::liveScreens();
    EXPECT_EQ(live->frames().front(), QRectF(first));
    EXPECT_EQ(live->pointer(), QPointF(first.topLeft() + QPoint(5, 5)));
    EXPECT_EQ(vx::screenUnderMouse(), screens.front());
    EXPECT_EQ(vx::screenUnderMouse(*live), std::optional<std::size_t>(0));
}

// Run by its own ctest entry, on an offscreen platform configured with two screens side by side
// (two-screens.json): the live service reads them and the pointer Qt reports.
TEST(GeometryTwoScreens, LivePointerPicksTheScreenItIsOn) {
    vx::testing::qtApplication();
    const auto screens = QGuiApplication::screens();
    // The second screen must start exactly at x = 1440 with the same 1440×900 size, or the
    // expected indices below would be wrong.
    if (screens.size() != 2 || screens[1]->geometry() != QRect(1440, 0, 1440, 900))
        GTEST_SKIP() << "needs two screens side by side: run with "
                        "QT_QPA_PLATFORM=offscreen:configfile=tests/Util/Controls/two-screens.json, "
                        "as the ctest entry vx_util_controls_tests.two_screens does";
    struct Case {
        QPoint pointer;
        std::optional<std::size_t> screen;
    };
    // 1439 is the last column of screen 0 and 1440 the first of screen 1. (2879, 899) is the
    // bottom-right pixel of screen 1, since 1440 + 1440 - 1 = 2879 and 900 - 1 = 899.
    for (const Case& c : {Case{{1439, 100}, 0}, Case{{1440, 100}, 1}, Case{{2879, 899}, 1}}) {
        SCOPED_TRACE(c.pointer.x());
        QCursor::setPos(c.pointer);
        EXPECT_EQ(vx::screenUnderMouse(*vx::ui::liveScreens()), c.screen);
        // Every case here has an index, so dereferencing it is fine. The index must pick the same
        // QScreen that the pointer-returning overload finds.
        EXPECT_EQ(vx::screenUnderMouse(), screens[qsizetype(*c.screen)]);
    }
}

}  // namespace
