/*
 * Checks the colour catalogue against its built resource bundle. The generated accessor list must
 * match the listed names in order, every name must load both a colour and a legacy appearance
 * colour, and palette, contrast and disabled-text rules must hold in light and dark appearances
 * alike. Other tests pin down caching: color() and legacyColor() keep a cached or assigned value,
 * while Color(asset) and AppearanceColor::fromAsset read the bundle afresh, and concurrent first
 * reads next to an assignment leave one stored object. Probe processes run in a temporary folder
 * show what a constant alone triggers and how a name the bundle lacks fails. Parsing tests fix
 * which hex texts parseRgba accepts and how ColorTable reports malformed entries and files on
 * stderr.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AssetsTestSupport.hpp"
#include "Assets/AppearanceColor.hpp"
#include "Assets/Colors.hpp"
#include "Assets/ColorTable.hpp"
#include "Assets/resource_bundle_accessor.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::TemporaryFolder;

// The catalogue's 183 names, in catalogue order.
const char* const catalogueNames = R"(
Blue100 Blue200 Blue300 Blue400 Blue50 Blue500 Blue600 Blue700 Blue800 Blue900 Brand Blue500Blue300
Blue500Neutral200 Blue50Blue700 Blue700Neutral700 Blue800Neutral800 Blue800Neutral900 Blue800White
Neutral100Neutral400 Neutral100Neutral500 Neutral100Neutral600 Neutral100Neutral700 Neutral100Neutral800
Neutral200Neutral900 Neutral300Neutral400 Neutral400Neutral600 Neutral500Neutral100 Neutral500Neutral200
Neutral50Neutral700 Neutral50Neutral800 Neutral700Neutral200 Neutral800White Neutral900Neutral200
Neutral900White WhiteNeutral700 WhiteNeutral800 Yellow400Yellow300 Green100 Green200 Green300 Green400 Green50
Green500 Green600 Green700 Green800 Green900 Neutral100 Neutral200 Neutral300 Neutral400 Neutral50 Neutral500
Neutral600 Neutral700 Neutral800 Neutral900 Red100 Red200 Red300 Red400 Red50 Red500 Red600 Red700 Red800
Red900 Yellow100 Yellow200 Yellow300 Yellow400 Yellow50 Yellow500 Yellow600 Yellow700 Yellow800 Yellow900
LegacyBlueChill LegacyCaption LegacyDashedLine LegacyEnumerationNumber LegacyError LegacyFootnote
LegacyLightGrey LegacyLink LegacyModalInnerBackground LegacyModalOuterBackground LegacySeperator LegacyShadow
LegacySnackbarBackground LegacySnackbarTextColor LegacyTextColorAirBlue LegacyTextFieldBorder
LegacyTextFieldTextColor LegacyTitleColorAirBlue LegacyMenuBackground LegacyMenuBackgroundHover
LegacyMenuItemShortcut LegacyMenuItemText LegacyMenuItemTextDisabled LegacyMenuItemTextSelected
LegacyMenuSeparator LegacyMenuSubtitleText LegacyAlternateButtonBackground
LegacyAlternateButtonBackgroundDisabled LegacyAlternateButtonBackgroundHover
LegacyAlternateButtonBackgroundPressed LegacyAlternateButtonForeground LegacyAlternateButtonForegroundDisabled
LegacyToolbarButtonBackgroundActive LegacyPrimaryButtonBackground LegacyPrimaryButtonBackgroundDisabled
LegacyPrimaryButtonBackgroundHover LegacyPrimaryButtonBackgroundPressed LegacyPrimaryButtonForeground
LegacyPrimaryButtonForegroundDisabled LegacySecondaryButton LegacySecondaryButtonDisabled
LegacySecondaryButtonHover LegacySecondaryButtonPressed LegacyBlueChillTeal LegacyCardBackground
LegacyContentText LegacyContentTint LegacyDark1 LegacyDark1VortaBlue LegacyDark1White LegacyDark2 LegacyDark3
LegacyDark3Dark6 LegacyDark4 LegacyDark4Dark6 LegacyDark5 LegacyDark5Dark2 LegacyDark5Dark4 LegacyDark6
LegacyDark6Dark3 LegacyDark7 LegacyDark7Dark2 LegacyDark7Dark3 LegacyDark7Dark4 LegacyDark8 LegacyDark8Dark1
LegacyDark8Dark2 LegacyDark8Dark4 LegacyDefaultText LegacyErrorText LegacyGoldenTanoi LegacyListSeparator
LegacyPrimaryColor LegacyPrimaryWhite LegacyRoman LegacyStatusItemDebug LegacyTappedWordBackground
LegacyTextAreaBorder LegacyViewBackground LegacyVortaBlue LegacyVortaBlueVortaPrimary LegacyVortaBlueWhite
LegacyVortaPrimary LegacyVortaPrimaryVortaTeal LegacyVortaPrimaryWhite LegacyVortaTeal LegacyVortaTealWhite
LegacyWhiteDark2 LegacyWhiteDark3 LegacyWindowBackground LegacyContentBackground LegacyContentSeperator
LegacyContextMenuBackground LegacyInlineMessageBackground LegacyWhiteWindowBackground
LegacyDocumentLanguageSelectionButton LegacyNewDocumentSeparator LegacyAccessibilityExplanationText
LegacyDocumentLanguageSelectionText LegacyInlineMessageText LegacyPrimaryText LegacySecondaryText
LegacyTitleBarBackgroundNew LegacyTitleBarSegmentText LegacyTitleBarBadgeBackground
LegacyTitleBarButtonBackground)";

// Splits on any whitespace, so the leading newline and the line breaks inside the raw string give
// no empty words; an empty text gives an empty vector.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

constexpr Rgba transparent{0, 0, 0, 0};

// Each accessor returns one lasting object: the same address on every call, and 183 distinct
// addresses in the set. So no two names share an asset.
TEST(ColorCatalogue, TheGeneratedNamesAreTheCatalogues) {
    std::vector<std::string> generated;
    std::set<const ColorAsset*> assets;
    for (ColorAsset& (*accessor)() : Colors::all()) {
        generated.push_back(accessor().name());
        assets.insert(&accessor());
        EXPECT_EQ(&accessor(), &accessor()) << accessor().name();
    }
    // Vector equality compares length and order, so Colors::all() must follow catalogue order, not
    // just hold the same names.
    EXPECT_EQ(generated, words(catalogueNames));
    EXPECT_EQ(assets.size(), 183u);
    EXPECT_EQ(Colors::legacyModalOuterBackground().name(), "LegacyModalOuterBackground");
    // The accessor and the asset name keep the catalogue's spelling letter for letter.
    EXPECT_EQ(Colors::legacySeperator().name(), "LegacySeperator");
    EXPECT_EQ(&Colors::legacyModalOuterBackground(), &Colors::legacyModalOuterBackground());
}

// The ASSERTs stop at the first name the bundle lacks or whose legacy colour is null, so later
// names are not reported after that.
TEST(ColorCatalogue, EveryNameLoadsFromTheBuiltBundle) {
    for (ColorAsset& (*accessor)() : Colors::all()) {
        const ColorAsset& asset = accessor();
        std::optional<Color> stored = resourceColors().find(asset.name());
        ASSERT_TRUE(stored.has_value()) << asset.name();
        // Color(asset) is the uncached read, so it must equal the table entry exactly in both
        // appearances.
        EXPECT_EQ(Color(asset), *stored) << asset.name();
        std::shared_ptr<const AppearanceColor> legacy = asset.legacyColor();
        ASSERT_NE(legacy, nullptr) << asset.name();
        // Each bundled colour must differ from a default-constructed Color.
        EXPECT_NE(Color(asset), Color()) << asset.name();
    }
    // The bundle's table holds exactly as many entries as the catalogue has names.
    EXPECT_EQ(resourceColors().size(), 183u);
}

TEST(ColorCatalogue, PaletteRules) {
    // Scales and Brand are the same in both appearances; a two-colour name takes the first colour's value as
    // its light and the second's as its dark one.
    const Color white{parseRgba("#FFFFFF").value(), parseRgba("#FFFFFF").value()};
    EXPECT_EQ(Color(Colors::brand()).light, Color(Colors::brand()).dark);
    EXPECT_EQ(Color(Colors::neutral900()).light, Color(Colors::neutral900()).dark);
    // Blue800White takes its light side from Blue800 and its dark side from white, as the rule
    // above states.
    EXPECT_EQ(Color(Colors::blue800White()), Color(Color(Colors::blue800()).light, white.dark));
    EXPECT_EQ(Color(Colors::whiteNeutral700()), Color(white.light, Color(Colors::neutral700()).dark));
    EXPECT_EQ(Color(Colors::blue50Blue700()), Color(Color(Colors::blue50()).light, Color(Colors::blue700()).dark));
    // The static shortcut Color::brand() must give the same value as the asset's cached color().
    EXPECT_EQ(Color::brand(), Colors::brand().color());
}

// The pairs of colours the windows set together: a text colour and the background it stands on, with what lies
// under a translucent background. Body text needs 4.5:1 in both appearances; secondary, disabled and large text
// (captions, footnotes, titles, shortcuts) and the error mark 3:1.
struct ColourPair {
    // A catalogue name, looked up in the bundle's table by contrastOf rather than through an
    // accessor.
    const char* text;
    // Left null in twoToneTexts, whose backgrounds come from the separate surface list.
    const char* background;
    const char* under;  // beneath a translucent background; none for an opaque one
    // The ratio contrastOf must reach in each appearance, either body or secondary; EXPECT_GE lets
    // a pair that lands exactly on it pass.
    double minimum;
};

// These two bars are the only minimums the tables below use.
constexpr double body = 4.5;
constexpr double secondary = 3.0;

// clang-format off
const ColourPair readablePairs[] = {
    {"LegacyMenuItemText", "LegacyMenuBackground", nullptr, body},
    {"LegacyMenuItemShortcut", "LegacyMenuBackground", nullptr, secondary},
    {"LegacyMenuItemTextDisabled", "LegacyMenuBackground", nullptr, secondary},
    // Every text a hovered row shows stands on the hover colour.
    {"LegacyMenuItemTextSelected", "LegacyMenuBackgroundHover", nullptr, body},
    {"LegacyMenuItemText", "LegacyMenuBackgroundHover", nullptr, body},
    {"LegacyMenuItemTextDisabled", "LegacyMenuBackgroundHover", nullptr, secondary},
    {"LegacyMenuItemShortcut", "LegacyMenuBackgroundHover", nullptr, secondary},
    {"LegacyMenuSubtitleText", "LegacyMenuBackgroundHover", nullptr, secondary},
    {"LegacyMenuItemTextDisabled", "LegacyContextMenuBackground", nullptr, secondary},
    {"LegacyMenuSubtitleText", "LegacyMenuBackground", nullptr, secondary},
    {"LegacyMenuItemText", "LegacyContextMenuBackground", nullptr, body},
    {"LegacyAlternateButtonForeground", "LegacyAlternateButtonBackground", nullptr, body},
    {"LegacyAlternateButtonForeground", "LegacyAlternateButtonBackgroundHover", nullptr, body},
    {"LegacyAlternateButtonForeground", "LegacyAlternateButtonBackgroundPressed", nullptr, body},
    {"LegacyAlternateButtonForegroundDisabled", "LegacyAlternateButtonBackgroundDisabled", nullptr, secondary},
    {"LegacyPrimaryButtonForeground", "LegacyPrimaryButtonBackground", nullptr, body},
    {"LegacyPrimaryButtonForeground", "LegacyPrimaryButtonBackgroundHover", nullptr, body},
    {"LegacyPrimaryButtonForeground", "LegacyPrimaryButtonBackgroundPressed", nullptr, body},
    {"LegacyPrimaryButtonForegroundDisabled", "LegacyPrimaryButtonBackgroundDisabled", "LegacyWindowBackground", secondary},
    {"LegacySnackbarTextColor", "LegacySnackbarBackground", nullptr, body},
    {"LegacyTextFieldTextColor", "LegacyModalInnerBackground", nullptr, body},
    {"LegacyTextFieldTextColor", "LegacyWindowBackground", nullptr, body},
    {"LegacyInlineMessageText", "LegacyInlineMessageBackground", nullptr, body},
    {"LegacyTitleBarSegmentText", "LegacyTitleBarBackgroundNew", nullptr, body},
    {"LegacyTitleBarSegmentText", "LegacyTitleBarButtonBackground", nullptr, body},
    {"LegacyTitleBarSegmentText", "LegacyTitleBarBadgeBackground", nullptr, body},
    {"LegacyDocumentLanguageSelectionText", "LegacyDocumentLanguageSelectionButton", nullptr, body},
    {"LegacyContentText", "LegacyContentBackground", nullptr, body},
    {"LegacyContentText", "LegacyCardBackground", nullptr, body},
    {"LegacyContentText", "LegacyTappedWordBackground", "LegacyContentBackground", body},
    {"LegacyDefaultText", "LegacyWindowBackground", nullptr, body},
    {"LegacyDefaultText", "LegacyWhiteWindowBackground", nullptr, body},
    {"LegacyDefaultText", "LegacyModalInnerBackground", nullptr, body},
    {"LegacyDefaultText", "LegacyViewBackground", nullptr, body},
    {"LegacyDefaultText", "LegacySecondaryButton", nullptr, body},
    {"LegacyDefaultText", "LegacySecondaryButtonHover", nullptr, body},
    {"LegacyDefaultText", "LegacySecondaryButtonPressed", nullptr, body},
    {"LegacyDefaultText", "LegacySecondaryButtonDisabled", nullptr, secondary},
    {"LegacyDefaultText", "LegacyPrimaryColor", nullptr, body},
    {"LegacyDefaultText", "LegacyPrimaryWhite", nullptr, body},
    {"LegacyDefaultText", "LegacyLightGrey", nullptr, body},
    {"LegacyPrimaryText", "LegacyWindowBackground", nullptr, body},
    {"LegacyPrimaryText", "LegacyModalInnerBackground", nullptr, body},
    {"LegacySecondaryText", "LegacyWindowBackground", nullptr, secondary},
    {"LegacySecondaryText", "LegacyModalInnerBackground", nullptr, secondary},
    {"LegacyCaption", "LegacyWindowBackground", nullptr, secondary},
    {"LegacyFootnote", "LegacyWindowBackground", nullptr, secondary},
    {"LegacyEnumerationNumber", "LegacyWindowBackground", nullptr, body},
    {"LegacyAccessibilityExplanationText", "LegacyModalInnerBackground", nullptr, body},
    {"LegacyAccessibilityExplanationText", "LegacyWindowBackground", nullptr, body},
    {"LegacyError", "LegacyWindowBackground", nullptr, secondary},
    {"LegacyErrorText", "LegacyWindowBackground", nullptr, body},
    {"LegacyErrorText", "LegacyModalInnerBackground", nullptr, body},
    {"LegacyLink", "LegacyWindowBackground", nullptr, body},
    {"LegacyLink", "LegacyModalInnerBackground", nullptr, body},
    {"LegacyTextColorAirBlue", "LegacyWindowBackground", nullptr, body},
    {"LegacyTitleColorAirBlue", "LegacyWindowBackground", nullptr, secondary},
    {"LegacyContentTint", "LegacyContentBackground", nullptr, secondary},
    {"LegacyPrimaryButtonForegroundDisabled", "LegacyPrimaryButtonBackgroundDisabled", "LegacyModalInnerBackground", secondary},
};
// clang-format on

// A text colour on its background, with what lies under a translucent background (none for an opaque one).
struct TextOn {
    // The same three names as ColourPair without the minimum, so enabled and disabled forms can be
    // measured separately.
    const char* text;
    const char* background;
    // When set, the background is combined with this colour before the text is laid over the
    // result.
    const char* under;
};

// The contrast of the pair in one appearance, as a reader sees it.
double contrastOf(const TextOn& pair, bool dark) {
    // Looks up the name in the bundle's table and takes its dark or light side. A missing name
    // records a failure but carries on with a default Color, so every other pair is still measured
    // and reported.
    auto pick = [dark](const char* name) {
        std::optional<Color> stored = resourceColors().find(name);
        EXPECT_TRUE(stored.has_value()) << name;
        const Color color = stored.value_or(Color());
        return toQColor(dark ? color.dark : color.light);
    };
    // The background is resolved first, including what lies under it, because the text is then
    // composited over that result. Contrast is measured between the two colours a reader would
    // actually see.
    QColor background = pick(pair.background);
    if (pair.under != nullptr) {
        background = test::composited(background, pick(pair.under));
    }
    // Compositing the text too lets a translucent text colour count at its visible strength, not
    // at its stored one.
    return test::contrastRatio(test::composited(pick(pair.text), background), background);
}

// Each pair is checked twice, light then dark; the message names the text, the background and the
// appearance, so a failure points at one combination.
TEST(ColorCatalogue, TextIsReadableOnItsBackgroundInBothAppearances) {
    for (const ColourPair& pair : readablePairs) {
        // Both appearances are always tested, because a pair can pass in one and fail in the
        // other.
        for (bool dark : {false, true}) {
            EXPECT_GE(contrastOf({pair.text, pair.background, pair.under}, dark), pair.minimum)
                << pair.text << " on " << pair.background << (dark ? ", dark" : ", light");
        }
    }
}

// The two-tone palette pairs its texts (dark in light, light in dark) with its surfaces (light in light, dark in
// dark). No window of this program draws with it yet: the pairs are those its names make, every text on every
// surface, the primary texts at 4.5:1 and the secondary ones at 3:1.
const char* const twoToneSurfaces[] = {"WhiteNeutral800", "WhiteNeutral700", "Neutral50Neutral800",
                                       "Neutral50Neutral700", "Neutral100Neutral800", "Neutral100Neutral700"};
// Only text and minimum are read from these entries, since each text is tried on every surface.
// That gives 7 texts × 6 surfaces × 2 appearances = 84 checks.
const ColourPair twoToneTexts[] = {
    {"Neutral900White", nullptr, nullptr, body},       {"Neutral800White", nullptr, nullptr, body},
    {"Neutral900Neutral200", nullptr, nullptr, body},  {"Neutral700Neutral200", nullptr, nullptr, body},
    {"Blue800White", nullptr, nullptr, body},          {"Neutral500Neutral200", nullptr, nullptr, secondary},
    {"Neutral500Neutral100", nullptr, nullptr, secondary},
};

// Every text meets every surface, not just chosen pairs, because no window fixes which pairs
// occur.
TEST(ColorCatalogue, TwoToneTextsAreReadableOnTheTwoToneSurfaces) {
    for (const ColourPair& text : twoToneTexts) {
        for (const char* surface : twoToneSurfaces) {
            for (bool dark : {false, true}) {
                EXPECT_GE(contrastOf({text.text, surface, nullptr}, dark), text.minimum)
                    << text.text << " on " << surface << (dark ? ", dark" : ", light");
            }
        }
    }
}

// A disabled text next to its enabled form: still readable (3:1), and visibly weaker, its contrast at most two
// thirds of the enabled one's, in both appearances.
struct EnabledAndDisabled {
    // The enabled form is the reference; the disabled form is measured against it in the same
    // appearance.
    TextOn enabled;
    TextOn disabled;
};

// clang-format off
const EnabledAndDisabled disabledTexts[] = {
    {{"LegacyMenuItemText", "LegacyMenuBackground", nullptr}, {"LegacyMenuItemTextDisabled", "LegacyMenuBackground", nullptr}},
    {{"LegacyMenuItemText", "LegacyMenuBackgroundHover", nullptr}, {"LegacyMenuItemTextDisabled", "LegacyMenuBackgroundHover", nullptr}},
    {{"LegacyMenuItemText", "LegacyContextMenuBackground", nullptr}, {"LegacyMenuItemTextDisabled", "LegacyContextMenuBackground", nullptr}},
    {{"LegacyAlternateButtonForeground", "LegacyAlternateButtonBackground", nullptr},
     {"LegacyAlternateButtonForegroundDisabled", "LegacyAlternateButtonBackgroundDisabled", nullptr}},
    {{"LegacyPrimaryButtonForeground", "LegacyPrimaryButtonBackground", nullptr},
     {"LegacyPrimaryButtonForegroundDisabled", "LegacyPrimaryButtonBackgroundDisabled", "LegacyWindowBackground"}},
    // The secondary button's text keeps its colour: its disabled background weakens it.
    {{"LegacyDefaultText", "LegacySecondaryButton", nullptr}, {"LegacyDefaultText", "LegacySecondaryButtonDisabled", nullptr}},
};
// clang-format on

TEST(ColorCatalogue, DisabledTextIsReadableYetVisiblyWeakerThanEnabledText) {
    // Both ratios are computed per appearance, so the weaker-than rule is checked for light and
    // dark on their own.
    for (const EnabledAndDisabled& texts : disabledTexts) {
        for (bool dark : {false, true}) {
            const double enabled = contrastOf(texts.enabled, dark);
            const double disabled = contrastOf(texts.disabled, dark);
            // The disabled text still has to reach the 3:1 secondary bar.
            EXPECT_GE(disabled, secondary) << texts.disabled.text << " on " << texts.disabled.background
                                           << (dark ? ", dark" : ", light");
            // Requiring enabled ≥ 1.5 × disabled is the same as disabled ≤ two thirds of enabled.
            // For example, with enabled at 9:1 the disabled text must lie between 3:1 and 6:1.
            EXPECT_GE(enabled, 1.5 * disabled) << texts.disabled.text << " on " << texts.disabled.background << " ("
                                               << disabled << ":1) against " << texts.enabled.text << " on "
                                               << texts.enabled.background << " (" << enabled << ":1)"
                                               << (dark ? ", dark" : ", light");
        }
    }
}

TEST(ColorCatalogue, CachedFormsAndFreshLoads) {
    ColorAsset& asset = Colors::legacyModalOuterBackground();
    // legacyColor() caches, so repeated calls give the same shared pointer.
    EXPECT_EQ(asset.legacyColor(), asset.legacyColor());
    std::shared_ptr<const AppearanceColor> first = AppearanceColor::fromAsset(asset);
    std::shared_ptr<const AppearanceColor> second = AppearanceColor::fromAsset(asset);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // fromAsset builds a new object on every call, so the pointers differ while the colours match.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->light(), second->light());
    EXPECT_EQ(first->dark(), second->dark());
    // #00000066 and #000000A3: alpha is the last pair of digits.
    EXPECT_EQ(first->light(), QColor(0, 0, 0, 0x66));
    EXPECT_EQ(first->dark(), QColor(0, 0, 0, 0xA3));
    // The cached legacy colour and a fresh load agree in value.
    EXPECT_EQ(asset.legacyColor()->light(), first->light());
    // With nothing assigned, the cached color() equals the uncached Color(asset) read.
    EXPECT_EQ(asset.color(), Color(asset));
    EXPECT_EQ(Color::legacyModalOuterBackground(), asset.color());
}

// setColor and setLegacyColor replace what the cached accessors return, including the static
// Color::legacyTextAreaBorder() shortcut. The constructor form and fromAsset still read the
// bundle.
TEST(ColorCatalogue, AnAssignedColourWinsOverTheBundle) {
    ColorAsset& asset = Colors::legacyTextAreaBorder();
    const Color original = asset.color();
    const std::shared_ptr<const AppearanceColor> originalLegacy = asset.legacyColor();
    const Color assigned{Rgba{1, 2, 3, 4}, Rgba{5, 6, 7, 8}};
    // Both assigned values are chosen to differ from each other in every channel, so a mix-up
    // between sides or forms would show.
    auto assignedLegacy = std::make_shared<const AppearanceColor>(QColor(9, 9, 9), QColor(1, 1, 1));

    asset.setColor(assigned);
    asset.setLegacyColor(assignedLegacy);
    EXPECT_EQ(asset.color(), assigned);
    EXPECT_EQ(Color::legacyTextAreaBorder(), assigned);
    EXPECT_EQ(asset.legacyColor(), assignedLegacy);
    // The bundle still holds its own, which the uncached forms read.
    EXPECT_EQ(Color(asset), original);
    // fromAsset ignores the assignment and returns the bundle's colour.
    EXPECT_EQ(AppearanceColor::fromAsset(asset)->light(), originalLegacy->light());

    // A null assignment empties the cache: the next read loads again.
    asset.setLegacyColor(nullptr);
    EXPECT_EQ(asset.legacyColor()->light(), originalLegacy->light());
    // The asset is one object shared by every test in the process, so its colour is set back to
    // the bundle's value for later tests.
    asset.setColor(original);
}

TEST(ColorCatalogue, AConstantAloneRunsNoSearch) {
    TemporaryFolder folder;
    // The probe runs as a separate process, so what it reports starts from a fresh program with no
    // colour read yet.
    fs::path program = test::installProbe(folder / "bin/probe");
    // The built bundle is copied beside the probe under the name it looks for, so the probe finds
    // the real colours.
    fs::copy(resourceBundle().bundlePath(), folder / "bin/App_Assets.bundle", fs::copy_options::recursive);
    // The probe prints one JSON line for the "constant" mode.
    test::ProbeRun run = test::runProbe(program, "constant", folder.path());
    ASSERT_EQ(run.lines.size(), 1u) << ::testing::PrintToString(run.lines);
    nlohmann::json out = nlohmann::json::parse(run.lines[0]);
    // The counts the probe reports are 0 after taking the constant and 1 after reading its colour.
    // So the constant alone triggers nothing; the first colour read does.
    EXPECT_EQ(out["afterConstant"], 0);
    EXPECT_EQ(out["afterColor"], 1);
    // These channels match LegacyModalOuterBackground's bundle entry checked in
    // CachedFormsAndFreshLoads.
    EXPECT_EQ(out["light"], nlohmann::json({0, 0, 0, 0x66}));
    EXPECT_EQ(out["dark"], nlohmann::json({0, 0, 0, 0xA3}));
}

TEST(ColorCatalogue, ANameTheBundleLacks) {
    TemporaryFolder folder;
    fs::path program = test::installProbe(folder / "bin/probe");
    // The hand-made bundle holds only Brand, so every other catalogue name is missing from it.
    test::makeBundle(folder / "bin/App_Assets.bundle", test::validInfo,
                     R"({"formatVersion": 1, "colors": {"Brand": {"light": "#0F2B46", "dark": "#0F2B46"}}})");
    test::ProbeRun colors = test::runProbe(program, "color", folder.path());
    EXPECT_EQ(colors.exitStatus, 0);
    ASSERT_EQ(colors.lines.size(), 1u) << ::testing::PrintToString(colors.lines);
    // A missing colour does not fail: fromAsset is false and both sides come out fully
    // transparent, with exit status 0.
    EXPECT_EQ(nlohmann::json::parse(colors.lines[0]),
              nlohmann::json({{"fromAsset", false}, {"light", {0, 0, 0, 0}}, {"dark", {0, 0, 0, 0}}}));

    // The legacy form instead aborts the probe.
    test::ProbeRun legacy = test::runProbe(program, "legacy", folder.path());
    EXPECT_TRUE(legacy.aborted);
    ASSERT_EQ(legacy.lines.size(), 2u) << ::testing::PrintToString(legacy.lines);
    // Only the second of the two printed lines is checked; it carries the fatal message with the
    // asset's name.
    EXPECT_EQ(legacy.lines[1], "Assets/Colors: Fatal error: Unable to load color asset named LegacyModalOuterBackground.");
}

struct ParseCase {
    const char* text;
    // nullopt means parseRgba must reject the text.
    std::optional<Rgba> expected;
};

// Accepted texts are "#" followed by exactly 6 or 8 hex digits in either case; six digits give
// alpha 0xFF. Rejected are 3-digit shorthand, 7 or 9 digits, a missing "#", a non-hex digit, a
// space, a sign, the empty text and a lone "#".
TEST(ColorParsing, HexTextsOnly) {
    const ParseCase cases[] = {
        {"#112233", Rgba{0x11, 0x22, 0x33, 0xFF}},
        {"#11223344", Rgba{0x11, 0x22, 0x33, 0x44}},
        {"#aBcDeF", Rgba{0xAB, 0xCD, 0xEF, 0xFF}},
        {"#abcdef80", Rgba{0xAB, 0xCD, 0xEF, 0x80}},
        {"#000000", Rgba{0, 0, 0, 0xFF}},
        {"#FFFFFF00", Rgba{0xFF, 0xFF, 0xFF, 0}},
        {"#123", std::nullopt},
        {"#1234567", std::nullopt},
        {"#123456789", std::nullopt},
        {"112233", std::nullopt},
        {"11223344", std::nullopt},
        {"#11223G", std::nullopt},
        {"#11 233", std::nullopt},
        {"#-11223", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(parseRgba(c.text), c.expected) << c.text;
    }
}

// Of five entries only Good is well formed. Each other entry is dropped as if absent and reported
// once on stderr with the file path and its name.
TEST(ColorParsing, MalformedEntriesCountAsMissing) {
    nlohmann::json document = nlohmann::json::parse(R"({"formatVersion": 1, "colors": {
        "Good": {"light": "#11223344", "dark": "#aabbcc"},
        "Number": {"light": 1122867, "dark": "#aabbcc"},
        "Short": {"light": "#123", "dark": "#aabbcc"},
        "NoDark": {"light": "#112233"},
        "NotObject": "#112233"
    }})");
    ::testing::internal::CaptureStderr();
    ColorTable table = ColorTable::fromJSON(document, "/x/Colors.json");
    std::string complaints = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(table.size(), 1u);
    // Good's dark side "#aabbcc" has no alpha digits, so it gets alpha 0xFF.
    EXPECT_EQ(table.find("Good"), Color(Rgba{0x11, 0x22, 0x33, 0x44}, Rgba{0xAA, 0xBB, 0xCC, 0xFF}));
    for (const char* name : {"Number", "Short", "NoDark", "NotObject"}) {
        EXPECT_EQ(table.find(name), std::nullopt) << name;
        EXPECT_NE(complaints.find("/x/Colors.json: colour \"" + std::string(name) + "\""), std::string::npos) << complaints;
    }
    // Exactly four lines, one per bad entry, so no bad entry is reported twice and the good one
    // not at all.
    EXPECT_EQ(std::count(complaints.begin(), complaints.end(), '\n'), 4);

    // Faults in the whole document all give an empty table: a version other than 1, no version, a
    // top level that is not an object, and colors that is not an object.
    for (const char* wrong : {R"({"formatVersion": 2, "colors": {}})", R"({"colors": {}})", R"([1])",
                              R"({"formatVersion": 1, "colors": []})"}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ColorTable::fromJSON(nlohmann::json::parse(wrong), "/x/Colors.json").size(), 0u) << wrong;
        std::string line = ::testing::internal::GetCapturedStderr();
        // rfind with position 0 only matches at the start, so this checks the message begins with
        // the path.
        EXPECT_EQ(line.rfind("/x/Colors.json: ", 0), 0u) << line;
    }
}

TEST(ColorParsing, AMalformedFileGivesNoColours) {
    TemporaryFolder folder;
    // The JSON breaks where the value for "A" should start.
    test::makeBundle(folder.path(), test::validInfo, "{\"formatVersion\": 1, \"colors\": {\"A\": }}");
    // The bundle itself opens; only its colour file is bad.
    std::optional<Bundle> bundle = Bundle::open(folder.path());
    ASSERT_TRUE(bundle.has_value());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ColorTable::read(*bundle).size(), 0u);
    // Counting from zero, byte 37 is the "}" that stands where the value of "A" is expected. The
    // message names the file's full path and ends in one newline.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              (folder / "Colors.json").string() + ": malformed at byte 37; no colours read\n");
}

// Eight threads read color() and legacyColor() while a ninth assigns both. This asset is left with
// the assigned values afterwards.
TEST(ColorCatalogue, FirstReadsFromManyThreadsAndAnAssignment) {
    ColorAsset& asset = Colors::legacyShadow();
    const Color assigned{Rgba{1, 1, 1, 1}, Rgba{2, 2, 2, 2}};
    auto assignedLegacy = std::make_shared<const AppearanceColor>(QColor(1, 1, 1), QColor(2, 2, 2));
    // The vectors are sized before the threads start, so each reader writes only its own element
    // and none causes a reallocation.
    std::vector<Color> colors(8);
    std::vector<std::shared_ptr<const AppearanceColor>> legacies(8);
    std::vector<std::function<void()>> work;
    for (std::size_t index = 0; index < 8; ++index) {
        work.push_back([&, index] {
            colors[index] = asset.color();
            legacies[index] = asset.legacyColor();
        });
    }
    work.push_back([&] {
        asset.setColor(assigned);
        asset.setLegacyColor(assignedLegacy);
    });
    test::runTogether(work);

    // The uncached form ignores the assignment, so it gives the bundle value the readers may have
    // seen.
    const Color loaded = Color(asset);
    std::shared_ptr<const AppearanceColor> firstLoaded;
    for (std::size_t index = 0; index < 8; ++index) {
        // Each reader saw either the bundle colour or the assigned one, never a mix of sides.
        EXPECT_TRUE(colors[index] == loaded || colors[index] == assigned) << index;
        ASSERT_NE(legacies[index], nullptr);
        if (legacies[index] != assignedLegacy) {
            // Every thread that saw a loaded colour saw the one stored object.
            firstLoaded = firstLoaded ? firstLoaded : legacies[index];
            EXPECT_EQ(legacies[index], firstLoaded) << index;
            EXPECT_EQ(legacies[index]->light(), toQColor(loaded.light));
        }
    }
    // Once all work is done the assignment holds, whatever order the threads ran in.
    EXPECT_EQ(asset.color(), assigned);
    EXPECT_EQ(asset.legacyColor(), assignedLegacy);
}

}  // namespace
}  // namespace vx
