/*
 * Checks the image catalogue and the appearance helpers through Qt. Images::all must list exactly
 * the catalogue's names in sorted order. Every image must render at several sizes and scales with
 * opaque and transparent pixels, no two alike, and lookups must reject missing, unreadable or
 * path-like names. Appearance tests cover isDark on palettes and widgets, colours resolved per
 * widget, and image views sized to their drawing. Contrast tests draw icons over catalogue
 * backgrounds under a palette built from catalogue colours: templates take the palette's text
 * colour, while artwork keeps its colours with currentColor and declared dark inks following the
 * palette. Some tests write SVG files into the built bundle's Images folder and remove them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Assets/Appearance.hpp"
#include "Assets/AppearanceColor.hpp"
#include "Assets/Colors.hpp"
#include "Assets/Images.hpp"
#include "Assets/resource_bundle_accessor.hpp"
#include "AssetsTestSupport.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;

// The catalogue's 104 image names.
const char* const imageNames = R"(
Accessibility AccessibilityBottomLeftBean AccessibilitySettings ArrowLeft ArrowLeftRight ArrowLeftToLine 
ArrowNarrowRight ArrowRight ArrowRightOnRectangle ArrowRightToLine ArrowTopRightOnSquare Book BookFill 
Bookmark BookmarkFill Burger CameraLive Capture Check ChevronDown ChevronDownNoPadding ChevronLeft 
ChevronRight ChevronUp Clear ClearSmall Clock Cog CogFill Copy Dictionary Document DocumentFirstLaunchHeader 
DotsVertical Enlarge ExclamationCircle External FeatureCapture FeatureDocuments FeatureGlossary FeatureInsert 
FeatureInstantReplace FeatureShortcut FlashOff FlashOn Folder Globe GlossaryMutlipleLanguagePairs Help Info 
InputCamera InputDocument InputLibrary Insert Keyboard KeyboardNoArrow Library LockClosed LogoWithName 
LogoWithText LogoWithVorta Microphone OnboardingLoginDocument OnboardingLoginGearMint 
OnboardingLoginGearPetrol OnboardingLoginLeftBean OnboardingLoginPageIndicator OnboardingScrewNut 
OnboardingScrewNutSmall OnboardingTopRightBean OnboardingTutorialLeftBean OnboardingTutorialPageIndicator 
OnboardingTutorialShortcut OnboardingTutorialWordIllustration SnackbarCheckmark Pencil PermissionBackground 
PermissionPreferences PermissionSettings Photo PhotographUpload Redo Return Rotate ScreenRecording Search 
SelectAll Share ShieldCheck Space Speaker Star StarFill StatusItem Stop Sync Tab Trash Undo User VortaAppIcon 
VortaIcon VortaLogo X )";

// Pixels with alpha strictly between 0 and 255, such as anti-aliased edges, count in neither
// field.
struct Coverage {
    int opaque = 0;
    int transparent = 0;
};

Coverage coverage(const QImage& image) {
    Coverage counted;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is compared exactly to 255 and 0, so only fully covered and fully empty pixels
            // are counted.
            int alpha = qAlpha(image.pixel(x, y));
            counted.opaque += alpha == 255 ? 1 : 0;
            counted.transparent += alpha == 0 ? 1 : 0;
        }
    }
    return counted;
}

// Asks for size × size logical pixels at the given device ratio. The result is converted to ARGB32
// so pixel() and the raw bytes have one known layout.
QImage render(const QIcon& icon, int size, qreal ratio) {
    return icon.pixmap(QSize(size, size), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(ImageCatalogue, TheNamesAreTheCatalogues) {
    std::istringstream in(imageNames);
    std::vector<std::string> expected;
    for (std::string name; in >> name;) {
        expected.push_back(name);
    }
    // Sorting by std::string orders bytes, with capitals before lower case; Images::all must come
    // in that order.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> generated;
    for (const ImageAsset& asset : Images::all) {
        generated.emplace_back(asset.name);
    }
    EXPECT_EQ(generated, expected);
    // These checks run at compile time, so the names must be constant expressions. return_ is the
    // accessor for Return.
    static_assert(Images::clear.name == "Clear");
    static_assert(Images::return_.name == "Return");
    static_assert(Images::glossaryMutlipleLanguagePairs.name == "GlossaryMutlipleLanguagePairs");
}

// Each image is drawn at 16, 32 and 64 logical pixels at ratios 1 and 2. The larger side must
// equal size × ratio, for example 64 for 32 at 2.0; the smaller side may be less for a non-square
// drawing.
TEST(ImageCatalogue, EveryImageRendersAndNoTwoAreAlike) {
    std::set<QByteArray> drawings;
    for (const ImageAsset& asset : Images::all) {
        QIcon icon = asset.image();
        for (int size : {16, 32, 64}) {
            for (qreal ratio : {1.0, 2.0}) {
                QImage image = render(icon, size, ratio);
                SCOPED_TRACE(std::string(asset.name) + " at " + std::to_string(size) + "@" + std::to_string(ratio));
                EXPECT_EQ(std::max(image.width(), image.height()), static_cast<int>(size * ratio));
                Coverage counted = coverage(image);
                // At least one opaque and one transparent pixel, so the drawing is neither blank
                // nor a filled square.
                EXPECT_GT(counted.opaque, 0);
                EXPECT_GT(counted.transparent, 0);
            }
        }
        QImage sample = render(icon, 32, 1.0);
        // The raw pixel bytes of the 32-pixel rendering go into a set. The set ends up as large as
        // the catalogue only if no two drawings are identical.
        drawings.insert(QByteArray(reinterpret_cast<const char*>(sample.constBits()), sample.sizeInBytes()));
    }
    EXPECT_EQ(drawings.size(), Images::all.size());
}

TEST(ImageCatalogue, TheInstalledImagesAreFoundByImageFromAsset) {
    for (const ImageAsset& asset : Images::all) {
        // imageFromAsset must find every catalogue image and draw at least one opaque pixel with
        // it.
        std::optional<QIcon> icon = imageFromAsset(asset);
        ASSERT_TRUE(icon.has_value()) << asset.name;
        EXPECT_GT(coverage(render(*icon, 32, 1.0)).opaque, 0) << asset.name;
    }
}

// The dominant colour of an icon drawn at 32 pixels.
QRgb centre(const QIcon& icon) { return render(icon, 32, 1.0).pixel(16, 16); }

// The file is rewritten between reads, and the second read shows the new colour. So image() and
// swiftUIImage() look the file up on each read instead of keeping the first drawing.
TEST(ImageCatalogue, EveryReadLooksTheFileUp) {
    fs::path file = resourceBundle().bundlePath() / "Images/Replaced.svg";
    auto drawing = [](const char* color) {
        return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill=")") +
               color + R"("/></svg>)";
    };
    test::writeText(file, drawing("#FF0000"));
    const ImageAsset replaced{"Replaced"};
    // In a 32-pixel render of the 24-unit view box, pixel (16, 16) lies inside the radius-10
    // circle.
    EXPECT_EQ(centre(replaced.image()), qRgb(255, 0, 0));
    test::writeText(file, drawing("#0000FF"));
    EXPECT_EQ(centre(replaced.image()), qRgb(0, 0, 255));
    EXPECT_EQ(centre(replaced.swiftUIImage()), qRgb(0, 0, 255));
    // EXPECT failures do not return early, so the file is removed even when a check above fails.
    fs::remove(file);
}

TEST(ImageCatalogueDeathTest, MissingOrUnreadableImages) {
    // The threadsafe style runs each death check in a fresh run of the test binary, not in a fork
    // of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (std::string_view name : {"NoSuchImage", "NotSvg"}) {
        const ImageAsset asset{name};
        SCOPED_TRACE(std::string(name));
        // For both names the optional lookup finds nothing, and the non-failing form draws no
        // opaque pixel.
        EXPECT_FALSE(imageFromAsset(asset).has_value());
        QIcon drawn = asset.swiftUIImage();
        EXPECT_EQ(coverage(render(drawn, 16, 1.0)).opaque, 0);
        // "\\." escapes the dot in the death-test regular expression so it matches a literal full
        // stop.
        EXPECT_DEATH(asset.image(), "Assets/Images: Fatal error: Unable to load image asset named " + std::string(name) + "\\.");
        EXPECT_DEATH(asset.makeImageView([](QLabel&) {}), "Unable to load image asset named");
    }
}

TEST(ImageCatalogue, NoNameLeadsOutOfTheImagesFolder) {
    // Each of these would reach a real drawing if it were made into a path.
    for (std::string_view name : {"../Images/Clear", "./Clear", "Clear.svg/..", "/Clear", "", "Clear/"}) {
        // Both lookups reject each name: the optional one finds nothing and the drawing one comes
        // out fully transparent.
        EXPECT_FALSE(imageFromAsset(ImageAsset{name}).has_value()) << name;
        EXPECT_EQ(coverage(render(ImageAsset{name}.swiftUIImage(), 16, 1.0)).opaque, 0) << name;
    }
}

// Starts from the application palette and changes only Window and WindowText, the two colours
// isDark is tested against.
QPalette palette(const char* window, const char* text) {
    QPalette result = QApplication::palette();
    result.setColor(QPalette::Window, QColor(window));
    result.setColor(QPalette::WindowText, QColor(text));
    return result;
}

// The only dark case is a dark window with light text. The same colour, the "equal lightness" pair
// and a dark window with darker text are all light, so a tie or a reversed pair counts as light.
TEST(Appearance, IsDarkOfAPalette) {
    struct Case {
        const char* name;
        QPalette palette;
        bool dark;
    };
    const Case cases[] = {
        {"Qt's default palette", QPalette(), false},
        {"the application palette", QApplication::palette(), false},
        {"dark", palette("#202020", "#F0F0F0"), true},
        {"equal lightness", palette("#FF0000", "#00FF00"), false},
        {"the same colour", palette("#808080", "#808080"), false},
        {"a dark window with darker text", palette("#303030", "#101010"), false},
        {"light", palette("#F0F0F0", "#202020"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDark(c.palette), c.dark) << c.name;
    }
}

TEST(Appearance, IsDarkOfAWidgetFollowsItsParentsAndTheApplication) {
    QWidget parent;
    // Owned by parent through Qt's parent link and destroyed with it.
    QWidget* child = new QWidget(&parent);
    // The child has no palette of its own, so its answer follows its parent's palette.
    EXPECT_FALSE(isDark(*child));
    parent.setPalette(palette("#202020", "#F0F0F0"));
    EXPECT_TRUE(isDark(*child));
    // Resets the parent's palette before the application-palette checks that follow.
    parent.setPalette(QPalette());

    QWidget alone;
    const QPalette original = QApplication::palette();
    EXPECT_FALSE(isDark(alone));
    // The widget takes the new application palette when Qt tells it, through its event queue.
    QApplication::setPalette(palette("#202020", "#F0F0F0"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(isDark(alone));
    // The application palette is global to the test process, so it is restored and the change
    // delivered before the test ends.
    QApplication::setPalette(original);
    QCoreApplication::processEvents();
    EXPECT_FALSE(isDark(alone));
}

// A widget that fills itself with what `paint` gives for it.
class Swatch : public QWidget {
public:
    explicit Swatch(std::function<QColor(const QWidget&)> paint) : paint_(std::move(paint)) {
        // Grabbed with its alpha, so a translucent colour shows as itself.
        setAttribute(Qt::WA_TranslucentBackground);
        // grabbed reads the centre pixel (4, 4) of this 8 × 8 widget.
        resize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Source mode writes the colour with its alpha instead of blending it over what is there.
        // So alpha 0x66 reads back as 0x66.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), paint_(*this));
    }

private:
    std::function<QColor(const QWidget&)> paint_;
};

QColor grabbed(Swatch& swatch) { return swatch.grab().toImage().pixelColor(4, 4); }

// The same widget is grabbed under a light palette, then a dark one; each grab repaints, so paint
// is called again under the new palette.
void expectLightThenDark(const std::function<QColor(const QWidget&)>& paint, QColor light, QColor dark) {
    Swatch swatch(paint);
    swatch.setPalette(palette("#F4F4F4", "#111111"));
    EXPECT_EQ(grabbed(swatch), light);
    swatch.setPalette(palette("#202020", "#F0F0F0"));
    EXPECT_EQ(grabbed(swatch), dark);
}

// Three routes are checked: an AppearanceColor resolved per widget, the free dynamicColor with
// resolve, and AppearanceColor::dynamicColor. The catalogue's legacy colour, which carries alpha,
// is checked last.
TEST(Appearance, WidgetsDrawTheColourOfTheirAppearance) {
    auto color = std::make_shared<const AppearanceColor>(QColor(250, 200, 10), QColor(10, 20, 240));
    expectLightThenDark([color](const QWidget& widget) { return color->resolve(widget); }, QColor(250, 200, 10),
                        QColor(10, 20, 240));

    const Color mixed = dynamicColor(Color(Rgba{200, 0, 0, 255}, Rgba{1, 1, 1, 255}),
                                     Color(Rgba{2, 2, 2, 255}, Rgba{0, 0, 200, 255}));
    // dynamicColor keeps the first colour's light side and the second's dark side: (200, 0, 0) and
    // (0, 0, 200).
    EXPECT_EQ(mixed, Color(Rgba{200, 0, 0, 255}, Rgba{0, 0, 200, 255}));
    expectLightThenDark([mixed](const QWidget& widget) { return resolve(mixed, widget); }, QColor(200, 0, 0),
                        QColor(0, 0, 200));

    // The default Rgba{} on the unused sides shows those sides play no part in the result.
    auto dynamic = AppearanceColor::dynamicColor(Color(Rgba{0, 150, 0, 255}, Rgba{}), Color(Rgba{}, Rgba{0, 60, 0, 255}));
    expectLightThenDark([dynamic](const QWidget& widget) { return dynamic->resolve(widget); }, QColor(0, 150, 0),
                        QColor(0, 60, 0));

    // #00000066 and #000000A3 in the bundle.
    std::shared_ptr<const AppearanceColor> modal = Colors::legacyModalOuterBackground().legacyColor();
    expectLightThenDark([modal](const QWidget& widget) { return modal->resolve(widget); }, QColor(0, 0, 0, 0x66),
                        QColor(0, 0, 0, 0xA3));
}

TEST(Appearance, ImageViewAtItsNaturalSize) {
    int calls = 0;
    bool pixmapWasSet = false;
    // The callback receives the label once, after its pixmap is already set.
    std::unique_ptr<QLabel> view = Images::clear.makeImageView([&](QLabel& label) {
        ++calls;
        pixmapWasSet = !label.pixmap().isNull();
    });
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(pixmapWasSet);
    QSvgRenderer renderer(QString::fromStdString((resourceBundle().bundlePath() / "Images/Clear.svg").string()));
    // The view's size hint is the SVG's own default size.
    EXPECT_EQ(view->sizeHint(), renderer.defaultSize());
    // The pixmap is made at the label's device pixel ratio, so its pixel size is the natural size
    // times that ratio.
    EXPECT_EQ(view->pixmap().devicePixelRatio(), view->devicePixelRatioF());
    EXPECT_EQ(view->pixmap().size(), renderer.defaultSize() * view->devicePixelRatioF());

    std::unique_ptr<QLabel> wide = Images::logoWithName.makeImageView([](QLabel&) {});
    // A non-square drawing keeps its proportions in the size hint.
    EXPECT_EQ(wide->sizeHint(), QSize(120, 32));
}

// The drawings in one ink: templates, drawn in the colour of the text around them (the status-area icon among
// them). The others are artwork (logos, illustrations, feature pictures, icons with a coloured mark) and keep
// their own colours, with their ink and dark inks following the appearance.
const char* const templateNames = R"(
Accessibility ArrowLeft ArrowLeftRight ArrowLeftToLine ArrowNarrowRight ArrowRight ArrowRightOnRectangle
ArrowRightToLine ArrowTopRightOnSquare Book BookFill Bookmark Burger Capture Check ChevronDown ChevronDownNoPadding
ChevronLeft ChevronRight ChevronUp Clear Clock Cog CogFill Copy Dictionary Document DotsVertical Enlarge External
FlashOff FlashOn Folder Globe Help InputCamera InputDocument InputLibrary Insert Keyboard KeyboardNoArrow Library
LockClosed Microphone Pencil Photo Redo Return Rotate Search SelectAll Share ShieldCheck Space Speaker Star StarFill
StatusItem Stop Sync Tab Trash Undo User X )";

// Duplicates collapse in a set, so the size check of 65 in the test catches a repeated or missing
// name.
std::set<std::string> templateNameSet() {
    std::istringstream in(templateNames);
    std::set<std::string> names;
    for (std::string name; in >> name;) {
        names.insert(name);
    }
    return names;
}

TEST(ImageCatalogue, SingleInkDrawingsAreTemplates) {
    const std::set<std::string> templates = templateNameSet();
    EXPECT_EQ(templates.size(), 65u);
    for (const ImageAsset& asset : Images::all) {
        const bool isTemplate = templates.count(std::string(asset.name)) > 0;
        // All three ways of getting an image agree: templates are masks and artwork is not.
        // imageFromAsset's result is dereferenced directly because every catalogue image was shown
        // present above.
        EXPECT_EQ(asset.image().isMask(), isTemplate) << asset.name;
        EXPECT_EQ(asset.swiftUIImage().isMask(), isTemplate) << asset.name;
        EXPECT_EQ(imageFromAsset(asset)->isMask(), isTemplate) << asset.name;
    }
}

// One appearance as the windows have it: the catalogue's text colour on its window background.
struct AppearanceCase {
    const char* name;
    // Chooses the dark or light side of each catalogue colour used for the case.
    bool dark;
};

QColor catalogueColour(ColorAsset& asset, bool dark) {
    // Uses the cached legacy form, as windows read it.
    std::shared_ptr<const AppearanceColor> color = asset.legacyColor();
    return dark ? color->dark() : color->light();
}

// The palette a window has in the appearance: its background and the catalogue's text colour.
QPalette windowPalette(const QColor& background, bool dark) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, background);
    // The text colour is always LegacyDefaultText, whatever the background.
    palette.setColor(QPalette::WindowText, catalogueColour(Colors::legacyDefaultText(), dark));
    return palette;
}

// Paints a background and an icon over it, as a control does: through a painter on the widget.
class IconOnBackground : public QWidget {
public:
    // Drawn at 48 × 48 unless a size is given.
    IconOnBackground(QIcon icon, QColor background, QSize size = QSize(48, 48))
        : icon_(std::move(icon)), background_(background) {
        resize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The background is filled first so the icon is painted over it, as a control paints it.
        painter.fillRect(rect(), background_);
        icon_.paint(&painter, rect());
    }

private:
    QIcon icon_;
    QColor background_;
};

// The contrast of the icon's ink against the background: the highest a fair share of its pixels reach (the
// fully covered ones; anti-aliased edges lie between ink and background).
double inkContrast(const QImage& image, const QColor& background) {
    std::vector<double> contrasts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only pixels exactly equal to the background are skipped, so anti-aliased edges stay
            // in the list.
            if (pixel != background) {
                contrasts.push_back(test::contrastRatio(pixel, background));
            }
        }
    }
    // Fewer than 20 ink pixels gives 1.0, which fails any bar above 1:1.
    if (contrasts.size() < 20) {
        return 1.0;
    }
    std::sort(contrasts.begin(), contrasts.end());
    // Index size × 3 / 4 gives the 75th percentile. With 100 ink pixels it returns element 75, so
    // a quarter of the ink reaches at least that ratio.
    return contrasts[contrasts.size() * 3 / 4];
}

TEST(ImageCatalogue, EveryTemplateStandsOutOnTheWindowAndModalBackgroundsInBothAppearances) {
    const AppearanceCase appearances[] = {{"light", false}, {"dark", true}};
    ColorAsset* backgrounds[] = {&Colors::legacyWindowBackground(), &Colors::legacyModalInnerBackground()};
    const std::set<std::string> templates = templateNameSet();
    for (const AppearanceCase& appearance : appearances) {
        for (ColorAsset* backgroundAsset : backgrounds) {
            const QColor background = catalogueColour(*backgroundAsset, appearance.dark);
            const QPalette palette = windowPalette(background, appearance.dark);
            // Guards that the palette built for the case reads as the intended appearance;
            // otherwise templates would be drawn in the other one's text colour.
            ASSERT_EQ(isDark(palette), appearance.dark);
            for (const ImageAsset& asset : Images::all) {
                // Artwork is skipped here; the next test holds every drawing to the 3:1 bar.
                if (templates.count(std::string(asset.name)) == 0) {
                    continue;
                }
                IconOnBackground widget(asset.image(), background);
                widget.setPalette(palette);
                const double contrast = inkContrast(widget.grab().toImage(), background);
                // Every template sits in or beside a control here, so each is held to the controls' 4.5:1 (the
                // bar for a template alone is 3:1).
                EXPECT_GE(contrast, 4.5) << asset.name << " on " << backgroundAsset->name() << ", "
                                         << appearance.name;
            }
        }
    }
}

// The share of the drawing's ink (its pixels that differ from the background, anti-aliased edges included) that
// reaches `minimum` against the background.
double inkShareAt(const QImage& image, const QColor& background, double minimum) {
    int ink = 0;
    int reaching = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel == background) {
                continue;
            }
            ++ink;
            reaching += test::contrastRatio(pixel, background) >= minimum ? 1 : 0;
        }
    }
    // A drawing with no ink gives 0, which fails the 0.5 bar. For example, 120 of 200 ink pixels
    // reaching 3:1 gives 0.6.
    return ink == 0 ? 0.0 : double(reaching) / ink;
}

// Every drawing, template or artwork, drawn through the catalogue as a control draws it: on the window and modal
// backgrounds of both appearances, under the palette the windows have there, its main ink (at least half of what
// it draws) stands out at 3:1, the bar for graphics.
TEST(ImageCatalogue, EveryDrawingsMainInkStandsOutInBothAppearances) {
    const AppearanceCase appearances[] = {{"light", false}, {"dark", true}};
    ColorAsset* backgrounds[] = {&Colors::legacyWindowBackground(), &Colors::legacyModalInnerBackground()};
    for (const ImageAsset& asset : Images::all) {
        const QSize natural = asset.size();
        // Big enough that the edges are a small part of a thin drawing.
        const QSize drawn = natural * std::max(2.0, 48.0 / std::min(natural.width(), natural.height()));
        for (const AppearanceCase& appearance : appearances) {
            for (ColorAsset* backgroundAsset : backgrounds) {
                const QColor background = catalogueColour(*backgroundAsset, appearance.dark);
                IconOnBackground widget(asset.image(), background, drawn);
                widget.setPalette(windowPalette(background, appearance.dark));
                // 3:1 is measured against the plain background colour, not a palette colour.
                const double share = inkShareAt(widget.grab().toImage(), background, 3.0);
                EXPECT_GE(share, 0.5) << asset.name << " on " << backgroundAsset->name() << ", " << appearance.name;
            }
        }
    }
}

TEST(Appearance, ATemplateImageViewFollowsItsPalette) {
    std::unique_ptr<QLabel> view = Images::clear.makeImageView([](QLabel&) {});
    // The top of the ring, fully covered.
    auto ink = [&view] { return view->pixmap().toImage().pixelColor(12, 3); };
    // Each palette change must redraw the view's pixmap in that palette's text colour.
    view->setPalette(palette("#F0F0F0", "#123456"));
    EXPECT_EQ(ink(), QColor("#123456"));
    view->setPalette(palette("#202020", "#E0D0C0"));
    EXPECT_EQ(ink(), QColor("#E0D0C0"));
    // The corner stays fully transparent, so only the ink takes the colour.
    EXPECT_EQ(view->pixmap().toImage().pixelColor(0, 0).alpha(), 0);
}

// Artwork keeps its colours, but its currentColor is the palette's text colour and its dark inks replace their
// colours under a dark palette: when painted, in a picture for a palette, and in an image view as its palette
// changes.
TEST(ImageCatalogue, ArtworkInkAndDarkInksFollowThePalette) {
    const fs::path file = resourceBundle().bundlePath() / "Images/Inked.svg";
    // The left half is drawn in currentColor and the right half in #006494. The data-dark-inks
    // entry maps #006494 to #5AAFDB, the accent the dark case expects.
    test::writeText(file, R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" data-dark-inks="#006494=#5AAFDB">)"
                          R"(<rect x="0" y="0" width="12" height="24" fill="currentColor"/>)"
                          R"(<rect x="12" y="0" width="12" height="24" fill="#006494"/></svg>)");
    const ImageAsset inked{"Inked"};
    const QPalette light = palette("#F0F0F0", "#123456");
    const QPalette dark = palette("#202020", "#E0D0C0");
    // Not a mask, so the artwork path is the one under test.
    ASSERT_FALSE(inked.image().isMask());
    struct Case {
        const QPalette& palette;
        QRgb ink;
        QRgb accent;
    };
    for (const Case& c : {Case{light, qRgb(0x12, 0x34, 0x56), qRgb(0x00, 0x64, 0x94)},
                          Case{dark, qRgb(0xE0, 0xD0, 0xC0), qRgb(0x5A, 0xAF, 0xDB)}}) {
        // 24 × 24 pixels give one pixel per view-box unit: x = 4 lies in the currentColor half and
        // x = 18 in the accent half.
        IconOnBackground widget(inked.image(), Qt::black, QSize(24, 24));
        widget.setPalette(c.palette);
        const QImage image = widget.grab().toImage();
        EXPECT_EQ(image.pixel(4, 12), c.ink);
        EXPECT_EQ(image.pixel(18, 12), c.accent);
    }
    // The image view must follow palette changes too, not just painting through a widget.
    std::unique_ptr<QLabel> view = inked.makeImageView([](QLabel&) {});
    auto pixel = [&view](int x) { return view->pixmap().toImage().pixel(x, 12); };
    view->setPalette(light);
    EXPECT_EQ(pixel(4), qRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(pixel(18), qRgb(0x00, 0x64, 0x94));
    view->setPalette(dark);
    EXPECT_EQ(pixel(4), qRgb(0xE0, 0xD0, 0xC0));
    EXPECT_EQ(pixel(18), qRgb(0x5A, 0xAF, 0xDB));
    // Removes the written file so the bundle is left as built for other tests.
    fs::remove(file);
}

}  // namespace
}  // namespace vx
