/*
 * Tests environment-driven view modifiers inside live widgets: keyboard shortcuts, open-URL
 * handling, reading the window, alignment to a language and reading a frame. Every suite shares
 * one fixture that creates the Qt application before any test of the suite runs. Each test hosts a
 * declarative View in a HostingView, shows it, then runs the event loop through execUntil or
 * settle until the deferred effect has landed. Table-driven cases build a fresh host per case, so
 * shortcuts, counters and bindings never carry from one case to the next. withDependencies swaps
 * in the default URL opener or the feature level only for the span of one call.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Util/Controls/Ext+View+Environment.hpp"
#include "Util/Extensions/Ext+Locale.hpp"
#include "declarative/Geometry.hpp"
#include "declarative/HostingView.hpp"
#include "declarative/OpenURL.hpp"
#include "dependencies/WithDependencies.hpp"
#include "support/icu/ScopedDefaultLocale.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/FeatureLevel.hpp"
#include "ui/Window.hpp"

namespace {

using namespace vx::declarative;
using vx::testing::execUntil;

// The suites host widgets: the application comes first.
class Hosted : public ::testing::Test {
protected:
    // SetUpTestSuite runs once per suite before its first test, so every fixture alias below has
    // an application before any HostingView is built.
    static void SetUpTestSuite() { vx::testing::qtApplication(); }
};
using KeyboardShortcutHelper = Hosted;
using HandleOpenURL = Hosted;
using ReadWindow = Hosted;
using AlignedToLanguage = Hosted;
using ReadFrame = Hosted;

// Lets the main queue and Qt's loop run a few turns.
void settle() { execUntil([] { return false; }, std::chrono::milliseconds(30)); }

// Shortcuts and key clicks only reach an active window, so tests wait here until activation is
// reported. An ASSERT in a void helper returns only from the helper, and the calling test keeps
// running.
void showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(execUntil([&] { return window.isActiveWindow(); }));
}

// Each case adds window-level QShortcuts on Ctrl+K, Ctrl+J and plain K next to the helper's own
// Ctrl+K, presses one combination and counts which side ran. The helper must take Ctrl+K even
// without an action, so the window's Ctrl+K never fires. Ctrl+J reaches the window, and plain K is
// only the window's.
TEST_F(KeyboardShortcutHelper, TakesItsKeysBeforeTheWindowsShortcuts) {
    struct Case {
        const char* name;
        bool withAction;
        QKeyCombination pressed;
        int actionRuns;
        int windowRuns;
    };
    const QKeyCombination ctrlK(Qt::ControlModifier, Qt::Key_K);
    const Case cases[] = {
        {"the keys run the action", true, ctrlK, 1, 0},
        {"without an action the keys are taken and do nothing", false, ctrlK, 0, 0},
        {"the key without its modifiers is not the shortcut", true, QKeyCombination(Qt::Key_K), 0, 0},
        {"other keys still reach the window", true, QKeyCombination(Qt::ControlModifier, Qt::Key_J), 0, 1},
    };
    // A new host and new counters per case, so no case sees another's shortcuts.
    for (const Case& c : cases) {
        int actionRuns = 0;
        int windowRuns = 0;
        std::function<void()> action;
        // An empty std::function stands for "no action", and the helper must still swallow the
        // keys.
        if (c.withAction) action = [&] { ++actionRuns; };
        HostingView host(vx::keyboardShortcut(Text("content"), "k", Qt::ControlModifier, action));
        // The window's own shortcuts: on the same keys, and on others.
        for (const QKeyCombination keys : {ctrlK, QKeyCombination(Qt::ControlModifier, Qt::Key_J), QKeyCombination(Qt::Key_K)}) {
            // The shortcuts are parented to the host, so Qt deletes them with it at the end of
            // each iteration.
            auto* shortcut = new QShortcut(QKeySequence(keys), &host);
            // All three shortcuts feed one counter, but only the one whose keys equal the pressed
            // combination adds to it. A shortcut firing on keys that were not pressed therefore
            // never counts.
            QObject::connect(shortcut, &QShortcut::activated, &host, [&windowRuns, keys, pressed = c.pressed] {
                if (keys == pressed) ++windowRuns;
            });
        }
        host.resize(120, 40);
        showActive(host);
        QTest::keyClick(&host, c.pressed.key(), c.pressed.keyboardModifiers());
        settle();
        EXPECT_EQ(actionRuns, c.actionRuns) << c.name;
        // The plain K is the window's own: it fires for the third case.
        EXPECT_EQ(windowRuns, c.windowRuns + (c.pressed == QKeyCombination(Qt::Key_K) ? 1 : 0)) << c.name;
    }
}

// A Representable whose widget is a real QLineEdit, so a focused text field can sit under the
// shortcut.
class LineEditor final : public Representable {
public:
    QWidget* makeWidget(const Environment&) const override { return new QLineEdit; }
};

// The shortcut here is plain K with no modifier, which is the same key typing produces. While the
// field has focus the key must become text and the action must not run. Once focus leaves the
// field, the same key runs the action.
TEST_F(KeyboardShortcutHelper, AFocusedTextFieldKeepsItsTyping) {
    int runs = 0;
    HostingView host(vx::keyboardShortcut(representable(std::make_shared<LineEditor>()), "k", {}, [&] { ++runs; }));
    host.resize(120, 40);
    showActive(host);
    auto* field = host.findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_K);
    EXPECT_EQ(field->text(), QStringLiteral("k"));
    EXPECT_EQ(runs, 0);
    field->clearFocus();
    QTest::keyClick(&host, Qt::Key_K);
    EXPECT_EQ(runs, 1) << "without the field's focus the window has the key";
}

// Names its widget "content" so the test can find it by name among the host's children.
class NamedProbe final : public Representable {
public:
    QWidget* makeWidget(const Environment&) const override {
        auto* widget = new QWidget;
        widget->setObjectName(QStringLiteral("content"));
        return widget;
    }
};

// Whether `front` is drawn over `back`: of the children of their nearest common ancestor, the
// one holding `front` comes later.
bool drawnOver(const QWidget* front, const QWidget* back) {
    // Tries every ancestor of front against every ancestor of back and returns at the first pair
    // of distinct widgets with the same parent, comparing their places in that parent's children
    // list. Example: front lies under A and back under B, and A and B are children of P with B
    // before A, so the result is true. Widgets with no common parent give false.
    for (const QWidget* a = front; a; a = a->parentWidget())
        for (const QWidget* b = back; b; b = b->parentWidget())
            if (a != b && a->parentWidget() && a->parentWidget() == b->parentWidget()) {
                const QObjectList& siblings = a->parentWidget()->children();
                return siblings.indexOf(a) > siblings.indexOf(b);
            }
    return false;
}

// A red 40×40 colour with a named probe on top, stacked in a ZStack and wrapped by the shortcut
// helper. The test checks three things: the content is stacked above the helper's button, the
// button is still visible so its keys work, and the centre pixel shows the content's red.
TEST_F(KeyboardShortcutHelper, TheContentIsInFrontAndTheButtonStaysTransparent) {
    HostingView host(vx::keyboardShortcut(ZStack({Color(QColor(Qt::red)).frame(40, 40), representable(std::make_shared<NamedProbe>())}),
                                          "\x1b", {}, [] {}));
    host.resize(40, 40);
    host.show();
    const auto* button = host.findChild<QAbstractButton*>();
    const auto* content = host.findChild<QWidget*>(QStringLiteral("content"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(drawnOver(content, button));
    EXPECT_FALSE(drawnOver(button, content));
    EXPECT_TRUE(button->isVisible()) << "transparent, not hidden: its keys still work";
    // grab renders the widget tree into a pixmap at the host's current size.
    const QImage image = host.grab().toImage();
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::red));
}

// A text that is only a link, hosted, clicked with the mouse on the link.
void clickLink(const View& view) {
    HostingView host(view);
    host.resize(200, 40);
    host.show();
    auto* label = host.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // Layout may finish after show. Waiting for a nonzero width keeps the click from landing on a
    // label that has no size yet.
    ASSERT_TRUE(execUntil([&] { return label->isVisible() && label->width() > 0; }));
    const QPoint onLink(3, label->height() / 2);
    // The pointer moves onto the link before clicking, as a real pointer would.
    QTest::mouseMove(label, onLink);
    QTest::mouseClick(label, Qt::LeftButton, {}, onLink);
}

// Five cases: the handler returns handled, discarded, or systemAction with or without a
// replacement URL, and a last case installs no handler. An installed handler must see the link
// exactly once. The recording default opener is reached only for systemAction or when there is no
// handler, and it gets the replacement URL when systemAction carries one.
TEST_F(HandleOpenURL, LinksGoToTheHandlerAndItsResultDecidesWhatTheDefaultOpens) {
    const std::string link = "https://example.org/terms";
    const View text = Text(LocalizedStringKey{"[terms](" + link + ")"});
    struct Case {
        const char* name;
        std::optional<OpenURLResult> result;  // none: no handler
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"handled", OpenURLResult::handled(), {}},
        {"discarded", OpenURLResult::discarded(), {}},
        {"system action", OpenURLResult::systemAction(), {link}},
        {"system action with another URL", OpenURLResult::systemAction("https://example.org/other"), {"https://example.org/other"}},
        {"no handler: the default action", std::nullopt, {link}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> handled;
        std::vector<std::string> opened;
        // The case's result is copied into the handler, so every call returns that value. Handler
        // and opener both record into vectors local to the iteration.
        const View view = c.result ? vx::handleOpenURL(text,
                                                       [&, result = *c.result](const std::string& url) {
                                                           handled.push_back(url);
                                                           return result;
                                                       })
                                   : text;
        // The override is in force for the click only, so defaultOpenURL records the URL instead
        // of opening anything.
        vx::deps::withDependencies(
            [&](vx::deps::DependencyValues& values) { defaultOpenURL.set(values, [&](const std::string& url) { opened.push_back(url); }); },
            [&] { clickLink(view); });
        EXPECT_EQ(handled, c.result ? std::vector<std::string>{link} : std::vector<std::string>{}) << c.name;
        EXPECT_EQ(opened, c.opened) << c.name;
    }
}

// A Binding backed by a QPointer that counts its writes, so tests see both which window was
// written and how often. The QPointer reads as null once its window is destroyed.
struct WindowBinding {
    QPointer<vx::ui::Window> value;
    int writes = 0;
    // Getter and setter both capture this, so the WindowBinding must outlive every view built from
    // the binding.
    Binding<QPointer<vx::ui::Window>> binding() {
        return Binding<QPointer<vx::ui::Window>>([this] { return value; },
                                                 [this](QPointer<vx::ui::Window> window) {
                                                     value = window;
                                                     ++writes;
                                                 });
    }
};

// The value starts at a second window so an unwritten value can be told apart from the written
// one. The write must arrive one main-queue turn after hosting, not while the host is being built,
// and a later update of the same view must not write again.
TEST_F(ReadWindow, WritesTheWindowOneMainQueueTurnLaterAndOnlyOnce) {
    const auto window = vx::ui::Window::make();
    const auto other = vx::ui::Window::make();
    WindowBinding read;
    read.value = other.get();
    const View view = vx::readWindow(Text("content"), read.binding());
    auto* host = new HostingView(view, window.get());
    EXPECT_EQ(read.value, other.get()) << "unchanged until the next turn";
    ASSERT_TRUE(execUntil([&] { return read.writes == 1; }));
    EXPECT_EQ(read.value, window.get());
    host->setRootView(view);  // the widget is kept and only updated: nothing more is written
    // Gives the queue some turns in which a second write would show up if there were one.
    settle();
    EXPECT_EQ(read.writes, 1);
}

// Two ways to end with null. The first host is its own top-level widget, not a vx::ui::Window. The
// second host is destroyed before the deferred read runs. Both bindings are still written exactly
// once, with null.
TEST_F(ReadWindow, NoWindowOrAWidgetGoneBeforeTheTurnGivesNone) {
    const auto other = vx::ui::Window::make();
    WindowBinding alone;
    alone.value = other.get();
    HostingView host(vx::readWindow(Text("content"), alone.binding()));  // its own top level, not a window
    WindowBinding gone;
    gone.value = other.get();
    // Deleted in the same turn it is made, so the queued read finds its widget gone.
    delete new HostingView(vx::readWindow(Text("content"), gone.binding()), other.get());
    ASSERT_TRUE(execUntil([&] { return alone.writes == 1 && gone.writes == 1; }));
    EXPECT_EQ(alone.value, nullptr);
    EXPECT_EQ(gone.value, nullptr);
}

// Records the environment a view is built in.
class EnvironmentProbe final : public Representable {
public:
    // Holds references to the caller's variables, so the probe must not outlive seen and made.
    // makeWidget is const and still writes, because only the referenced variables change.
    EnvironmentProbe(std::optional<Environment>& seen, QPointer<QWidget>& made) : seen_(seen), made_(made) {}
    QWidget* makeWidget(const Environment& environment) const override {
        seen_ = environment;
        auto* widget = new QWidget;
        // A fixed 20×10 size gives a known width: in a 200-wide host its left edge is 0 when
        // leading and 200 − 20 = 180 when trailing.
        widget->setFixedSize(20, 10);
        made_ = widget;
        return widget;
    }

private:
    std::optional<Environment>& seen_;
    // A QPointer lets the test check the made widget still exists after hosting.
    QPointer<QWidget>& made_;
};

// languageAlignment compares the content locale with the interface locale at a feature level. It
// gives trailing when their directions differ and leading when they match, so two right-to-left
// locales give leading.
TEST_F(AlignedToLanguage, TheSideWhereTheLanguageStartsInTheInterface) {
    struct Case {
        const char* content;
        const char* interface;
        int level;
        HorizontalAlignment alignment;
    };
    const Case cases[] = {
        {"ar_SA", "en_US", 14, HorizontalAlignment::trailing},
        {"en_US", "ar_SA", 14, HorizontalAlignment::trailing},
        {"en_US", "en_US", 14, HorizontalAlignment::leading},
        {"ar_SA", "ar_EG", 14, HorizontalAlignment::leading},
        // Without a language the locale counts as English below 13.
        {"_US", "en_US", 12, HorizontalAlignment::leading},
        {"_US", "ar_SA", 12, HorizontalAlignment::trailing},
        // From 13 on the script decides.
        {"az_Arab", "en_US", 14, HorizontalAlignment::trailing},
        {"az_Arab", "en_US", 12, HorizontalAlignment::leading},
    };
    for (const Case& c : cases) {
        // Locales are built from string_view, so the case strings are passed as they stand.
        EXPECT_EQ(vx::languageAlignment(vx::Locale(std::string_view(c.content)), vx::Locale(std::string_view(c.interface)), c.level), c.alignment)
            << c.content << " in " << c.interface << " at " << c.level;
    }
}

// The interface locale is held at en_US for this scope so only the content locale varies. Each
// case checks three effects of alignedToLanguage: the probe's left edge in a 200-wide host, the
// multiline text alignment it sees in the environment, and the typesetting language. At level 12
// Arabic still aligns trailing but sets no typesetting language.
TEST_F(AlignedToLanguage, FramesFullWidthAlignsLinesAndTypesetsInTheLanguage) {
    const vx::testing::ScopedDefaultLocale interface("en_US");
    struct Case {
        const char* locale;
        int level;
        int left;  // where the content starts in a 200-wide host
        TextAlignment lines;
        std::optional<std::string> typesetting;
    };
    const Case cases[] = {
        {"ar_SA", 14, 180, TextAlignment::trailing, "ar-SA"},
        {"en_US", 14, 0, TextAlignment::leading, "en-US"},
        {"ar_SA", 12, 180, TextAlignment::trailing, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<Environment> seen;
        QPointer<QWidget> probe;
        // The feature-level override is in force while alignedToLanguage builds the view. The
        // closure's returned View is what withDependencies returns.
        const View view = vx::deps::withDependencies(
            [&](vx::deps::DependencyValues& values) { vx::ui::featureLevel.set(values, c.level); },
            [&] { return vx::alignedToLanguage(representable(std::make_shared<EnvironmentProbe>(seen, probe)), vx::Locale(std::string_view(c.locale))); });
        HostingView host(view);
        host.resize(200, 40);
        host.show();
        // The probe is set in makeWidget, so a non-null value shows the widget was built during
        // hosting.
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->mapTo(&host, QPoint(0, 0)).x(), c.left) << c.locale << " at " << c.level;
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->multilineTextAlignment, c.lines) << c.locale << " at " << c.level;
        EXPECT_EQ(seen->typesettingLanguage, c.typesetting) << c.locale << " at " << c.level;
    }
}

// Formats frames only for failure messages. std::to_string prints doubles with six decimals.
std::string describe(const std::vector<QRectF>& frames) {
    std::string out;
    for (const QRectF& f : frames)
        out += "(" + std::to_string(f.x()) + "," + std::to_string(f.y()) + " " + std::to_string(f.width()) + "x" + std::to_string(f.height()) + ") ";
    return out;
}

// A 50 × 30 colour reading its frame, in an 80 × 60 box named "box", centred in a 100 × 100 host.
struct FrameReading {
    std::vector<QRectF> told;
    // Declared after told, and members are built in declaration order, so told exists before the
    // host's construction can run the reader.
    HostingView host;

    // The reader's callback captures this and appends each reported frame to told.
    explicit FrameReading(const CoordinateSpace& space)
        : host(coordinateSpace(ZStack({vx::readFrame(Color(QColor(Qt::red)).frame(50, 30), space,
                                                     [this](const QRectF& frame) { told.push_back(frame); })})
                                   .frame(80, 60),
                               "box")) {
        host.resize(100, 100);
        host.show();
    }
    // The host's origin on the screen. Global frames are host-relative frames moved by this point.
    QPointF window() const { return host.mapToGlobal(QPointF(0, 0)); }
};

// The global space reports the host-relative (25,35) moved by the host's place on the screen. A
// named space that no view declares falls back to the same global frame.
TEST_F(ReadFrame, MeasuresInEachSpace) {
    struct Case {
        const char* name;
        CoordinateSpace space;
        QRectF inBox;  // with `global`, offset by the host's place on the screen
        bool global;
    };
    const Case cases[] = {
        {"local", CoordinateSpace::local, QRectF(0, 0, 50, 30), false},
        {"global", CoordinateSpace::global, QRectF(25, 35, 50, 30), true},
        {"named", CoordinateSpace::named("box"), QRectF(15, 15, 50, 30), false},
        {"a name nothing carries measures globally", CoordinateSpace::named("none"), QRectF(25, 35, 50, 30), true},
    };
    for (const Case& c : cases) {
        FrameReading reading(c.space);
        // Frames are reported after layout, not during construction, so the test waits for the
        // first one.
        ASSERT_TRUE(execUntil([&] { return !reading.told.empty(); })) << c.name;
        const QRectF expected = c.global ? c.inBox.translated(reading.window()) : c.inBox;
        // Comparing with a one-element vector also fails if the same frame was reported twice.
        EXPECT_EQ(reading.told, std::vector<QRectF>{expected}) << c.name << ": " << describe(reading.told);
    }
}

// Two readers in separate hosts: one global, one named after their own box. Rebuilding with the
// same frame must report nothing new. Moving a host changes only the global frame. Widening a host
// to 140 puts the content at (140−50)/2 = 45 in the host, which is again a change only on the
// screen, since the box keeps its size.
TEST_F(ReadFrame, CalledAgainOnlyWhenTheFrameChanges) {
    FrameReading global(CoordinateSpace::global);
    FrameReading named(CoordinateSpace::named("box"));
    ASSERT_TRUE(execUntil([&] { return global.told.size() == 1 && named.told.size() == 1; }));
    // Setting the host's own root view again forces a rebuild that produces the same frame.
    global.host.setRootView(global.host.rootView());  // built again, same frame
    global.host.resize(100, 100);
    settle();
    EXPECT_EQ(global.told.size(), 1u) << describe(global.told);

    // Moving the window moves the content on the screen, not in its box.
    for (FrameReading* reading : {&global, &named}) reading->host.move(reading->host.pos() + QPoint(30, 10));
    ASSERT_TRUE(execUntil([&] { return global.told.size() == 2; }));
    EXPECT_EQ(global.told.back(), QRectF(25, 35, 50, 30).translated(global.window()));
    settle();
    EXPECT_EQ(named.told.size(), 1u) << describe(named.told);

    // A wider host moves the content in the host and on the screen, not in its box.
    named.host.resize(140, 100);
    global.host.resize(140, 100);
    ASSERT_TRUE(execUntil([&] { return global.told.size() == 3; }));
    EXPECT_EQ(global.told.back(), QRectF(45, 35, 50, 30).translated(global.window()));
    settle();
    EXPECT_EQ(named.told.size(), 1u) << describe(named.told);
}

// The stack of 40×20 over 60×30 with no spacing is 60×50, and centred in 100×100 it lands at
// (20,25). Each reader must record exactly one frame, and the inner readers keep their own local
// frames whatever the outer one reports.
TEST_F(ReadFrame, TheFirstFrameReportedWins) {
    // The outer reader measures on the screen, the inner ones in themselves: the frames differ in
    // origin and the first does not hold the others, so neither the last nor a union is the first.
    std::vector<QRectF> outer, first, second;
    // record returns a callback that appends to the vector it was given. The vectors outlive the
    // host, so the captured references stay valid.
    const auto record = [](std::vector<QRectF>& into) { return [&into](const QRectF& frame) { into.push_back(frame); }; };
    HostingView host(vx::readFrame(VStack({vx::readFrame(Color(QColor(Qt::red)).frame(40, 20), CoordinateSpace::local, record(first)),
                                            vx::readFrame(Color(QColor(Qt::blue)).frame(60, 30), CoordinateSpace::local, record(second))},
                                           HorizontalAlignment::center, 0),
                                   CoordinateSpace::global, record(outer)));
    host.resize(100, 100);
    // Moves the host away from the screen's origin so a global frame differs from a host-relative
    // one. The ASSERT below checks this took effect.
    host.move(300, 200);
    host.show();
    ASSERT_TRUE(execUntil([&] { return !outer.empty() && !first.empty() && !second.empty(); }));
    settle();
    const QPointF window = host.mapToGlobal(QPointF(0, 0));
    ASSERT_NE(window, QPointF(0, 0));
    // The outer reader comes first in the pass; the inner ones each keep their own.
    EXPECT_EQ(outer, std::vector<QRectF>{QRectF(20, 25, 60, 50).translated(window)}) << describe(outer);
    EXPECT_EQ(first, std::vector<QRectF>{QRectF(0, 0, 40, 20)}) << describe(first);
    EXPECT_EQ(second, std::vector<QRectF>{QRectF(0, 0, 60, 30)}) << describe(second);
}

}  // namespace
