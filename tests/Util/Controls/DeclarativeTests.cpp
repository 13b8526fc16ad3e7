/*
 * Tests declarative backports, plain lists, a progress view and Visibility-driven rebuilds. Views
 * are rendered into images with gallery::hostedPicture and their pixel colours read, or their
 * names and states are inspected. atLevel runs an operation with ui::featureLevel overridden in a
 * dependency scope, so the view helpers pick the branch for that level, and it returns what the
 * operation returns. The last two tests host live views whose rebuilds run on the event loop and
 * are awaited with execUntil.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Assets/Appearance.hpp"
#include "Util/Controls/Backport.hpp"
#include "Util/Controls/PlainList.hpp"
#include "Util/Controls/VXProgressView.hpp"
#include "Util/Controls/Visibility.hpp"
#include "controls-gallery/DeclarativeScenes.hpp"
#include "declarative/HostingView.hpp"
#include "declarative/ObservableObject.hpp"
#include "dependencies/WithDependencies.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/FeatureLevel.hpp"

namespace vx {
namespace {

using namespace declarative;
using vx::testing::execUntil;
// Not the catalogue's colour value: the view.
using Color = declarative::Color;

// Pure colours make pixel reads compare exactly; clear is what an undrawn pixel reads as.
const QColor red(0xFF, 0, 0), green(0, 0xFF, 0), blue(0, 0, 0xFF), clear(Qt::transparent);

template <class Operation>
auto atLevel(int level, Operation&& operation) {
    // The level is set only inside this dependency scope, and the operation's result is passed
    // back unchanged.
    return deps::withDependencies([&](deps::DependencyValues& values) { ui::featureLevel.set(values, level); },
                                  std::forward<Operation>(operation));
}

class Declarative : public ::testing::Test {
protected:
    void SetUp() override { vx::testing::qtApplication(); }
};

// The colour at the centre of a horizontal ViewThatFits of these candidates hosted 200 x 20.
QColor shownIn200(const std::vector<View>& candidates) {
    // Pixel (100, 10) is the centre of the 200 x 20 picture. It shows the colour of the chosen
    // candidate, or clear when nothing was drawn.
    return gallery::hostedPicture(Backport::ViewThatFits(AxisSet::horizontalOnly(), Group(candidates)), QSize(200, 20))
        .pixelColor(100, 10);
}

TEST_F(Declarative, BackportsChooseTheirBranchByFeatureLevel) {
    const View wide = Color(red).frame(400, 20), middle = Color(green).frame(150, 20), narrow = Color(blue).frame(50, 20);
    const Paint orange = ui::FixedColor::make(QColor(0xFF, 0x80, 0));
    struct Case {
        int level;
        QColor threeCandidates;
        bool boldAfterBackportBoldFalse;
        const char* backportForegroundStyle;
        const char* viewStyledColour;
        bool textBackportForegroundIsStyle;
    };
    // Traced at 200 wide: at level 12 the 50-wide blue view is shown. From 13 the 150-wide green
    // one is shown, the first that fits. Level 14 differs from 13 only in the foreground-style
    // columns.
    const std::vector<Case> cases{
        {12, blue, true, "foregroundColor", "foregroundColor", false},
        {13, green, false, "foregroundColor", "foregroundStyle", false},
        {14, green, false, "foregroundStyle", "foregroundStyle", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        atLevel(c.level, [&] {
            EXPECT_EQ(shownIn200({wide, middle, narrow}), c.threeCandidates);
            EXPECT_EQ(shownIn200({middle}), green) << "one child is shown";
            EXPECT_EQ(shownIn200({}), clear) << "no child shows nothing";
            // Below level 13 the outcome when no candidate fits is left unchecked.
            if (c.level >= 13) {
                EXPECT_EQ(shownIn200({wide, wide}), red) << "none fits: the last";
            }

            // backportBold with false keeps bold at level 12 but clears it from 13 on, both in the
            // state and in the resolved font.
            const Text bold = backportBold(Text("x").bold(), false);
            EXPECT_EQ(bold.state().bold.value_or(false), c.boldAfterBackportBoldFalse);
            EXPECT_EQ(bold.resolvedFont().bold(), c.boldAfterBackportBoldFalse);

            EXPECT_STREQ(backport(Text("x")).foregroundStyle(orange).name(), c.backportForegroundStyle);
            const View styledView = styled(Text("x"), TextStyle::body, std::nullopt, orange);
            // styled may wrap its result in an AnyView, and the colour modifier is then that
            // view's content.
            const View* coloured = std::string(styledView.name()) == "AnyView" ? styledView.content() : &styledView;
            EXPECT_STREQ(coloured->name(), c.viewStyledColour);
            // Only at level 14 does the Text keep its foreground as a style rather than a plain
            // colour.
            EXPECT_EQ(backportForegroundStyle(Text("x"), orange).state().foregroundIsStyle, c.textBackportForegroundIsStyle);
            EXPECT_EQ(styled(Text("x"), TextStyle::body, std::nullopt, std::nullopt, orange).state().foregroundIsStyle,
                      c.textBackportForegroundIsStyle);
        });
    }
}

TEST_F(Declarative, StyledTextWithoutDesignOrWeightHasTheSameFontAt12And13) {
    const QFont at12 = atLevel(12, [] { return styled(Text("x"), TextStyle::headline).resolvedFont(); });
    const QFont at13 = atLevel(13, [] { return styled(Text("x"), TextStyle::headline).resolvedFont(); });
    // At levels 12 and 13 a headline with no design or weight resolves to the same font. The next
    // check shows the comparison can still tell two text styles apart.
    EXPECT_EQ(at12, at13);
    EXPECT_NE(at12, atLevel(13, [] { return styled(Text("x"), TextStyle::title).resolvedFont(); }));
    EXPECT_TRUE(atLevel(12, [] { return styled(Text("x"), TextStyle::body, std::nullopt, FontWeight::bold).resolvedFont().bold(); }));
}

TEST_F(Declarative, ListRowSeparatorHiddenAt12ChangesNothing) {
    const View content = Group({Text("a"), Text("b")});
    // At level 12 the modifier hands back the very node it was given.
    EXPECT_EQ(atLevel(12, [&] { return backport(content).listRowSeparatorHidden(); }).node(), content.node());
    // At level 13 the result has one child per row of the group, each wrapped in a
    // listRowSeparator modifier, as the first row shows.
    const std::vector<Child> rows = atLevel(13, [&] { return backport(content).listRowSeparatorHidden(); }).children();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[0].view.name(), "listRowSeparator");
}

TEST_F(Declarative, ContinuousCornerRadiusZeroCutsAnOverlayAtTheBounds) {
    const View content = Color(blue).frame(40, 40).overlay(Color(red).frame(80, 80));
    // The 40 x 40 blue square carries an 80 x 80 red overlay and is centred in 80 x 80. A radius
    // of 0 still clips to the square, so pixels inside 20...59 are red and those outside are
    // clear.
    const QImage cut = gallery::hostedPicture(ZStack({backport(content).continuousCornerRadius(0)}), QSize(80, 80));
    // The content lies at 20...59 both ways.
    for (QPoint outside : {QPoint(19, 19), QPoint(10, 40), QPoint(60, 60), QPoint(40, 70)}) EXPECT_EQ(cut.pixelColor(outside), clear);
    for (QPoint corner : {QPoint(20, 20), QPoint(59, 20), QPoint(20, 59), QPoint(59, 59)})
        EXPECT_EQ(cut.pixelColor(corner), red) << "the overlay reaches the square corners";
    const QImage rounded = gallery::hostedPicture(backport(Color(blue).frame(40, 40)).continuousCornerRadius(10), QSize(40, 40));
    // A radius of 10 leaves the corner pixel transparent but keeps the midpoint of the top edge
    // blue.
    EXPECT_EQ(rounded.pixelColor(0, 0).alpha(), 0) << "a radius rounds the corner";
    EXPECT_EQ(rounded.pixelColor(20, 0), blue);
}

View threeRows() {
    // Three full-width rows, 30 high each and 90 in all, fill the 200 x 90 picture exactly.
    return Group({Color(red).frame(std::nullopt, 30), Color(green).frame(std::nullopt, 30), Color(blue).frame(std::nullopt, 30)});
}

TEST_F(Declarative, APlainListHidesSeparatorsFrom13AndRowsReachBothEdges) {
    for (int level : {12, 13}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const QImage image = atLevel(level, [] { return gallery::hostedPicture(PlainList(threeRows()), QSize(200, 90)); });
        const std::vector<QColor> rows{red, green, blue};
        for (int row = 0; row < 3; ++row) {
            // Row r is centred at y = r * 30 + 15, for example 45 for green. Reading x 0 and 199
            // shows the rows have no side insets.
            EXPECT_EQ(image.pixelColor(0, row * 30 + 15), rows[std::size_t(row)]) << "leading edge";
            EXPECT_EQ(image.pixelColor(199, row * 30 + 15), rows[std::size_t(row)]) << "trailing edge";
            EXPECT_EQ(image.pixelColor(100, row * 30), rows[std::size_t(row)]) << "no inset above";
        }
        for (int y : {29, 59}) {
            // y 29 and 59 are the last lines of the first two rows, where a separator would fall.
            // y / 30 picks the row: 29 gives red, 59 gives green.
            if (level >= 13)
                EXPECT_EQ(image.pixelColor(100, y), rows[std::size_t(y / 30)]) << "no separator";
            else
                EXPECT_NE(image.pixelColor(100, y), rows[std::size_t(y / 30)]) << "a separator";
        }
        // The picture's last line, 89, stays blue, so no separator follows the last row.
        EXPECT_EQ(image.pixelColor(100, 89), blue) << "none after the last row";
    }
}

TEST_F(Declarative, AnEmptyPlainListDrawsNothing) {
    // Every pixel is transparent, so an empty list draws no rows, separators or background.
    const QImage image = gallery::hostedPicture(PlainList(Group({})), QSize(200, 90));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixelColor(x, y).alpha(), 0) << x << "," << y;
}

// An observable whose set announces the change before storing the new value.
class Appearance final : public ObservableObject {
public:
    void set(VXProgressIndicator::SpinnerAppearance value) {
        objectWillChange().send({});
        appearance = value;
    }
    VXProgressIndicator::SpinnerAppearance appearance = VXProgressIndicator::SpinnerAppearance::light;
};

TEST_F(Declarative, AProgressViewsSpinnerKeepsTheAppearanceItWasMadeWith) {
    auto state = std::make_shared<Appearance>();
    int builds = 0;
    // The host rebuilds the computed view each time state announces a change; builds counts every
    // build.
    HostingView host(computed([&] {
                         ++builds;
                         return View(VXProgressView(state->appearance));
                     }).observing(state));
    // QPointer turns null if the spinner widget is deleted, so the later checks show the rebuild
    // kept the same widget.
    const QPointer<VXProgressIndicator> spinner = host.findChild<VXProgressIndicator*>();
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(isDark(spinner->palette())) << "light spinners have the dark appearance";
    EXPECT_TRUE(spinner->isAnimating());
    state->set(VXProgressIndicator::SpinnerAppearance::dark);
    // The rebuild runs on the event loop, so the test waits for the second build before checking.
    ASSERT_TRUE(execUntil([&] { return builds == 2; }));
    ASSERT_TRUE(spinner);
    EXPECT_EQ(host.findChild<VXProgressIndicator*>(), spinner.data());
    // The reused spinner keeps the palette it was made with, although the rebuilt view asked for
    // the dark appearance.
    EXPECT_TRUE(isDark(spinner->palette())) << "the later appearance does not reach it";
}

TEST_F(Declarative, ThreeAssignmentsToAVisibilityInOneTurnRebuildOnce) {
    const auto visibility = std::make_shared<vx::Visibility>(false);
    int builds = 0;
    HostingView host(computed([&] {
                         ++builds;
                         return View(Color(visibility->isHidden() ? QColor(Qt::red) : QColor(Qt::blue)));
                     }).observing(visibility));
    // The host builds once when it is constructed.
    ASSERT_EQ(builds, 1);
    visibility->setIsHidden(true);
    visibility->setIsHidden(false);
    visibility->setIsHidden(true);
    EXPECT_EQ(builds, 1) << "the rebuild waits for the main queue";
    // The three announcements made before the loop ran must coalesce into this single rebuild.
    ASSERT_TRUE(vx::testing::execUntil([&] { return builds == 2; }));
    // The loop spins 30 ms longer with a predicate that never holds, so any stray further rebuild
    // would show up.
    vx::testing::execUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(builds, 2);
}

}  // namespace
}  // namespace vx
