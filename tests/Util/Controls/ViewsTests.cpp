/*
 * Tests for the VXView base class and the controls built on it: factory-made views with a setup
 * hook, layer colours, border and corner radius, a typed view controller, subview helpers, label
 * writing direction, the spinner progress indicator and the close button. Tests grab widgets into
 * ARGB32 images and sample pixels, so colour expectations are exact values. One death test runs in
 * a child process so it can set the preferred language before anything reads the catalogue.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Assets/Appearance.hpp"
#include "Assets/AppearanceColor.hpp"
#include "Assets/ColorAsset.hpp"
#include "Assets/Colors.hpp"
#include "Util/Controls/CloseButton.hpp"
#include "Util/Controls/Ext+NSView+VXView.hpp"
#include "Util/Controls/Ext+TextField.hpp"
#include "Util/Controls/VXProgressIndicator.hpp"
#include "Util/Extensions/Ext+Locale.hpp"
#include "bundle/Languages.hpp"
#include "dependencies/WithDependencies.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/FeatureLevel.hpp"
#include "ui/Layer.hpp"
#include "ui/TextField.hpp"

namespace vx {
namespace {

using vx::testing::execUntil;

// Receives the button's target/action call. The action string names the slot, which Q_OBJECT and
// the moc include at the end of the file make callable by name.
class Clicks : public QObject {
    Q_OBJECT
public:
    int count = 0;

public Q_SLOTS:
    void clicked() { ++count; }
};

class Views : public ::testing::Test {
protected:
    void SetUp() override { vx::testing::qtApplication(); }
};

// The same colour for both appearances, so the drawn result does not depend on light or dark.
std::shared_ptr<const AppearanceColor> plain(QColor color) { return std::make_shared<const AppearanceColor>(color, color); }

// Converted to ARGB32 so pixel reads and whole-image comparisons use one format whatever grab
// returned.
QImage grabbed(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// Counts its setup() runs; the count is read before make() returns.
class Counted : public VXView {
public:
    int setups = 0;
    QRect frameAtSetup;

protected:
    Counted() = default;
    // Records the geometry at setup time, so the test can check that setup ran after the frame was
    // set.
    void setup() override {
        ++setups;
        frameAtSetup = geometry();
    }
};

// Without a frame make gives zero geometry, and with one, setup already sees it. In both cases
// setup ran exactly once, and make<T> returns the subclass.
TEST_F(Views, MakeRunsTheSubclassSetupOnceOnTheFinishedView) {
    const auto zero = VXView::make<Counted>();
    EXPECT_EQ(zero->setups, 1);
    EXPECT_EQ(zero->geometry(), QRect(0, 0, 0, 0));
    const auto framed = VXView::make<Counted>(QRectF(10, 20, 30, 40));
    EXPECT_EQ(framed->setups, 1);
    EXPECT_EQ(framed->frameAtSetup, QRect(10, 20, 30, 40)) << "setup sees the frame";
    EXPECT_NE(dynamic_cast<Counted*>(framed.get()), nullptr);
}

// Reading the colours and radius creates no layer: wantsLayer is still false afterwards.
TEST_F(Views, AViewNeverLayerBackedReadsNoColoursAndNoRadius) {
    const auto view = VXView::make();
    EXPECT_EQ(view->bgColor(), nullptr);
    EXPECT_EQ(view->borderColor(), nullptr);
    EXPECT_EQ(view->cornerRadius(), 0);
    EXPECT_FALSE(view->wantsLayer());
}

// Even a null background creates the layer. Setting the border colour stores only the colour and
// leaves the width at 0.
TEST_F(Views, SettingNoBackgroundMakesTheLayerWithoutAColour) {
    const auto view = VXView::make();
    view->setBgColor(nullptr);
    EXPECT_TRUE(view->wantsLayer());
    EXPECT_EQ(view->layer()->backgroundColor(), nullptr);
    EXPECT_EQ(view->bgColor(), nullptr);
    const auto red = plain(Qt::red);
    view->setBorderColor(red);
    EXPECT_EQ(view->borderColor(), red);
    EXPECT_EQ(view->layer()->borderWidth(), 0) << "the border width is not touched";
}

// A negative radius is stored as its size, with masking on, and the getter reports the size as
// well.
TEST_F(Views, ANegativeRadiusIsItsSizeAndMasks) {
    const auto view = VXView::make();
    view->setCornerRadius(-12);
    EXPECT_EQ(view->layer()->cornerRadius(), 12);
    EXPECT_TRUE(view->layer()->masksToBounds());
    EXPECT_EQ(view->cornerRadius(), 12);
}

// The gallery's layer: 120 x 80, blue, a red border 4 wide, corners of `radius`.
std::unique_ptr<VXView> layerView(double radius) {
    auto view = VXView::make(QRectF(0, 0, 120, 80));
    view->setBgColor(plain(QColor(0x20, 0x50, 0xA0)));
    view->setBorderColor(plain(QColor(0xFF, 0x00, 0x00)));
    view->layer()->setBorderWidth(4);
    view->setCornerRadius(radius);
    return view;
}

// 16 and −16 must draw identical images. The corner (0,0) is transparent, (60,1) falls in the
// 4-wide red border, and (60,40) shows the blue fill.
TEST_F(Views, ANegativeRadiusDrawsTheSameAsThePositiveOne) {
    const auto positive = layerView(16);
    const auto negative = layerView(-16);
    const QImage image = grabbed(*positive);
    EXPECT_EQ(image, grabbed(*negative));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(60, 1), QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(image.pixelColor(60, 40), QColor(0x20, 0x50, 0xA0));
}

// The light variant is white and the dark one 0x10. The palette's window/text pair decides which
// is drawn: a white window with black text gives the light colour, the reverse gives the dark.
TEST_F(Views, AnAppearanceColourFollowsTheViewsPalette) {
    auto view = VXView::make(QRectF(0, 0, 10, 10));
    view->setBgColor(std::make_shared<const AppearanceColor>(QColor(0xFF, 0xFF, 0xFF), QColor(0x10, 0x10, 0x10)));
    struct Case {
        QColor window, text, expected;
    };
    for (const Case& c : {Case{Qt::white, Qt::black, QColor(0xFF, 0xFF, 0xFF)}, Case{Qt::black, Qt::white, QColor(0x10, 0x10, 0x10)}}) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, c.window);
        palette.setColor(QPalette::WindowText, c.text);
        view->setPalette(palette);
        EXPECT_EQ(grabbed(*view).pixelColor(5, 5), c.expected);
    }
}

// Unbordered, so the button's own bezel does not cover the sampled centre. The frame constructor
// sets the geometry directly.
TEST_F(Views, AButtonHasTheSameLayerAppearance) {
    VXButton button(QRectF(0, 0, 40, 20));
    button.setBordered(false);
    button.setBgColor(plain(QColor(0x00, 0xA0, 0x00)));
    EXPECT_EQ(button.geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(grabbed(button).pixelColor(20, 10), QColor(0x00, 0xA0, 0x00));
    button.setCornerRadius(-5);
    EXPECT_EQ(button.cornerRadius(), 5);
}

// Sizes and colours itself in setup, so its size shows whether setup ran.
class Green : public VXView {
protected:
    void setup() override {
        resize(200, 100);
        setBgColor(plain(Qt::green));
    }
};

// The controller builds its view lazily on the first typedView call and returns the same pointer
// on later calls.
TEST_F(Views, AControllerMakesItsTypedViewOnFirstAccess) {
    VXViewController<Green> controller;
    EXPECT_FALSE(controller.isViewLoaded());
    Green* view = controller.typedView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(controller.isViewLoaded());
    EXPECT_EQ(view->size(), QSize(200, 100)) << "made through make(), so setup ran";
    EXPECT_EQ(controller.typedView(), view);
}

// An empty list adds nothing. Added views keep their order and no longer turn autoresizing masks
// into constraints, and the same holds for children passed to make, which reparents them.
// usingAutoLayout returns its argument, and hugContent sets priority 1000 on both axes.
TEST_F(Views, AddingSubviewsKeepsTheirOrderAndSwitchesThemToConstraints) {
    auto parent = VXView::make();
    addSubviews(*parent, {});
    EXPECT_TRUE(parent->children().isEmpty());
    auto first = VXView::make();
    auto second = VXView::make();
    // After release, the QObject parent owns a and b and deletes them with itself.
    auto* a = first.release();
    auto* b = second.release();
    addSubviews(*parent, {a, b});
    EXPECT_EQ(parent->children(), (QObjectList{a, b}));
    EXPECT_FALSE(a->translatesAutoresizingMaskIntoConstraints());
    EXPECT_FALSE(b->translatesAutoresizingMaskIntoConstraints());

    auto* c = VXView::make().release();
    const auto made = VXView::make(std::vector<QWidget*>{c});
    EXPECT_EQ(made->geometry(), QRect());
    EXPECT_EQ(c->parentWidget(), made.get());
    EXPECT_FALSE(c->translatesAutoresizingMaskIntoConstraints());

    EXPECT_EQ(&usingAutoLayout(*parent), parent.get());
    EXPECT_FALSE(parent->translatesAutoresizingMaskIntoConstraints());
    hugContent(*parent);
    EXPECT_EQ(parent->contentHuggingPriority(ui::Orientation::horizontal), 1000);
    EXPECT_EQ(parent->contentHuggingPriority(ui::Orientation::vertical), 1000);
}

// Strongly right-to-left languages give rightToLeft at level 14, while en and az give leftToRight.
// az_Arab depends on the level: right-to-left at 13, left-to-right at 12. A locale with no
// language, "_IR", is left-to-right at 12.
TEST_F(Views, TheWritingDirectionOfALabelFollowsItsLocaleAndTheFeatureLevel) {
    struct Case {
        const char* locale;
        int level;
        ui::WritingDirection expected;
    };
    const auto rtl = ui::WritingDirection::rightToLeft;
    const auto ltr = ui::WritingDirection::leftToRight;
    for (const Case& c : {Case{"ar", 14, rtl}, Case{"he", 14, rtl}, Case{"fa_IR", 14, rtl}, Case{"dv", 14, rtl},
                          Case{"en", 14, ltr}, Case{"az", 14, ltr}, Case{"az_Arab", 13, rtl}, Case{"az_Arab", 12, ltr},
                          Case{"_IR", 12, ltr}}) {
        SCOPED_TRACE(std::string(c.locale) + " at " + std::to_string(c.level));
        auto field = ui::TextField::makeSingleLineLabel(ui::LineBreakMode::byTruncatingTail);
        // The feature-level override holds only during setWritingDirection, so the direction is
        // decided at that call.
        deps::withDependencies([&](deps::DependencyValues& values) { ui::featureLevel.set(values, c.level); },
                               [&] { setWritingDirection(*field, Locale(c.locale)); });
        EXPECT_EQ(field->baseWritingDirection(), c.expected);
    }
}

// Any pixel with nonzero alpha gives false, and an empty image counts as all transparent.
bool allTransparent(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0) return false;
    return true;
}

// The lightest opaque-ish tick pixel of the spinner drawn over mid grey, and the darkest.
struct TickRange {
    // Starting at the opposite extremes lets the first pixel set both bounds.
    int lightest = 0, darkest = 255;
};

// The spinner is drawn as a child over a 22×22 mid-grey filled background. Grabbing the parent
// composites the ticks over grey, so every pixel without ink keeps the grey's lightness of 0x80.
// The range covers all pixels, grey included.
TickRange ticksOnGrey(VXProgressIndicator::SpinnerAppearance appearance) {
    QWidget background;
    background.setAutoFillBackground(true);
    QPalette grey = background.palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    background.setPalette(grey);
    background.resize(22, 22);
    // Owned by background through the parent argument, and deleted with it when the function
    // returns.
    new VXProgressIndicator(appearance, &background);
    const QImage image = grabbed(background);
    TickRange range;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int lightness = image.pixelColor(x, y).lightness();
            range.lightest = std::max(range.lightest, lightness);
            range.darkest = std::min(range.darkest, lightness);
        }
    return range;
}

// The default spinner is 22×22, spinning, animating and ticking, and it draws something. After
// stop it no longer ticks and draws nothing.
TEST_F(Views, ASpinnerIs22SquareSpinningAndGoneWhenStopped) {
    QWidget window;
    auto* spinner = new VXProgressIndicator(VXProgressIndicator::SpinnerAppearance::default_, &window);
    window.show();
    EXPECT_EQ(spinner->size(), QSize(22, 22));
    EXPECT_EQ(spinner->style(), ui::ProgressIndicatorStyle::spinning);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_TRUE(spinner->isTicking());
    EXPECT_FALSE(allTransparent(grabbed(*spinner)));
    spinner->stop();
    EXPECT_FALSE(spinner->isTicking());
    EXPECT_TRUE(allTransparent(grabbed(*spinner)));
}

// A control that shows no text is named for a screen reader in the user's language, from the catalogue: in a
// process of its own (a catalogue text keeps the language of its first read) whose user reads German, the
// test bundle's German table names the spinner and the close button.
TEST(ViewNamesDeathTest, TheSpinnerAndTheCloseButtonAreNamedInTheUsersLanguage) {
    // The threadsafe style runs the child as a fresh run of the test binary, so no catalogue text
    // has been read yet when the language is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child sets the language before the application exists and before any control reads the
    // catalogue. It prints both accessible names to stderr, where EXPECT_EXIT matches them against
    // the pattern, and then exits with code 0.
    EXPECT_EXIT(
        {
            setPreferredLanguages({"de"});
            vx::testing::qtApplication();
            const VXProgressIndicator spinner(VXProgressIndicator::SpinnerAppearance::default_);
            const std::unique_ptr<ui::Button> close = makeCloseButton();
            std::fprintf(stderr, "[%s] [%s]\n", spinner.accessibleName().toStdString().c_str(),
                         close->accessibleName().toStdString().c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[Wird geladen\\] \\[Schlie\xC3\x9F" "en\\]");
}

// The light spinner has some pixel more than 40 lighter than the grey and none darker, so its
// darkest is exactly the grey. The dark spinner is the reverse. The light appearance carries a
// dark palette, and the dark appearance a light one.
TEST_F(Views, ALightSpinnerHasLighterTicksAndADarkOneDarkerThanMidGrey) {
    using A = VXProgressIndicator::SpinnerAppearance;
    EXPECT_GT(ticksOnGrey(A::light).lightest, 0x80 + 40);
    EXPECT_EQ(ticksOnGrey(A::light).darkest, 0x80);
    EXPECT_LT(ticksOnGrey(A::dark).darkest, 0x80 - 40);
    EXPECT_EQ(ticksOnGrey(A::dark).lightest, 0x80);
    VXProgressIndicator light(A::light);
    VXProgressIndicator dark(A::dark);
    EXPECT_TRUE(isDark(light.palette()));
    EXPECT_FALSE(isDark(dark.palette()));
}

// The spinner takes its WindowText from the parent both at construction and after the parent's
// palette changes.
TEST_F(Views, ADefaultSpinnerFollowsItsParentsPalette) {
    QWidget parent;
    QPalette custom = parent.palette();
    custom.setColor(QPalette::WindowText, QColor(0x12, 0x34, 0x56));
    parent.setPalette(custom);
    auto* spinner = new VXProgressIndicator(VXProgressIndicator::SpinnerAppearance::default_, &parent);
    EXPECT_EQ(spinner->palette().color(QPalette::WindowText), QColor(0x12, 0x34, 0x56));
    custom.setColor(QPalette::WindowText, QColor(0x65, 0x43, 0x21));
    parent.setPalette(custom);
    EXPECT_EQ(spinner->palette().color(QPalette::WindowText), QColor(0x65, 0x43, 0x21));
}

// The made button has no border, an image only, no target and no action. Escape in the active
// window must not click it at once: the click arrives at least 90 ms later, and only once even
// after 150 ms more.
TEST_F(Views, TheCloseButtonShowsOnlyItsImageAndEscapeInItsWindowClicksItOnce) {
    const std::unique_ptr<ui::Button> made = makeCloseButton();
    EXPECT_FALSE(made->isBordered());
    EXPECT_EQ(made->imagePosition(), ui::ImagePosition::imageOnly);
    EXPECT_EQ(made->keyEquivalent(), QStringLiteral("\x1b"));
    EXPECT_FALSE(made->image().isNull());
    EXPECT_EQ(made->target(), nullptr);
    EXPECT_TRUE(made->action().empty());
    EXPECT_EQ(made->sizeHint(), QSize(24, 24)) << "the image's own size";

    QWidget window;
    window.resize(100, 100);
    ui::Button* button = made.get();
    // Parented to the window so it can take the window's key.
    button->setParent(&window);
    Clicks clicks;
    button->setTarget(&clicks);
    button->setAction("clicked");
    window.show();
    window.activateWindow();
    ASSERT_TRUE(execUntil([&] { return window.isActiveWindow(); }));
    // Times from just before the key press to the first click.
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(clicks.count, 0);
    ASSERT_TRUE(execUntil([&] { return clicks.count > 0; }));
    EXPECT_GE(clock.elapsed(), 90);
    // A condition that is never true waits the full 150 ms, so a second, later click would be
    // caught.
    execUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(clicks.count, 1);
    button->setParent(nullptr);  // the unique_ptr owns it
}

// The close button's image is a template: in the light and the dark appearance it is drawn in the text colour
// of its window, the ring and the cross in that colour, the space between them the window's own.
TEST_F(Views, TheCloseButtonIsDrawnInTheTextColourOfEitherAppearance) {
    struct Case {
        const char* name;
        ColorAsset& background;
        bool dark;
    };
    // Two backgrounds, each in the light and the dark appearance.
    const Case cases[] = {{"light window", Colors::legacyWindowBackground(), false},
                          {"dark window", Colors::legacyWindowBackground(), true},
                          {"light modal", Colors::legacyModalInnerBackground(), false},
                          {"dark modal", Colors::legacyModalInnerBackground(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Picks the light or the dark variant of an asset's legacy colour for the case.
        auto pick = [&c](ColorAsset& asset) {
            return c.dark ? asset.legacyColor()->dark() : asset.legacyColor()->light();
        };
        const QColor background = pick(c.background);
        const QColor text = pick(Colors::legacyDefaultText());
        QWidget window;
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::WindowText, text);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.resize(44, 44);
        const std::unique_ptr<ui::Button> made = makeCloseButton();
        made->setParent(&window);
        // Placed at (10,10), so each sampled point of the image adds 10. (2,2) lies outside the
        // button and shows the window's fill.
        made->setGeometry(10, 10, 24, 24);
        // The button must read as dark exactly when the case is dark, which confirms the palette
        // set here is the appearance under test.
        ASSERT_EQ(isDark(*made), c.dark);
        const QImage image = grabbed(window);
        // The image's 24 × 24 drawing: the ring's top at (12, 3), the cross at the centre, clear space at (12, 7).
        EXPECT_EQ(image.pixelColor(10 + 12, 10 + 3), text);
        EXPECT_EQ(image.pixelColor(10 + 12, 10 + 12), text);
        EXPECT_EQ(image.pixelColor(10 + 12, 10 + 7), background);
        EXPECT_EQ(image.pixelColor(2, 2), background);
        made->setParent(nullptr);  // the unique_ptr owns it
    }
}

}  // namespace
}  // namespace vx

#include "ViewsTests.moc"
