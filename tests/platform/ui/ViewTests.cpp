/*
 * Tests `View`'s optional `Layer` and its layout properties, plus one `Box`. A layer exists only
 * while the view wants one. Its background, border, corner radius and masking are checked pixel by
 * pixel in grabbed images. Layer colours are `PaletteColor`s, resolved against the view's palette
 * at paint time. Layout defaults, a static observer told of real changes, intrinsic size from
 * `sizeHint`, and how a `Box` places its content view by margins and border width are checked too.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <memory>
#include <vector>

#include "support/qt/QtTestApplication.hpp"
#include "ui/Box.hpp"
#include "ui/Layer.hpp"
#include "ui/PaletteColor.hpp"
#include "ui/View.hpp"

namespace vx::ui {
namespace {

// Wraps one colour as a palette colour that resolves to the same colour under any palette.
std::shared_ptr<const PaletteColor> fixed(QColor color) { return FixedColor::make(color); }

const QColor kBlue(0x20, 0x50, 0xA0);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kGreen(0x00, 0xA0, 0x00);

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override { vx::testing::qtApplication(); }
};

// Renders the widget and its children off screen; ARGB32 keeps alpha, so clipped or rounded-off
// pixels read as alpha 0.
QImage grabbed(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// A 120 x 80 layer-backed view with a blue background.
std::unique_ptr<View> blueView() {
    auto view = std::make_unique<View>();
    view->resize(120, 80);
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(fixed(kBlue));
    return view;
}

// A green 30 x 30 child in the top-left corner.
void addGreenChild(View& parent) {
    auto* child = new View(&parent);
    child->setGeometry(0, 0, 30, 30);
    // Auto-fill paints the child's palette `Window` colour, set to green below, under anything the
    // child draws.
    child->setAutoFillBackground(true);
    QPalette green = child->palette();
    green.setColor(QPalette::Window, kGreen);
    child->setPalette(green);
}

TEST_F(ViewTest, AViewHasNoLayerUntilItWantsOneAndTheLayerStartsEmpty) {
    View view;
    EXPECT_FALSE(view.wantsLayer());
    EXPECT_EQ(view.layer(), nullptr);
    view.setWantsLayer(true);
    ASSERT_NE(view.layer(), nullptr);
    EXPECT_EQ(view.layer()->backgroundColor(), nullptr);
    EXPECT_EQ(view.layer()->borderColor(), nullptr);
    EXPECT_EQ(view.layer()->borderWidth(), 0);
    EXPECT_EQ(view.layer()->cornerRadius(), 0);
    EXPECT_FALSE(view.layer()->masksToBounds());
    Layer* first = view.layer();
    // Asking again is a no-op; only `setWantsLayer(false)` drops the layer.
    view.setWantsLayer(true);
    EXPECT_EQ(view.layer(), first) << "wanting a layer again keeps the one there is";
    view.setWantsLayer(false);
    EXPECT_EQ(view.layer(), nullptr);
}

TEST_F(ViewTest, TheBackgroundFillsTheWholeViewAndABorderColourAloneDrawsNothing) {
    auto view = blueView();
    // The border width stays at its default of 0, so the colour alone paints nothing.
    view->layer()->setBorderColor(fixed(kRed));
    const QImage image = grabbed(*view);
    ASSERT_EQ(image.size(), QSize(120, 80));
    for (const QPoint p : {QPoint(0, 0), QPoint(119, 79), QPoint(60, 40), QPoint(0, 79)})
        EXPECT_EQ(image.pixelColor(p), kBlue) << p.x() << "," << p.y();
}

TEST_F(ViewTest, AFourPixelBorderLiesInsideTheBoundsOverTheChildren) {
    auto view = blueView();
    view->layer()->setBorderColor(fixed(kRed));
    view->layer()->setBorderWidth(4);
    addGreenChild(*view);
    const QImage image = grabbed(*view);
    struct Case {
        QPoint at;
        QColor colour;
    };
    // With width 4 on a 120 x 80 view, columns 0–3 and 116–119 and rows 0–3 and 76–79 are red.
    // (2,2) is red although the green child covers it, so the border is drawn over children;
    // (10,10) is plain child.
    for (const Case& c : std::vector<Case>{{{0, 40}, kRed},
                                          {{3, 40}, kRed},
                                          {{4, 40}, kBlue},
                                          {{119, 40}, kRed},
                                          {{116, 40}, kRed},
                                          {{115, 40}, kBlue},
                                          {{60, 3}, kRed},
                                          {{60, 79}, kRed},
                                          {{2, 2}, kRed},
                                          {{10, 10}, kGreen},
                                          {{60, 40}, kBlue}})
        EXPECT_EQ(image.pixelColor(c.at), c.colour) << c.at.x() << "," << c.at.y();
}

TEST_F(ViewTest, ACornerRadiusRoundsTheFillAndMaskingClipsAChildSmoothly) {
    auto view = blueView();
    view->layer()->setCornerRadius(16);
    // Masking clips the children to the rounded bounds as well as the fill.
    view->layer()->setMasksToBounds(true);
    addGreenChild(*view);
    const QImage image = grabbed(*view);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the child is clipped in the corner";
    EXPECT_EQ(image.pixelColor(119, 79).alpha(), 0) << "the fill is rounded";
    EXPECT_EQ(image.pixelColor(20, 20), kGreen);
    EXPECT_EQ(image.pixelColor(60, 40), kBlue);
    // The arc crosses the diagonal near (4.7, 4.7): smooth edges leave a pixel there partly clear.
    int partial = 0;
    // Scans the first ten diagonal pixels for one that is neither fully clear nor fully opaque.
    for (int i = 0; i < 10; ++i) {
        const int alpha = image.pixelColor(i, i).alpha();
        if (alpha > 0 && alpha < 255) ++partial;
    }
    EXPECT_GT(partial, 0);
}

TEST_F(ViewTest, WithoutMaskingAChildStillDrawsInTheRoundedCorner) {
    auto view = blueView();
    view->layer()->setCornerRadius(16);
    addGreenChild(*view);
    const QImage image = grabbed(*view);
    // Unmasked, the child paints its corner pixel even though the layer's own fill is rounded off
    // there.
    EXPECT_EQ(image.pixelColor(0, 0), kGreen);
    // The bottom-right corner has no child, so the rounded fill leaves it clear.
    EXPECT_EQ(image.pixelColor(119, 79).alpha(), 0);
}

// Dark in a dark palette, light otherwise.
class ByPalette final : public PaletteColor {
public:
    QColor resolve(const QPalette& palette) const override {
        // White when the palette's `Window` colour has lightness below 128, black otherwise.
        return palette.color(QPalette::Window).lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    }
};

TEST_F(ViewTest, LayerColoursAreResolvedByTheViewsPaletteWhenPainted) {
    View view;
    view.resize(10, 10);
    view.setWantsLayer(true);
    view.layer()->setBackgroundColor(std::make_shared<ByPalette>());
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, Qt::white);
    view.setPalette(palette);
    // A white palette has lightness of 128 or more, so the layer fills black.
    EXPECT_EQ(grabbed(view).pixelColor(5, 5), QColor(Qt::black));
    palette.setColor(QPalette::Window, Qt::black);
    // Changing the palette and grabbing again resolves the same colour object anew, now to white.
    view.setPalette(palette);
    EXPECT_EQ(grabbed(view).pixelColor(5, 5), QColor(Qt::white));
}

TEST_F(ViewTest, LayoutPropertiesStartAtTheirDefaultsAndTellTheObserverOfChanges) {
    View view;
    EXPECT_TRUE(view.translatesAutoresizingMaskIntoConstraints());
    for (const Orientation o : {Orientation::horizontal, Orientation::vertical}) {
        // Defaults are 250 for hugging and 750 for compression resistance in both orientations.
        EXPECT_EQ(view.contentHuggingPriority(o), 250);
        EXPECT_EQ(view.contentCompressionResistancePriority(o), 750);
    }
    EXPECT_EQ(view.intrinsicContentSize(), QSizeF(View::noIntrinsicMetric, View::noIntrinsicMetric));

    std::vector<LayoutChange> changes;
    // The observer is static, for every view, so it is cleared after use to stop it reaching
    // `changes` after this test.
    View::setLayoutObserver([&](View& changed, LayoutChange change) {
        EXPECT_EQ(&changed, &view);
        changes.push_back(change);
    });
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    // Setting the same value again reports nothing; only one `translatesAutoresizingMask` change
    // is expected.
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    view.setContentHuggingPriority(1000, Orientation::vertical);
    view.setContentCompressionResistancePriority(1, Orientation::horizontal);
    // Invalidating reports a change without any property value changing.
    view.invalidateIntrinsicContentSize();
    View::setLayoutObserver(nullptr);
    EXPECT_EQ(changes, (std::vector<LayoutChange>{LayoutChange::translatesAutoresizingMask, LayoutChange::contentHugging,
                                                  LayoutChange::compressionResistance,
                                                  LayoutChange::intrinsicContentSize}));
    EXPECT_EQ(view.contentHuggingPriority(Orientation::vertical), 1000);
    EXPECT_EQ(view.contentHuggingPriority(Orientation::horizontal), 250);
    EXPECT_EQ(view.contentCompressionResistancePriority(Orientation::horizontal), 1);
}

// A sized content: the intrinsic size is its size hint.
class Sized final : public View {
public:
    // A negative side is invalid and reads as `noIntrinsicMetric` in the intrinsic size.
    QSize sizeHint() const override { return {40, -1}; }
};

TEST_F(ViewTest, TheIntrinsicSizeIsTheSizeHintWithInvalidSidesHavingNone) {
    Sized view;
    EXPECT_EQ(view.intrinsicContentSize(), QSizeF(40, View::noIntrinsicMetric));
}

TEST_F(ViewTest, ACustomBoxWithoutBorderIsItsFillAllOverAndItsContentViewKeepsTheMargins) {
    Box box;
    box.resize(100, 60);
    box.setTitlePosition(TitlePosition::noTitle);
    box.setBoxType(BoxType::custom);
    box.setBorderWidth(0);
    box.setContentViewMargins({0, 0});
    box.setFillColor(fixed(QColor(10, 20, 30)));
    // With `noTitle` the title text changes neither the content geometry nor the painted fill
    // checked below.
    box.setTitle("Modal Background Box");
    EXPECT_EQ(box.contentView()->geometry(), QRect(0, 0, 100, 60));
    const QImage image = grabbed(box);
    for (const QPoint p : {QPoint(0, 0), QPoint(99, 59), QPoint(50, 30)})
        EXPECT_EQ(image.pixelColor(p), QColor(10, 20, 30)) << p.x() << "," << p.y();

    box.setContentViewMargins({5, 7});
    // Margins (5, 7) on 100 x 60: width 100 − 2·5 = 90, height 60 − 2·7 = 46.
    EXPECT_EQ(box.contentView()->geometry(), QRect(5, 7, 90, 46));
    box.setBorderWidth(2);
    // The border adds to the margins: origin (5+2, 7+2) = (7, 9), size 100 − 14 = 86 by 60 − 18 =
    // 42.
    EXPECT_EQ(box.contentView()->geometry(), QRect(7, 9, 86, 42));
}

}  // namespace
}  // namespace vx::ui
