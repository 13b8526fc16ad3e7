// The catalogue's top-level entries and those Timespan to Voice: every key with its member, arity and English
// text; and the time-ago text built on the Timespan entries.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Assets/LocalizedText.hpp"
#include "Assets/Strings.hpp"
#include "Assets/TimeAgo.hpp"
#include "AssetsTestSupport.hpp"
#include "CatalogueRows.hpp"
#include "bundle/Languages.hpp"

namespace vx {
namespace test {
namespace {

namespace S = Strings;

// clang-format off
const CatalogueRow topLevelAndTimespanToVoice[] = {
    VX_ROW("app_preferences", 0, "Preferences", S::appPreferences),
    VX_ROW("app_settings", 0, nullptr, S::appSettings),
    VX_ROW("app_system_settings", 0, "System Settings", S::appSystemSettings),
    VX_ROW("back_button", 0, nullptr, S::backButton),
    VX_ROW("button_text_no", 0, "No", S::buttonTextNo),
    VX_ROW("cancel", 0, nullptr, S::cancel),
    VX_ROW("cmd_c_c", 0, "\u2318+C+C", S::cmdCC),
    VX_ROW("doctrans_error_invalid_glossary", 0, "Your document couldn't be translated because the selected glossary couldn't be applied.", S::doctransErrorInvalidGlossary),
    VX_ROW("done", 0, nullptr, S::done),
    VX_ROW("error", 0, nullptr, S::error),
    VX_ROW("free_version_footer_text", 0, "Translated with https://vorta.example/Translator (free version)", S::freeVersionFooterText),
    VX_ROW("language_arabic", 0, nullptr, S::languageArabic),
    VX_ROW("language_bulgarian", 0, nullptr, S::languageBulgarian),
    VX_ROW("language_chinese", 0, nullptr, S::languageChinese),
    VX_ROW("language_chinese_simplified", 0, "Chinese (simplified)", S::languageChineseSimplified),
    VX_ROW("language_czech", 0, nullptr, S::languageCzech),
    VX_ROW("language_danish", 0, nullptr, S::languageDanish),
    VX_ROW("language_dutch", 0, nullptr, S::languageDutch),
    VX_ROW("language_english", 0, nullptr, S::languageEnglish),
    VX_ROW("language_english_gb", 0, "English (British)", S::languageEnglishGb),
    VX_ROW("language_english_us", 0, nullptr, S::languageEnglishUs),
    VX_ROW("language_estonian", 0, nullptr, S::languageEstonian),
    VX_ROW("language_finnish", 0, nullptr, S::languageFinnish),
    VX_ROW("language_french", 0, nullptr, S::languageFrench),
    VX_ROW("language_german", 0, nullptr, S::languageGerman),
    VX_ROW("language_greek", 0, nullptr, S::languageGreek),
    VX_ROW("language_hungarian", 0, nullptr, S::languageHungarian),
    VX_ROW("language_indonesian", 0, nullptr, S::languageIndonesian),
    VX_ROW("language_italian", 0, nullptr, S::languageItalian),
    VX_ROW("language_japanese", 0, nullptr, S::languageJapanese),
    VX_ROW("language_korean", 0, nullptr, S::languageKorean),
    VX_ROW("language_latvian", 0, nullptr, S::languageLatvian),
    VX_ROW("language_lithunian", 0, "Lithuanian", S::languageLithunian),
    VX_ROW("language_norwegian", 0, "Norwegian (bokm\u00E5l)", S::languageNorwegian),
    VX_ROW("language_polish", 0, nullptr, S::languagePolish),
    VX_ROW("language_portuguese", 0, "Portuguese", S::languagePortuguese),
    VX_ROW("language_portuguese_br", 0, nullptr, S::languagePortugueseBr),
    VX_ROW("language_portuguese_pt", 0, "Portuguese", S::languagePortuguesePt),
    VX_ROW("language_romanian", 0, nullptr, S::languageRomanian),
    VX_ROW("language_russian", 0, nullptr, S::languageRussian),
    VX_ROW("language_selection_screen_detected_automatically", 0, "Detected automatically", S::languageSelectionScreenDetectedAutomatically),
    VX_ROW("language_slovak", 0, nullptr, S::languageSlovak),
    VX_ROW("language_slovene", 0, "Slovenian", S::languageSlovene),
    VX_ROW("language_spanish", 0, nullptr, S::languageSpanish),
    VX_ROW("language_swedish", 0, nullptr, S::languageSwedish),
    VX_ROW("language_turkish", 0, nullptr, S::languageTurkish),
    VX_ROW("language_ukrainian", 0, nullptr, S::languageUkrainian),
    VX_ROW("login_sso_button_title", 0, "Log in with SSO", S::loginSsoButtonTitle),
    VX_ROW("login_sso_error_message_domain", 0, nullptr, S::loginSsoErrorMessageDomain),
    VX_ROW("login_sso_error_message_generic", 0, nullptr, S::loginSsoErrorMessageGeneric),
    VX_ROW("login_sso_separator", 0, "OR", S::loginSsoSeparator),
    VX_ROW("login_sso_subdomain_placeholder", 0, "your-domain", S::loginSsoSubdomainPlaceholder),
    VX_ROW("login_sso_subdomain_title", 0, nullptr, S::loginSsoSubdomainTitle),
    VX_ROW("login_sso_usermigration_description", 0, "The login process has changed for all users of your team account. From now on, you have to log in via SSO due to security reasons.\n\nPlease contact your administrator if you have any questions.", S::loginSsoUsermigrationDescription),
    VX_ROW("loginscreen_session_expired", 0, nullptr, S::loginscreenSessionExpired),
    VX_ROW("next", 0, nullptr, S::next),
    VX_ROW("NSDocumentsFolderUsageDescription", 0, "Vorta needs this permission to save your translated documents.", S::nsDocumentsFolderUsageDescription),
    VX_ROW("onboarding_pro_learn_more", 0, nullptr, S::onboardingProLearnMore),
    VX_ROW("retry", 0, nullptr, S::retry),
    VX_ROW("shift_CMD_2", 0, "\u21E7+\u2318+2", S::shiftCMD2),
    VX_ROW("shift_CMD_c_c", 0, "\u21E7+\u2318+C+C", S::shiftCMDCC),
    VX_ROW("try_vorta_pro", 1, "Try Vorta Pro free for %1$@ days", S::tryVortaPro, a[0]),
    VX_ROW("try_vorta_pro_button_text", 0, "Try Vorta Pro for free for 30 days", S::tryVortaProButtonText),
    VX_ROW("unknown_error", 0, nullptr, S::unknownError),
    VX_ROW("vorta_pro", 0, "Vorta Pro", S::vortaPro),
    VX_ROW("timespan.justNow", 0, "just now", S::Timespan::justNow),
    VX_ROW("timespan.day.more", 1, "%1$@ days ago", S::Timespan::Day::more, a[0]),
    VX_ROW("timespan.day.one", 0, "1 day ago", S::Timespan::Day::one),
    VX_ROW("timespan.hour.more", 1, "%1$@ hours ago", S::Timespan::Hour::more, a[0]),
    VX_ROW("timespan.hour.one", 0, "1 hour ago", S::Timespan::Hour::one),
    VX_ROW("timespan.minute.more", 1, "%1$@ minutes ago", S::Timespan::Minute::more, a[0]),
    VX_ROW("timespan.minute.one", 0, "1 minute ago", S::Timespan::Minute::one),
    VX_ROW("timespan.week.more", 1, "%1$@ weeks ago", S::Timespan::Week::more, a[0]),
    VX_ROW("timespan.week.one", 0, "1 week ago", S::Timespan::Week::one),
    VX_ROW("tipPermission.header.start", 1, "Translate text with Vorta directly in any other application, without unnecessary interruptions, by pressing %1$@", S::TipPermission::Header::start, a[0]),
    VX_ROW("tipPermission.instructions.button", 0, "Privacy & Security", S::TipPermission::Instructions::button),
    VX_ROW("tipPermission.instructions.line1", 0, "Get started:", S::TipPermission::Instructions::line1),
    VX_ROW("tipPermission.instructions.line3", 0, "Grant accessibility permission to Vorta", S::TipPermission::Instructions::line3),
    VX_ROW("tipPermission.instructions.button.preVentura", 0, "Security & Privacy", S::TipPermission::Instructions::Button::preVentura),
    VX_ROW("tipPermission.instructions.line2.bottom", 1, "in System Settings and browse to %1$@", S::TipPermission::Instructions::Line2::bottom, a[0]),
    VX_ROW("tipPermission.instructions.line2.top", 0, "1. Open", S::TipPermission::Instructions::Line2::top),
    VX_ROW("tipPermission.instructions.line2.bottom.accessibility", 0, "\"Accessibility\"", S::TipPermission::Instructions::Line2::Bottom::accessibility),
    VX_ROW("tipPermission.instructions.line2.bottom.preVentura", 1, "in System Preferences and browse to %1$@", S::TipPermission::Instructions::Line2::Bottom::preVentura, a[0]),
    VX_ROW("tipPermission.instructions.line3.number", 0, "2. ", S::TipPermission::Instructions::Line3::number),
    VX_ROW("titlebar.badge.tooltip.pro", 0, "Your translations are encrypted ", S::Titlebar::Badge::Tooltip::pro),
    VX_ROW("titlebar.badge.tooltip.free.bold", 0, "try Pro for free", S::Titlebar::Badge::Tooltip::Free::bold),
    VX_ROW("titlebar.badge.tooltip.free.default", 1, "Get unlimited text translation, %1$@", S::Titlebar::Badge::Tooltip::Free::default_, a[0]),
    VX_ROW("translationHistory.clear", 0, "Clear history", S::TranslationHistory::clear),
    VX_ROW("translationHistory.into", 0, nullptr, S::TranslationHistory::into),
    VX_ROW("translationHistory.disabled.description", 1, "You can enable it in the %1$@", S::TranslationHistory::Disabled::description, a[0]),
    VX_ROW("translationHistory.disabled.title", 0, nullptr, S::TranslationHistory::Disabled::title),
    VX_ROW("translationHistory.empty.description", 0, nullptr, S::TranslationHistory::Empty::description),
    VX_ROW("translationHistory.empty.title", 0, "No items to show", S::TranslationHistory::Empty::title),
    VX_ROW("translationHistory.entry.languages", 2, nullptr, S::TranslationHistory::Entry::languages, a[0], a[1]),
    VX_ROW("translationHistory.entry.text.length", 1, "%1$@ characters", S::TranslationHistory::Entry::Text::length, a[0]),
    VX_ROW("translationHistory.footer.short", 2, "Don\u2019t lose your past translations, store them for up to %2$@ days with Vorta Pro: %1$@", S::TranslationHistory::Footer::short_, a[0], a[1]),
    VX_ROW("translationHistory.footer.try", 0, "Try it for free", S::TranslationHistory::Footer::try_),
    VX_ROW("translationHistory.optIn.disable", 0, "Don\u2019t enable", S::TranslationHistory::OptIn::disable),
    VX_ROW("translationHistory.optIn.enable", 0, nullptr, S::TranslationHistory::OptIn::enable),
    VX_ROW("translationHistory.optIn.knowMore", 1, "Want to know more? Visit our %1$@", S::TranslationHistory::OptIn::knowMore, a[0]),
    VX_ROW("translationHistory.optIn.question", 0, nullptr, S::TranslationHistory::OptIn::question),
    VX_ROW("translationHistory.optIn.title", 0, nullptr, S::TranslationHistory::OptIn::title),
    VX_ROW("translationHistory.optIn.description.line1", 0, "save and edit your translations in your translation history.", S::TranslationHistory::OptIn::Description::line1),
    VX_ROW("translationHistory.optIn.description.line2", 0, nullptr, S::TranslationHistory::OptIn::Description::line2),
    VX_ROW("translationHistory.optIn.description.line3", 0, nullptr, S::TranslationHistory::OptIn::Description::line3),
    VX_ROW("translationHistory.optIn.description.line1.bold", 0, "Never lose a translation again:", S::TranslationHistory::OptIn::Description::Line1::bold),
    VX_ROW("translationHistory.optIn.description.line1.sentence", 1, nullptr, S::TranslationHistory::OptIn::Description::Line1::sentence, a[0]),
    VX_ROW("translationHistory.optIn.description.line2.bold", 0, nullptr, S::TranslationHistory::OptIn::Description::Line2::bold),
    VX_ROW("translationHistory.optIn.description.line2.sentence", 1, nullptr, S::TranslationHistory::OptIn::Description::Line2::sentence, a[0]),
    VX_ROW("translationHistory.optIn.description.line3.bold", 0, nullptr, S::TranslationHistory::OptIn::Description::Line3::bold),
    VX_ROW("translationHistory.optIn.description.line3.sentence", 1, nullptr, S::TranslationHistory::OptIn::Description::Line3::sentence, a[0]),
    VX_ROW("translator.accessibility.cancel", 0, nullptr, S::Translator::Accessibility::cancel),
    VX_ROW("translator.accessibility.explaining.stepOne", 0, "Open Security & Privacy", S::Translator::Accessibility::Explaining::stepOne),
    VX_ROW("translator.accessibility.explaining.stepThree", 0, "Check the box next to \"Vorta\"", S::Translator::Accessibility::Explaining::stepThree),
    VX_ROW("translator.accessibility.explaining.stepTwo", 0, nullptr, S::Translator::Accessibility::Explaining::stepTwo),
    VX_ROW("translator.accessibility.explaining.title", 0, nullptr, S::Translator::Accessibility::Explaining::title),
    VX_ROW("translator.accessibility.reason.customShortcut.subtitle", 0, nullptr, S::Translator::Accessibility::Reason::CustomShortcut::subtitle),
    VX_ROW("translator.accessibility.reason.customShortcut.title", 0, nullptr, S::Translator::Accessibility::Reason::CustomShortcut::title),
    VX_ROW("translator.accessibility.reason.insert.getStarted", 0, nullptr, S::Translator::Accessibility::Reason::Insert::getStarted),
    VX_ROW("translator.accessibility.reason.insert.grantPermission", 0, nullptr, S::Translator::Accessibility::Reason::Insert::grantPermission),
    VX_ROW("translator.accessibility.reason.insert.open", 0, nullptr, S::Translator::Accessibility::Reason::Insert::open),
    VX_ROW("translator.accessibility.reason.insert.subtitle", 0, "The \"Insert\" feature allows you to paste your translated text back to the app where you used the Vorta shortcut. To enable it, you need to grant Vorta accessibility permission.", S::Translator::Accessibility::Reason::Insert::subtitle),
    VX_ROW("translator.accessibility.reason.insert.title", 0, nullptr, S::Translator::Accessibility::Reason::Insert::title),
    VX_ROW("translator.accessibility.reason.insert.open.securityAndPrivacy.button", 0, nullptr, S::Translator::Accessibility::Reason::Insert::Open::SecurityAndPrivacy::button),
    VX_ROW("translator.accessibility.reason.insert.subtitle.new", 1, "%1$@ allows you to insert your translated text back to the source app where you triggered your translation and helps you speed up your workflow.", S::Translator::Accessibility::Reason::Insert::Subtitle::new_, a[0]),
    VX_ROW("translator.accessibility.reason.insert.subtitle.new.emphasized", 0, "\"Insert to\"", S::Translator::Accessibility::Reason::Insert::Subtitle::New::emphasized),
    VX_ROW("translator.noInterentConnection.label", 0, "Unable to connect; please check your internet connection.", S::Translator::NoInterentConnection::label),
    VX_ROW("translator.screenCapture.permission.onboarding.grantPermission", 0, nullptr, S::Translator::ScreenCapture::Permission::Onboarding::grantPermission),
    VX_ROW("translator.screenCapture.permission.onboarding.screenRecording", 0, nullptr, S::Translator::ScreenCapture::Permission::Onboarding::screenRecording),
    VX_ROW("translator.screenCapture.permission.onboarding.title", 1, "%1$@ allows you to quickly take a screenshot and translate it", S::Translator::ScreenCapture::Permission::Onboarding::title, a[0]),
    VX_ROW("translator.screenCapture.permission.onboarding.title.emphasized", 0, "\"Screen capture\"", S::Translator::ScreenCapture::Permission::Onboarding::Title::emphasized),
    VX_ROW("translator.window.title", 0, "Vorta", S::Translator::Window::title),
    VX_ROW("try.pro.for.free", 0, "Try Vorta Pro for free", S::Try::Pro::For::free),
    VX_ROW("try.pro.for.free.short", 0, "Try Pro for free", S::Try::Pro::For::Free::short_),
    VX_ROW("try.vorta.pro.short", 0, "Try for free", S::Try::Vorta::Pro::short_),
    VX_ROW("updateView.newVersionFound.text", 1, "Version %@ is now available.\nRestart the app to update now.", S::UpdateView::NewVersionFound::text, a[0]),
    VX_ROW("updateView.restart.button", 0, "Restart", S::UpdateView::Restart::button),
    VX_ROW("updateView.skip.button", 0, "Later", S::UpdateView::Skip::button),
    VX_ROW("upgrade.to.translate.larger.files", 1, "Subscribe to Vorta Pro to translate files up to %1$@MB.", S::Upgrade::To::Translate::Larger::files, a[0]),
    VX_ROW("voice.usageDescription", 0, "This will enable you to record and translate speech.", S::Voice::usageDescription),
};
// clang-format on

}  // namespace

// Exposes the table through vx::test while the array itself stays in the unnamed namespace. The
// array has static storage, so the returned span stays valid for the whole run; the array's size
// becomes the span's size.
std::span<const CatalogueRow> topLevelAndTimespanToVoiceRows() { return topLevelAndTimespanToVoice; }

}  // namespace test

namespace {

namespace S = Strings;

// Checks the table as a whole: first its row count, then each row through the shared helper, which
// also gets the keys listed below.
TEST(CatalogueTopLevelAndTimespanToVoice, EveryEntry) {
    // Pins the count at 140, so adding or removing a row in the table above also means changing
    // this number, or this test fails.
    EXPECT_EQ(test::topLevelAndTimespanToVoiceRows().size(), 140u);
    // Whole sentences of ours, with the parts they join as placeholders.
    const char* const ownFormatFunctions[] = {"translationHistory.entry.languages",
                                              "translationHistory.optIn.description.line1.sentence",
                                              "translationHistory.optIn.description.line2.sentence",
                                              "translationHistory.optIn.description.line3.sentence"};
    // Passes the rows and the four keys together; these are the entries whose English text is
    // given as nullptr while taking one or two arguments, and whose result the tests below check
    // by building the expected sentence from its parts.
    test::checkCatalogueRows(test::topLevelAndTimespanToVoiceRows(), ownFormatFunctions);
}

// The history's sentences come whole, so that a translation may put their parts in any order: the pair of
// languages, and each line of the opt-in with its bold beginning.
TEST(CatalogueTopLevelAndTimespanToVoice, HistorySentencesAreWhole) {
    // The expected strings below are English, so the preferred language is set before any entry is
    // read.
    setPreferredLanguages({"en"});
    namespace History = S::TranslationHistory;
    namespace Description = History::OptIn::Description;
    // The row for this key has arity 2 and no English text in the table, so this line is where the
    // joined result is pinned: the two names with "into" between them, in the order they are
    // passed.
    EXPECT_EQ(History::Entry::languages("English", "German"), "English into German");
    // The sentence is checked against its own bold part and line text joined by one blank. With
    // the table's English, this gives "Never lose a translation again: save and edit your
    // translations in your translation history."
    EXPECT_EQ(Description::Line1::sentence(Description::Line1::bold()),
              Description::Line1::bold() + " " + Description::line1());
    // Same check for the second line. Both the bold part and the line text have no English in the
    // table, so only their joining by one blank is fixed here.
    EXPECT_EQ(Description::Line2::sentence(Description::Line2::bold()),
              Description::Line2::bold() + " " + Description::line2());
    // Same check for the third line, whose parts also have no English in the table.
    EXPECT_EQ(Description::Line3::sentence(Description::Line3::bold()),
              Description::Line3::bold() + " " + Description::line3());
}

// Checks that arguments land where the English text's placeholders put them, and that significant
// blanks and shared texts survive.
TEST(CatalogueTopLevelAndTimespanToVoice, ArgumentsInPlace) {
    // The footer's text puts %2$@ before %1$@, so "A" must end up last and "B" in the middle.
    setPreferredLanguages({"en"});
    // The second argument stands first.
    EXPECT_EQ(S::TranslationHistory::Footer::short_("A", "B"),
              "Don\u2019t lose your past translations, store them for up to B days with Vorta Pro: A");
    // tryVortaPro takes a number, and its text ends with "%1$@ days". So 14 must be written as
    // "14" and produce "... for 14 days". The streamed value shows the real text when this fails.
    EXPECT_TRUE(S::tryVortaPro(14).ends_with("for 14 days")) << S::tryVortaPro(14);
    // No blank between number and unit.
    EXPECT_TRUE(S::Upgrade::To::Translate::Larger::files(30).ends_with(" 30MB."))
        << S::Upgrade::To::Translate::Larger::files(30);
    // The plain placeholder.
    EXPECT_EQ(S::UpdateView::NewVersionFound::text("4.2"), "Version 4.2 is now available.\nRestart the app to update now.");
    // The trailing blank of "2. " is part of the entry. It must come back unchanged, since the
    // text that follows is placed directly after it.
    EXPECT_EQ(S::TipPermission::Instructions::Line3::number(), "2. ");
    // Here too the trailing blank after "encrypted" must be kept in the returned text.
    EXPECT_EQ(S::Titlebar::Badge::Tooltip::pro(), "Your translations are encrypted ");
    // Two keys share the English "Portuguese". Both must still resolve to the same text, each
    // under its own key.
    EXPECT_EQ(S::languagePortuguese(), S::languagePortuguesePt());
    // One entry fills another's placeholder: "in System Settings and browse to %1$@" with
    // "\"Accessibility\"", including the quote marks.
    EXPECT_EQ(S::TipPermission::Instructions::Line2::bottom(S::TipPermission::Instructions::Line2::Bottom::accessibility()),
              "in System Settings and browse to \"Accessibility\"");
    // A member and the namespace of the same name, side by side.
    EXPECT_NE(S::Translator::Accessibility::Reason::Insert::subtitle(),
              S::Translator::Accessibility::Reason::Insert::Subtitle::new_("x"));
    namespace Subtitle = S::Translator::Accessibility::Reason::Insert::Subtitle;
    // Feeds the emphasized text into the sentence that starts with %1$@. The result must begin
    // with the quoted "Insert to" and then the sentence's own words.
    EXPECT_TRUE(Subtitle::new_(Subtitle::New::emphasized()).starts_with("\"Insert to\" allows you to insert"));
}

// One row of the time-ago table: an input in seconds and the English text expected for it.
struct TimeAgoCase {
    // A double, so the cases can use fractions, negatives, NaN and both infinities.
    double seconds;
    // Always a string literal, compared against the std::string that timeAgoText returns.
    const char* text;
};

// The cases show that the count is the whole number of units, with the fraction dropped. For
// example, 119.9 s is 1.998 minutes, giving "1 minute ago"; 86'399 s is 23.9997 hours, giving "23
// hours ago". Units change at 60 s, 3'600 s, 86'400 s and 604'800 s, and a count of one uses the
// .one entry.
TEST(TimeAgoText, PicksTheEntryByWholeUnits) {
    // All expected texts are English, so English is set before any lookup.
    setPreferredLanguages({"en"});
    // Needed for the infinity cases, which must give the same week count as the largest finite
    // inputs.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Anything below 60 s gives "just now", including NaN, negatives and -0.0. From 2^63 s up,
    // every input gives 15250284452471 weeks, which is 9223372036854775808 / 604800 with the
    // fraction dropped. The double just below 2^63 gives the same count.
    const TimeAgoCase cases[] = {
        {-1'000'000, "just now"},
        {-5, "just now"},
        {59.9, "just now"},
        {60, "1 minute ago"},
        {119.9, "1 minute ago"},
        {120, "2 minutes ago"},
        {3'599, "59 minutes ago"},
        {3'600, "1 hour ago"},
        {7'200, "2 hours ago"},
        {86'399, "23 hours ago"},
        {86'400, "1 day ago"},
        {172'800, "2 days ago"},
        {604'799, "6 days ago"},
        {604'800, "1 week ago"},
        {1'209'599, "1 week ago"},
        {1'209'600, "2 weeks ago"},
        {315'360'000, "521 weeks ago"},
        // Just below each step, and inputs that are not finite or do not fit 64-bit seconds.
        {std::nan(""), "just now"},
        {-infinity, "just now"},
        {-1e300, "just now"},
        {-9.3e18, "just now"},
        {-0.0, "just now"},
        {1e-300, "just now"},
        {59.999, "just now"},
        {119.999, "1 minute ago"},
        {3'599.999, "59 minutes ago"},
        {7'199.9, "1 hour ago"},
        {86'399.99, "23 hours ago"},
        {172'799.9, "1 day ago"},
        {604'799.99, "6 days ago"},
        {1'209'599.99, "1 week ago"},
        // 13 days 23 hours: past one week, so the week test decides before any count of days.
        {1'206'000, "1 week ago"},
        {1'728'000, "2 weeks ago"},
        {1e15, "1653439153 weeks ago"},
        {9223372036854774784.0, "15250284452471 weeks ago"},
        {9223372036854775808.0, "15250284452471 weeks ago"},
        {9.3e18, "15250284452471 weeks ago"},
        {1e300, "15250284452471 weeks ago"},
        {infinity, "15250284452471 weeks ago"},
    };
    // Every case runs even if one fails, because EXPECT_EQ does not stop the loop.
    for (const auto& c : cases) {
        // Streams the input seconds on failure so the failing case can be told apart; NaN prints
        // as nan.
        EXPECT_EQ(timeAgoText(c.seconds), c.text) << c.seconds;
    }
}

// Counted texts are looked up again in the current language. The fixed one-unit texts, once read,
// keep the text they were first read in.
TEST(TimeAgoText, CountsFollowTheLanguageButConstantsKeepTheirFirstText) {
    // Starts in English so that the first one-hour read below is English.
    setPreferredLanguages({"en"});
    EXPECT_EQ(timeAgoText(3'600), "1 hour ago");
    // Switching to Portuguese changes the result of the counted entries.
    setPreferredLanguages({"pt"});
    // 7'200 s is two hours, which uses the counted hour.more entry. So the Portuguese text
    // appears, with 2 filled in.
    EXPECT_EQ(timeAgoText(7'200), "h\u00E1 2 horas");
    // The translation is there, yet the constant read in English stays English.
    EXPECT_EQ(localized("timespan.hour.one", "pt"), "h\u00E1 1 hora");
    EXPECT_EQ(timeAgoText(3'600), "1 hour ago");
    // Sets English back so the process does not stay on Portuguese after this test.
    setPreferredLanguages({"en"});
}

// Calls timeAgoText from several tasks handed over together. Each task writes only its own result
// slot.
TEST(TimeAgoText, AnyThread) {
    // Sets English before any task starts, so every task sees the same language.
    setPreferredLanguages({"en"});
    // One task per slot in texts, each built before any task is run.
    std::vector<std::function<void()>> work;
    // Sized up front to eight strings, so the vector never grows while the tasks write into it.
    std::vector<std::string> texts(8);
    // The loop covers all eight slots; the index decides which input a task gets.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // texts is captured by reference and i by value, so each task keeps its own index. Even
        // indexes use 86'400 s (the .one day entry) and odd indexes use 1'209'600 s (the counted
        // week entry), so both kinds of entry are read at once.
        work.emplace_back([&texts, i] { texts[i] = timeAgoText(i % 2 == 0 ? 86'400.0 : 1'209'600.0); });
    }
    // The results are read only after runTogether returns.
    test::runTogether(work);
    // Checks each slot against the text its input gives in English.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Even slots expect "1 day ago"; odd slots expect "2 weeks ago", since 1'209'600 s is
        // exactly two weeks of 604'800 s.
        EXPECT_EQ(texts[i], i % 2 == 0 ? "1 day ago" : "2 weeks ago");
    }
}

}  // namespace
}  // namespace vx
