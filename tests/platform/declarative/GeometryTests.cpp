/*
 * Tests declarative preferences and geometry readers inside a HostingView. A view reports a value
 * under a key type, values from several views combine through the key's reduce, and an observer
 * runs when the combined value changes. Other tests check which geometry readers are built again
 * when the window moves, and that a hidden button still answers its keyboard shortcut. Reports and
 * rebuilds arrive only after the event loop runs, so each test waits with execUntil.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "declarative/Geometry.hpp"
#include "declarative/HostingView.hpp"
#include "support/qt/QtTestApplication.hpp"

namespace vx::declarative {
namespace {

using vx::testing::execUntil;

// Keeps the first frame reported.
struct FrameKey {
    using Value = QRectF;
    static QRectF defaultValue() { return {}; }
    // reduce never calls next, so every later value is ignored.
    static void reduce(QRectF&, const std::function<QRectF()>&) {}
};

struct SumKey {
    using Value = int;
    static int defaultValue() { return 0; }
    // Adds each later value, so reports of 2 and 3 combine to 5.
    static void reduce(int& value, const std::function<int()>& next) { value += next(); }
};

// Formats frames as "(x,y wxh)" for failure messages.
std::string describe(const std::vector<QRectF>& frames) {
    std::string out;
    for (const QRectF& f : frames)
        out += "(" + std::to_string(f.x()) + "," + std::to_string(f.y()) + " " + std::to_string(f.width()) + "x" + std::to_string(f.height()) + ") ";
    return out;
}

// The background reader draws only a clear colour and reports the content's global frame under
// FrameKey.
View reportingFrame(const View& content) {
    return content.background(
        GeometryReader([](const GeometryProxy& proxy) { return preference<FrameKey>(Color::clear(), proxy.frame(CoordinateSpace::global)); }));
}

TEST(Preferences, AFrameIsToldAgainOnlyWhenItChanges) {
    std::vector<QRectF> told;
    const View content = onPreferenceChange<FrameKey>(reportingFrame(Color(QColor(Qt::red)).frame(50, 30)),
                                                      [&](const QRectF& frame) { told.push_back(frame); });
    HostingView host(content);
    host.resize(100, 100);
    host.show();
    ASSERT_TRUE(execUntil([&] { return !told.empty(); }));
    const QPointF window = host.mapToGlobal(QPointF(0, 0));
    // A 50x30 frame centred in 100x100 starts at ((100-50)/2, (100-30)/2) = (25, 35), offset by
    // the window's global origin.
    EXPECT_EQ(told.back(), QRectF(25, 35, 50, 30).translated(window));
    const std::size_t before = told.size();
    host.resize(100, 100);
    host.setRootView(content);  // built again: the same frame is not told again
    // A predicate that never holds just lets the loop run for 30 ms, giving any stray report time
    // to arrive.
    execUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(told.size(), before) << describe(told);
    host.resize(120, 100);
    ASSERT_TRUE(execUntil([&] { return told.size() == before + 1; }));
    // Widening to 120 moves the origin to ((120-50)/2, 35) = (35, 35), and that change is told
    // exactly once.
    EXPECT_EQ(told.back(), QRectF(35, 35, 50, 30).translated(window));
}

TEST(Preferences, ValuesReduceInTreeOrderFromTheFirstReported) {
    std::vector<QRectF> frames;
    std::vector<int> sums;
    // Each ZStack child reports both keys. FrameKey keeps the first in tree order, and SumKey adds
    // 2 + 3.
    const View reports = ZStack({preference<FrameKey>(preference<SumKey>(Color::clear(), 2), QRectF(1, 1, 1, 1)),
                                 preference<FrameKey>(preference<SumKey>(Color::clear(), 3), QRectF(2, 2, 2, 2))});
    HostingView host(onPreferenceChange<SumKey>(onPreferenceChange<FrameKey>(reports, [&](const QRectF& f) { frames.push_back(f); }),
                                                [&](int sum) { sums.push_back(sum); }));
    ASSERT_TRUE(execUntil([&] { return !frames.empty() && !sums.empty(); }));
    EXPECT_EQ(frames, std::vector<QRectF>{QRectF(1, 1, 1, 1)}) << "a reduce that does nothing keeps the first";
    EXPECT_EQ(sums, std::vector<int>{5}) << "values pass through an observer of another key";
}

TEST(GeometryReaders, AWindowMoveRebuildsOnlyContentsThatReadTheirGlobalFrame) {
    struct Reader {
        const char* name;
        std::function<void(const GeometryProxy&)> read;
        // Whether a window move is expected to build this reader again.
        bool rebuiltByAMove;
        int builds = 0;
    };
    std::vector<Reader> readers = {
        {"size", [](const GeometryProxy& proxy) { (void)proxy.size(); }, false},
        {"local frame", [](const GeometryProxy& proxy) { (void)proxy.frame(CoordinateSpace::local); }, false},
        {"named frame", [](const GeometryProxy& proxy) { (void)proxy.frame(CoordinateSpace::named("box")); }, false},
        {"global frame", [](const GeometryProxy& proxy) { (void)proxy.frame(CoordinateSpace::global); }, true},
        {"a name nothing carries", [](const GeometryProxy& proxy) { (void)proxy.frame(CoordinateSpace::named("none")); }, true},
    };
    std::vector<View> column;
    for (Reader& reader : readers)
        column.push_back(GeometryReader([&reader](const GeometryProxy& proxy) {
            ++reader.builds;
            reader.read(proxy);
            return Color::clear();
        }));
    HostingView host(coordinateSpace(VStack(column), "box"));
    host.resize(100, 200);
    host.show();
    const auto built = [&] { return std::all_of(readers.begin(), readers.end(), [](const Reader& r) { return r.builds > 0; }); };
    ASSERT_TRUE(execUntil(built));
    // Lets trailing builds finish before the counts are taken as the baseline.
    execUntil([] { return false; }, std::chrono::milliseconds(30));
    std::vector<int> before;
    for (const Reader& reader : readers) before.push_back(reader.builds);
    for (int step = 1; step <= 3; ++step) {
        // Each move shifts the window by (30, 10); the test waits until the global-frame reader
        // has been built once per move.
        host.move(host.pos() + QPoint(30, 10));
        ASSERT_TRUE(execUntil([&] { return readers[3].builds == before[3] + step; })) << "move " << step;
    }
    execUntil([] { return false; }, std::chrono::milliseconds(30));
    for (std::size_t i = 0; i < readers.size(); ++i)
        EXPECT_EQ(readers[i].builds - before[i], readers[i].rebuiltByAMove ? 3 : 0) << readers[i].name;
}

TEST(Buttons, AnInvisibleButtonRunsItsActionForItsShortcutAndWithoutOneDoesNothing) {
    int runs = 0;
    // The first button is fully transparent and bound to Escape; the second is bound to Return and
    // has no action.
    HostingView host(ZStack({Button(View(), [&] { ++runs; }).opacity(0).keyboardShortcut(KeyboardShortcut{"\x1b"}),
                             Button(Text("no action"), nullptr).keyboardShortcut(KeyboardShortcut{"\r"}), Color(QColor(Qt::blue))}));
    host.resize(100, 40);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(execUntil([&] { return host.isActiveWindow(); }));
    QTest::keyClick(&host, Qt::Key_Escape);
    EXPECT_EQ(runs, 1);
    QTest::keyClick(&host, Qt::Key_Return);  // taken by the button without an action: nothing happens
    EXPECT_EQ(runs, 1);
    const auto buttons = host.findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // The test expects the first button found to be the transparent one with the action, so the
    // click runs it a second time.
    buttons.front()->click();
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace vx::declarative
