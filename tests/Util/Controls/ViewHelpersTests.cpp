#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSize>

#include <optional>
#include <vector>

#include "Util/Controls/Ext+View.hpp"
#include "declarative/HostingView.hpp"
#include "declarative/View.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/Screens.hpp"

namespace {

using namespace vx::declarative;

// How far the colour runs along the middle row and column of `view` hosted at `side` × `side`.
QSize redExtent(const View& view, int side) {
    HostingView host(view);
    host.resize(side, side);
    const QImage image = host.grab().toImage();
    QSize extent;
    // An edge pixel the colour half covers counts, as a pixel the frame half covers.
    const auto red = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.red() >= 128 && c.green() < 128;
    };
    for (int i = 0; i < side; ++i) {
        if (red(i, side / 2)) extent.rwidth()++;
        if (red(side / 2, i)) extent.rheight()++;
    }
    return extent;
}

TEST(ViewHelpers, LimitedToScreenUnderMouse) {
    vx::testing::qtApplication();
    const QRectF screen(0, 0, 1440, 900);
    struct Case {
        const char* name;
        QPointF pointer;
        std::optional<double> menuBar;
        QSize size;
    };
    const Case cases[] = {
        {"with a 24-point menu bar", {100, 100}, 24.0, {1376, 812}},
        {"without a menu bar", {100, 100}, std::nullopt, {1376, 836}},
        {"no screen under the pointer: unchanged", {-100, -100}, 24.0, {2000, 2000}},
    };
    for (const Case& c : cases) {
        const vx::ui::FixedScreens screens({screen}, c.pointer, c.menuBar);
        const View limited = vx::limitedToScreenUnderMouse(Color(QColor(Qt::red)).frame(2000, 2000), screens);
        // Drawn as a colour of that size is.
        EXPECT_EQ(redExtent(limited, 2400), redExtent(Color(QColor(Qt::red)).frame(c.size.width(), c.size.height()), 2400))
            << c.name;
    }
}

}  // namespace
