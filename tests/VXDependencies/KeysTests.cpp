/*
 * Pins down the three user-defaults key enumerations Key, DebugKey and OutsideKey: the exact
 * string each case is stored under, their order and count, and the parse from a string back to a
 * case. vx::allCases lists the cases, vx::rawValue and VXUserDefaults::storedString give the
 * stored string, and vx::fromRawValue returns the matching case or nullopt. Some case names differ
 * from their stored strings, so hashing is checked to follow the stored string.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Util/Extensions/Hasher.hpp"
#include "VXDependencies/VXUserDefaults.hpp"

using vx::VXUserDefaults::DebugKey;
using vx::VXUserDefaults::Key;
using vx::VXUserDefaults::OutsideKey;

namespace {

// Maps each case of K, in the order allCases gives, to its stored string, so a renamed, missing or
// moved string shows as one vector difference.
template <class K>
std::vector<std::string> storedStrings() {
    std::vector<std::string> strings;
    for (const K key : vx::allCases<K>()) {
        strings.push_back(vx::rawValue(key));
    }
    return strings;
}

}  // namespace

TEST(UserDefaultsKeys, EveryEnumerationListsItsCasesInDeclarationOrder) {
    // Whole vectors are compared; the last four Key strings break alphabetical order, so the
    // expected order is declaration order, not sorted order.
    EXPECT_EQ(storedStrings<Key>(),
              (std::vector<std::string>{
                  "blacklistItems", "didSendIndonesianNotification", "didSendTurkishNotification",
                  "didShowSurveyBubble3", "dismissedQuickTranslatePopover", "documentsSourceLanguage",
                  "documentsTargetFormality", "documentsTargetGlossary", "documentsTargetLanguage",
                  "hasStoredLoginInformations", "imagesShowNudge", "imagesSourceLanguage", "imagesTargetFormality",
                  "imagesTargetGlossary", "imagesTargetLanguage", "installDate", "keyboardShortcut",
                  "keyboardShortcutSettings", "presentedDocumentsFLE", "privacySaveTexts",
                  "recentlyUsedQuickTranslateLanguages", "recentlyUsedTranslateInPlaceLanguages",
                  "seenFeaturesModalFeatures", "seenPDFPrivacyView", "shortcutDisabled", "shorterHistoryTime",
                  "shouldRequestScreenRecordingPermission", "shouldShowFirstLaunchScreen", "singleShortcutEnabled",
                  "skippedLogin", "snapshotShortcut", "translateInPlaceEnabled", "translationBookmarksHintPresented",
                  "uninstallDate", "hasClosedTranslatorUpsellBannerDate", "hasClosedPennikUpsellBannerDate",
                  "hasClosedImagesUpsellBannerDate", "hasClosedDocumentsUpsellBannerDate"}));
    EXPECT_EQ(storedStrings<DebugKey>(),
              (std::vector<std::string>{
                  "customDocumentURL", "customExperimentsURL", "customGlossaryURL", "customFreeDocumentTranslationURL",
                  "customProDocumentTranslationURL", "customOpenTelemetryURL", "customRestURL", "customStatisticURL",
                  "customURL", "customURLEnabled", "customUpdatesURL", "customWebViewJSONURL",
                  "remoteLogViewerEnabled", "pasteSource", "proxymanEnabled", "proxymanHostName",
                  "sessionRenewInterval", "testKey", "updatesToken", "webViewReloadInterval"}));
    EXPECT_EQ(storedStrings<OutsideKey>(),
              (std::vector<std::string>{
                  "appQuitMode", "autostartMode", "GUID", "documentsDefaultFolder", "effectiveAppearance",
                  "experimentOverrides", "featureDummyEnabled", "helperMode", "hideFavoritesNudge", "hideHistoryNudge",
                  "hideHistoryNudgePro", "isSidebarCollapsed", "logLevel", "pdfMechanism", "selfIdentifyAnswers",
                  "selfIdentifyWaitingState", "trackingSession", "translatorSidebarState"}));
    // These counts add up to 76, the total the distinctness test expects.
    EXPECT_EQ(vx::allCases<Key>().size(), 38u);
    EXPECT_EQ(vx::allCases<DebugKey>().size(), 20u);
    EXPECT_EQ(vx::allCases<OutsideKey>().size(), 18u);
    // The cases themselves, not only their strings, come in declaration order.
    EXPECT_EQ(vx::allCases<Key>().front(), Key::blacklistItems);
    EXPECT_EQ(vx::allCases<Key>().back(), Key::hasClosedDocumentsUpsellBannerDate);
    // The case at index 12 is named remoteViewerEnabled but stored as "remoteLogViewerEnabled".
    EXPECT_EQ(vx::allCases<DebugKey>()[12], DebugKey::remoteViewerEnabled);
    // The case at index 2 is named deviceIDMemory but stored as "GUID".
    EXPECT_EQ(vx::allCases<OutsideKey>()[2], OutsideKey::deviceIDMemory);
}

TEST(UserDefaultsKeys, AStoredStringNamesACaseOnlyWhenItMatchesExactly) {
    struct Row {
        const char* text;
        std::optional<Key> key;
        std::optional<DebugKey> debugKey;
        std::optional<OutsideKey> outsideKey;
    };
    // Each row pairs one text with the case each enumeration should parse it to; matching is
    // exact, so another letter case, a trailing space, the empty string, or a case's name where it
    // differs from its stored string all give nullopt.
    const std::vector<Row> rows = {
        {"blacklistItems", Key::blacklistItems, std::nullopt, std::nullopt},
        {"BlacklistItems", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"blacklistItems ", std::nullopt, std::nullopt, std::nullopt},
        {"GUID", std::nullopt, std::nullopt, OutsideKey::deviceIDMemory},
        {"deviceIDMemory", std::nullopt, std::nullopt, std::nullopt},
        {"remoteLogViewerEnabled", std::nullopt, DebugKey::remoteViewerEnabled, std::nullopt},
        {"remoteViewerEnabled", std::nullopt, std::nullopt, std::nullopt},
        {"logLevel", std::nullopt, std::nullopt, OutsideKey::logLevel},
        {"testKey", std::nullopt, DebugKey::testKey, std::nullopt},
    };
    for (const Row& row : rows) {
        // Labels each failure with the text of the row being checked.
        SCOPED_TRACE(row.text);
        EXPECT_EQ(vx::fromRawValue<Key>(row.text), row.key);
        EXPECT_EQ(vx::fromRawValue<DebugKey>(row.text), row.debugKey);
        EXPECT_EQ(vx::fromRawValue<OutsideKey>(row.text), row.outsideKey);
    }
}

TEST(UserDefaultsKeys, AllStoredStringsAreDistinctAndEveryCaseRoundTrips) {
    std::set<std::string> all;
    // Generic lambda whose argument only selects K and is otherwise unused; for each case it
    // checks that parsing the stored string returns that case and that storedString agrees with
    // rawValue.
    auto collect = [&]<class K>(K) {
        for (const K key : vx::allCases<K>()) {
            all.insert(vx::rawValue(key));
            EXPECT_EQ(vx::fromRawValue<K>(vx::rawValue(key)), key);
            EXPECT_EQ(vx::VXUserDefaults::storedString(key), vx::rawValue(key));
        }
    };
    collect(Key{});
    collect(DebugKey{});
    collect(OutsideKey{});
    // 38 + 20 + 18 = 76, so a set of this size means no two cases share a stored string, even
    // across enumerations.
    EXPECT_EQ(all.size(), 76u);
}

TEST(UserDefaultsKeys, EqualCasesHashAlikeByTheirStoredString) {
    // A parsed value equals the declared case, so the two must hash alike.
    const Key copy = vx::fromRawValue<Key>("installDate").value();
    EXPECT_EQ(copy, Key::installDate);
    EXPECT_EQ(std::hash<Key>{}(copy), std::hash<Key>{}(Key::installDate));
    // A case hashes as its stored string rather than its name: deviceIDMemory hashes like "GUID".
    EXPECT_EQ(std::hash<OutsideKey>{}(OutsideKey::deviceIDMemory), std::hash<std::string_view>{}("GUID"));
    EXPECT_EQ(std::hash<DebugKey>{}(DebugKey::remoteViewerEnabled),
              std::hash<std::string_view>{}("remoteLogViewerEnabled"));
    // vx::Hasher must likewise fold a declared case and an equal parsed case into the same result.
    vx::Hasher fromCase;
    fromCase.combine(OutsideKey::logLevel);
    vx::Hasher fromEqual;
    fromEqual.combine(vx::fromRawValue<OutsideKey>("logLevel").value());
    EXPECT_EQ(fromCase.finalize(), fromEqual.finalize());
    // Two different cases with different stored strings are expected to hash differently.
    EXPECT_NE(std::hash<Key>{}(Key::installDate), std::hash<Key>{}(Key::uninstallDate));
}
