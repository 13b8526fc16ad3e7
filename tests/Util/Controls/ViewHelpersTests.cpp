/*
 * Pixel tests for small view helpers: limiting to the screen under the mouse, spacers, localized
 * and bulleted text, centred full-width text, rounded borders, full backgrounds and fixing the
 * size along one axis. Each test hosts a View, renders it to an image through grab or the
 * gallery's hostedPicture, and measures coloured runs with small helpers instead of reading
 * layout, so the checks hold for what is actually drawn. Every test first calls qtApplication,
 * since widgets need an application.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QSize>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Util/Controls/Ext+Text.hpp"
#include "Util/Controls/Ext+View.hpp"
#include "controls-gallery/DeclarativeScenes.hpp"
#include "declarative/HostingView.hpp"
#include "declarative/View.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/Screens.hpp"

namespace {

using namespace vx::declarative;

// How far the colour runs along the middle row and column of `view` hosted at `side` × `side`.
QSize redExtent(const View& view, int side) {
    // The host is never shown, and grab still renders it at the size set here.
    HostingView host(view);
    host.resize(side, side);
    const QImage image = host.grab().toImage();
    QSize extent(0, 0);
    // An edge pixel the colour half covers counts, as a pixel the frame half covers.
    const auto red = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        // Only red and green are tested, so a pixel with much blue as well still counts.
        return c.red() >= 128 && c.green() < 128;
    };
    // Counts red pixels along the middle row and column without checking they are contiguous.
    // Example: a 50×50 red square centred in a 200 host gives (50, 50).
    for (int i = 0; i < side; ++i) {
        if (red(i, side / 2)) extent.rwidth()++;
        if (red(side / 2, i)) extent.rheight()++;
    }
    return extent;
}

// The fake screen is 1440×900 at the origin. The expected sizes take 64 off each axis, and the
// menu bar's 24 more off the height: 1440 − 64 = 1376, 900 − 64 − 24 = 812, or 836 without a bar.
// With the pointer off every screen the 2000×2000 frame is left as it is.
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
        // FixedScreens gives the helper this screen, pointer and menu bar instead of the real
        // display.
        const vx::ui::FixedScreens screens({screen}, c.pointer, c.menuBar);
        const View limited = vx::limitedToScreenUnderMouse(Color(QColor(Qt::red)).frame(2000, 2000), screens);
        // Drawn as a colour of that size is.
        EXPECT_EQ(redExtent(limited, 2400), redExtent(Color(QColor(Qt::red)).frame(c.size.width(), c.size.height()), 2400))
            << c.name;
    }
}

const QColor kRed(0xFF, 0, 0), kBlue(0, 0, 0xFF), kWhite(0xFF, 0xFF, 0xFF);

Paint paint(const QColor& colour) { return vx::ui::FixedColor::make(colour); }

// Loose thresholds also accept blended edge pixels.
bool isRed(const QColor& c) { return c.red() >= 128 && c.green() < 128 && c.blue() < 128; }
bool isBlue(const QColor& c) { return c.blue() >= 128 && c.red() < 128 && c.green() < 128; }

// The pixels between the last red one and the first blue one after it, along row `at`
// (horizontal) or column `at`; -1 when there are not both.
int redToBlueGap(const QImage& image, bool horizontal, int at) {
    const int length = horizontal ? image.width() : image.height();
    int lastRed = -1;
    for (int i = 0; i < length; ++i) {
        const QColor c = horizontal ? image.pixelColor(i, at) : image.pixelColor(at, i);
        if (isRed(c)) lastRed = i;
        if (isBlue(c) && lastRed >= 0) return i - lastRed - 1;
    }
    return -1;
}

// Four gaps measured along row or column 150, the middle of a 300×300 picture, which crosses both
// centred 50×50 squares. height(20) leaves 20 in a column, width(30) leaves 30 in a row, zero() at
// its ideal size leaves 0, and a plain Spacer at its ideal size leaves 8.
TEST(ViewHelpers, SpacersKeepTheirLengthAndLeaveTheOtherAxisOpen) {
    vx::testing::qtApplication();
    const View red = Color(kRed).frame(50, 50), blue = Color(kBlue).frame(50, 50);
    struct Case {
        const char* name;
        View view;
        bool horizontal;
        int gap;
    };
    const Case cases[] = {
        {"height 20 in a tall column", VStack({red, vx::Spacers::height(20), blue}, HorizontalAlignment::center, 0), false, 20},
        {"width 30 in a wide row", HStack({red, vx::Spacers::width(30), blue}, VerticalAlignment::center, 0), true, 30},
        {"zero at its ideal size", HStack({red, vx::Spacers::zero(), blue}, VerticalAlignment::center, 0).fixedSize(), true, 0},
        {"a default spacer there instead", HStack({red, Spacer(), blue}, VerticalAlignment::center, 0).fixedSize(), true, 8},
    };
    for (const Case& c : cases) {
        const QImage image = vx::gallery::hostedPicture(c.view, QSize(300, 300));
        EXPECT_EQ(redToBlueGap(image, c.horizontal, 150), c.gap) << c.name;
    }
    // The open axis takes the room offered.
    EXPECT_EQ(redExtent(vx::Spacers::height(20).background(Color(kRed)), 200), QSize(200, 20));
    EXPECT_EQ(redExtent(vx::Spacers::width(30).background(Color(kRed)), 200), QSize(30, 200));
}

// The text shown by the only label in `host`.
std::string shownText(const HostingView& host) {
    const auto labels = host.findChildren<QLabel*>();
    return labels.size() == 1 ? labels.front()->text().toStdString() : "(" + std::to_string(labels.size()) + " labels)";
}

// The first key must have an entry in the test bundle's main table. A key with no entry is shown
// as the key itself.
TEST(ViewHelpers, LocalizedTextShowsTheMainBundlesEntryOrElseTheKey) {
    vx::testing::qtApplication();
    EXPECT_EQ(shownText(HostingView(vx::Texts::localized("helpers.greeting"))), "Hello from the table");
    EXPECT_EQ(shownText(HostingView(vx::Texts::localized("helpers.no such key"))), "helpers.no such key");
}

TEST(ViewHelpers, BulletedTextStartsWhereTheBulletEndsWithTopsAligned) {
    vx::testing::qtApplication();
    // The 150-wide host forces the long text to wrap.
    HostingView host(vx::bulleted(Text("a long line of words that has to wrap inside the narrow room it is given")));
    host.resize(150, 300);
    // grab makes layout run before the label geometries are read.
    host.grab();
    const QLabel* bullet = nullptr;
    const QLabel* text = nullptr;
    // The label whose text is the bullet and a space becomes the bullet. Every other label goes to
    // text, and the last such label wins.
    for (const QLabel* label : host.findChildren<QLabel*>()) (label->text() == QStringLiteral("• ") ? bullet : text) = label;
    ASSERT_NE(bullet, nullptr);
    ASSERT_NE(text, nullptr);
    const QRect b(bullet->mapTo(&host, QPoint(0, 0)), bullet->size());
    const QRect t(text->mapTo(&host, QPoint(0, 0)), text->size());
    EXPECT_EQ(b.left(), 0);
    // QRect's right() is left + width − 1, so touching labels differ by exactly one.
    EXPECT_EQ(t.left(), b.right() + 1) << "no gap";
    EXPECT_EQ(t.top(), b.top()) << "tops aligned";
    EXPECT_LE(t.right(), 149);
    // Wrapped over several lines, the bullet stays on the first.
    EXPECT_GE(t.height(), 2 * b.height());
}

// The first and last columns of pixels with red ink in rows [top, bottom), or none.
std::optional<std::pair<int, int>> inkColumns(const QImage& image, int top, int bottom) {
    // Ink means red exceeds green by at least 80, which counts blended glyph edges too. The result
    // is the lowest and highest x found across every row of the band.
    std::optional<std::pair<int, int>> out;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() - c.green() < 80) continue;
            out = out ? std::pair(std::min(out->first, x), std::max(out->second, x)) : std::pair(x, x);
        }
    return out;
}

// The rows with red ink, as bands [top, bottom).
std::vector<std::pair<int, int>> inkLines(const QImage& image) {
    // A row with ink either starts a new band or extends the last one, and a row without ink ends
    // the band. Each row costs a full inkColumns scan.
    std::vector<std::pair<int, int>> lines;
    bool inside = false;
    for (int y = 0; y < image.height(); ++y) {
        const bool ink = inkColumns(image, y, y + 1).has_value();
        if (ink && !inside) lines.push_back({y, y + 1});
        if (ink) lines.back().second = y + 1;
        inside = ink;
    }
    return lines;
}

// The content widget must take the host's full 220 width. The ink of the last line must sit at
// least 10 px from the left, with left and right margins within 3 px of each other. For "Short"
// the only line is also the last.
TEST(ViewHelpers, CenteredFullWidthTakesTheWidthAndCentresEveryLine) {
    vx::testing::qtApplication();
    const QColor ink(0xFF, 0, 0);
    for (const char* words : {"Short", "Words enough to wrap onto a second line of their own here"}) {
        HostingView host(vx::centeredFullWidth(Text(words).foregroundColor(paint(ink))));
        host.resize(220, 200);
        const QImage image = host.grab().toImage();
        EXPECT_EQ(host.contentWidget()->width(), 220) << words;
        const auto lines = inkLines(image);
        ASSERT_FALSE(lines.empty()) << words;
        // The last line is the shorter one of a wrapped text: centred, not leading.
        const auto columns = inkColumns(image, lines.back().first, lines.back().second);
        // 219 is the last column of the 220-wide image, so right is the margin to the right edge.
        const int left = columns->first, right = 219 - columns->second;
        EXPECT_GT(left, 10) << words;
        EXPECT_NEAR(left, right, 3) << words;
    }
}

// Radius 12 and line width 2 in a 120×80 shape, in three forms: background with border, border
// alone around a clear shape, and border around a colour that takes all the room.
TEST(ViewHelpers, RoundedBorderClipsCircularCornersAndStrokesTheEdge) {
    vx::testing::qtApplication();
    struct Case {
        const char* name;
        View view;
        QColor centre;  // transparent: nothing drawn there
    };
    const View clear = Color::clear().frame(120, 80);
    const Case cases[] = {
        {"background and border", vx::roundedBorder(clear, paint(kWhite), paint(kRed), 12, 2), kWhite},
        {"border alone", vx::roundedBorder(clear, paint(kRed), 12, 2), QColor(Qt::transparent)},
        {"border alone around a colour", vx::roundedBorder(Color(kBlue), paint(kRed), 12, 2), kBlue},
    };
    for (const Case& c : cases) {
        const QImage image = vx::gallery::hostedPicture(c.view, QSize(120, 80));
        // (1,1) lies outside the arc as well: it is about 15.6 from the corner circle's centre
        // (12,12), more than the radius of 12.
        for (const QPoint corner : {QPoint(0, 0), QPoint(119, 0), QPoint(0, 79), QPoint(119, 79), QPoint(1, 1)})
            EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << c.name << " outside the radius at " << corner.x() << "," << corner.y();
        // Rows 0 and 1 and the outer columns are solid red, so the stroke lies inside the bounds.
        for (const QPoint edge : {QPoint(60, 0), QPoint(60, 1), QPoint(0, 40), QPoint(119, 40), QPoint(60, 79)})
            EXPECT_EQ(image.pixelColor(edge), kRed) << c.name << " on the edge at " << edge.x() << "," << edge.y();
        // Row 2 is the first row past a 2-wide stroke, so it already shows the centre, or nothing
        // at all.
        EXPECT_EQ(image.pixelColor(60, 2).alpha(), c.centre.alpha()) << c.name << ": the line is 2 wide";
        if (c.centre.alpha()) {
            EXPECT_EQ(image.pixelColor(60, 2), c.centre) << c.name;
        }
        EXPECT_EQ(image.pixelColor(60, 40).alpha(), c.centre.alpha()) << c.name;
        if (c.centre.alpha()) {
            EXPECT_EQ(image.pixelColor(60, 40), c.centre) << c.name;
            // (9,9) is about 4.2 from (12,12), so it lies inside the arc.
            EXPECT_EQ(image.pixelColor(9, 9), c.centre) << c.name << " inside the corner";
        }
        // Along the diagonal the corner goes from clear to drawn through partly covered pixels.
        bool partly = false;
        // A hard clip would give only alpha 0 or 255 along the diagonal. A partly covered pixel
        // shows antialiasing.
        for (int i = 0; i < 12; ++i) partly = partly || (image.pixelColor(i, i).alpha() > 0 && image.pixelColor(i, i).alpha() < 255);
        EXPECT_TRUE(partly) << c.name << ": antialiased";
    }
}

// The blue fill must cover all of 200×100 even though the content is only 40×20. The centred
// content spans x 80…119 and y 40…59, so (100,20) is background and (100,50) is content. redExtent
// confirms the content keeps its own size.
TEST(ViewHelpers, FullBackgroundFillsBehindSmallerContent) {
    vx::testing::qtApplication();
    const QImage image = vx::gallery::hostedPicture(vx::fullBackground(Color(kRed).frame(40, 20), paint(kBlue)), QSize(200, 100));
    for (const QPoint p : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 99), QPoint(199, 99), QPoint(100, 20)})
        EXPECT_EQ(image.pixelColor(p), kBlue) << p.x() << "," << p.y();
    EXPECT_EQ(image.pixelColor(100, 50), kRed) << "the content in front";
    EXPECT_EQ(redExtent(vx::fullBackground(Color(kRed).frame(40, 20), paint(kBlue)), 200), QSize(40, 20));
}

// The colour's ideal size is 60×30 with no maximum, so it grows to the room it is offered.
// fixedVertical pins the height to 30 while the width fills 200, and fixedHorizontal does the
// reverse. eraseToAnyView keeps that behaviour and names the view "AnyView".
TEST(ViewHelpers, FixedAlongOneAxisKeepsTheIdealSizeThereOnly) {
    vx::testing::qtApplication();
    // Ideally 60 x 30, growing to the room otherwise.
    const View colour = Color(kRed).frame(FrameLimits{std::nullopt, 60, std::nullopt}, FrameLimits{std::nullopt, 30, std::nullopt});
    struct Case {
        const char* name;
        View view;
        QSize extent;
    };
    const Case cases[] = {
        {"neither", colour, {200, 200}},
        {"vertical", vx::fixedVertical(colour), {200, 30}},
        {"horizontal", vx::fixedHorizontal(colour), {60, 200}},
        {"erased", vx::eraseToAnyView(vx::fixedVertical(colour)), {200, 30}},
    };
    for (const Case& c : cases) EXPECT_EQ(redExtent(c.view, 200), c.extent) << c.name;
    EXPECT_EQ(vx::eraseToAnyView(colour).name(), std::string("AnyView"));
}

}  // namespace
