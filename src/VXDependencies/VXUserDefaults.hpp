/*
 * Turns three X-macro tables into the key enumerations Key, DebugKey and OutsideKey, so that one
 * row gives both a case name and the string that case is stored under. storedString maps a case to
 * that string, and the detail case lists give every case of an enumeration. KeyTraits joins the
 * two: the case list serves as allCases, the stored string serves as the raw value, and a raw
 * value is turned back into a case by a linear search through the same list. Each enumeration gets
 * CaseIterableTraits and RawValueTraits from one KeyTraits, plus a std::hash over its stored
 * string.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Util/Extensions/CaseIterable.hpp"
#include "Util/Extensions/RawRepresentable.hpp"

// Every key the desktop application keeps in its app-group suite: one line per case, giving the case and the
// string it is stored under, in declaration order. The enumerations, their lists of cases and their raw
// values are all made from these tables.
#define VX_USER_DEFAULTS_KEY_CASES(X)                                                      \
    X(blacklistItems, "blacklistItems")                                                    \
    X(didSendIndonesianNotification, "didSendIndonesianNotification")                      \
    X(didSendTurkishNotification, "didSendTurkishNotification")                            \
    X(didShowSurveyBubble3, "didShowSurveyBubble3")                                        \
    X(dismissedQuickTranslatePopover, "dismissedQuickTranslatePopover")                    \
    X(documentsSourceLanguage, "documentsSourceLanguage")                                  \
    X(documentsTargetFormality, "documentsTargetFormality")                                \
    X(documentsTargetGlossary, "documentsTargetGlossary")                                  \
    X(documentsTargetLanguage, "documentsTargetLanguage")                                  \
    X(hasStoredLoginInformations, "hasStoredLoginInformations")                            \
    X(imagesShowNudge, "imagesShowNudge")                                                  \
    X(imagesSourceLanguage, "imagesSourceLanguage")                                        \
    X(imagesTargetFormality, "imagesTargetFormality")                                      \
    X(imagesTargetGlossary, "imagesTargetGlossary")                                        \
    X(imagesTargetLanguage, "imagesTargetLanguage")                                        \
    X(installDate, "installDate")                                                          \
    X(keyboardShortcut, "keyboardShortcut")                                                \
    X(keyboardShortcutSettings, "keyboardShortcutSettings")                                \
    X(presentedDocumentsFLE, "presentedDocumentsFLE")                                      \
    X(privacySaveTexts, "privacySaveTexts")                                                \
    X(recentlyUsedQuickTranslateLanguages, "recentlyUsedQuickTranslateLanguages")          \
    X(recentlyUsedTranslateInPlaceLanguages, "recentlyUsedTranslateInPlaceLanguages")      \
    X(seenFeaturesModalFeatures, "seenFeaturesModalFeatures")                              \
    X(seenPDFPrivacyView, "seenPDFPrivacyView")                                            \
    X(shortcutDisabled, "shortcutDisabled")                                                \
    X(shorterHistoryTime, "shorterHistoryTime")                                            \
    X(shouldRequestScreenRecordingPermission, "shouldRequestScreenRecordingPermission")    \
    X(shouldShowFirstLaunchScreen, "shouldShowFirstLaunchScreen")                          \
    X(singleShortcutEnabled, "singleShortcutEnabled")                                      \
    X(skippedLogin, "skippedLogin")                                                        \
    X(snapshotShortcut, "snapshotShortcut")                                                \
    X(translateInPlaceEnabled, "translateInPlaceEnabled")                                  \
    X(translationBookmarksHintPresented, "translationBookmarksHintPresented")              \
    X(uninstallDate, "uninstallDate")                                                      \
    X(hasClosedTranslatorUpsellBannerDate, "hasClosedTranslatorUpsellBannerDate")          \
    X(hasClosedPennikUpsellBannerDate, "hasClosedPennikUpsellBannerDate")                  \
    X(hasClosedImagesUpsellBannerDate, "hasClosedImagesUpsellBannerDate")                  \
    X(hasClosedDocumentsUpsellBannerDate, "hasClosedDocumentsUpsellBannerDate")

// A case name need not equal its stored string: remoteViewerEnabled is stored under
// "remoteLogViewerEnabled", so that is its raw value, and looking up "remoteViewerEnabled" as a
// raw value finds no case.
#define VX_USER_DEFAULTS_DEBUG_KEY_CASES(X)                                                \
    X(customDocumentURL, "customDocumentURL")                                              \
    X(customExperimentsURL, "customExperimentsURL")                                        \
    X(customGlossaryURL, "customGlossaryURL")                                              \
    X(customFreeDocumentTranslationURL, "customFreeDocumentTranslationURL")                \
    X(customProDocumentTranslationURL, "customProDocumentTranslationURL")                  \
    X(customOpenTelemetryURL, "customOpenTelemetryURL")                                    \
    X(customRestURL, "customRestURL")                                                      \
    X(customStatisticURL, "customStatisticURL")                                            \
    X(customURL, "customURL")                                                              \
    X(customURLEnabled, "customURLEnabled")                                                \
    X(customUpdatesURL, "customUpdatesURL")                                                \
    X(customWebViewJSONURL, "customWebViewJSONURL")                                        \
    X(remoteViewerEnabled, "remoteLogViewerEnabled")                                       \
    X(pasteSource, "pasteSource")                                                          \
    X(proxymanEnabled, "proxymanEnabled")                                                  \
    X(proxymanHostName, "proxymanHostName")                                                \
    X(sessionRenewInterval, "sessionRenewInterval")                                        \
    X(testKey, "testKey")                                                                  \
    X(updatesToken, "updatesToken")                                                        \
    X(webViewReloadInterval, "webViewReloadInterval")

// Here deviceIDMemory is stored under "GUID", so fromRawValue("GUID") gives deviceIDMemory and
// fromRawValue("deviceIDMemory") gives none. Changing a stored string changes the key every
// accessor reads and writes, while changing only the case name keeps the key.
#define VX_USER_DEFAULTS_OUTSIDE_KEY_CASES(X)                                              \
    X(appQuitMode, "appQuitMode")                                                          \
    X(autostartMode, "autostartMode")                                                      \
    X(deviceIDMemory, "GUID")                                                              \
    X(documentsDefaultFolder, "documentsDefaultFolder")                                    \
    X(effectiveAppearance, "effectiveAppearance")                                          \
    X(experimentOverrides, "experimentOverrides")                                          \
    X(featureDummyEnabled, "featureDummyEnabled")                                          \
    X(helperMode, "helperMode")                                                            \
    X(hideFavoritesNudge, "hideFavoritesNudge")                                            \
    X(hideHistoryNudge, "hideHistoryNudge")                                                \
    X(hideHistoryNudgePro, "hideHistoryNudgePro")                                          \
    X(isSidebarCollapsed, "isSidebarCollapsed")                                            \
    X(logLevel, "logLevel")                                                                \
    X(pdfMechanism, "pdfMechanism")                                                        \
    X(selfIdentifyAnswers, "selfIdentifyAnswers")                                          \
    X(selfIdentifyWaitingState, "selfIdentifyWaitingState")                                \
    X(trackingSession, "trackingSession")                                                  \
    X(translatorSidebarState, "translatorSidebarState")

// Keeps a row's case name and drops its stored string, so each table expands to an enumerator list
// such as "blacklistItems, didSendIndonesianNotification, ..."; the trailing comma after the last
// row is allowed in an enum. The macro is undefined again after the enumerations so that it does
// not reach includers.
#define VX_USER_DEFAULTS_CASE_NAME(name, stored) name,

namespace vx::VXUserDefaults {

// The application's own keys.
enum class Key { VX_USER_DEFAULTS_KEY_CASES(VX_USER_DEFAULTS_CASE_NAME) };
// The switches and overrides of the debug settings.
enum class DebugKey { VX_USER_DEFAULTS_DEBUG_KEY_CASES(VX_USER_DEFAULTS_CASE_NAME) };
// Keys whose values other libraries or parts of the application define.
enum class OutsideKey { VX_USER_DEFAULTS_OUTSIDE_KEY_CASES(VX_USER_DEFAULTS_CASE_NAME) };

// The string a key is stored under.
std::string_view storedString(Key key) noexcept;
// There is one overload per enumeration, chosen by the argument's type. caseStoredAs, KeyTraits
// and KeyHash call storedString unqualified and rely on this overload set to reach the right
// table.
std::string_view storedString(DebugKey key) noexcept;
std::string_view storedString(OutsideKey key) noexcept;

namespace detail {

// These lists back both allCases and raw-value lookup. A case left out of its list is never found
// by fromRawValue, even though storedString still maps it.
std::span<const Key> keyCases() noexcept;
std::span<const DebugKey> debugKeyCases() noexcept;
std::span<const OutsideKey> outsideKeyCases() noexcept;

// The case stored under exactly `text` (case-sensitive), or none.
template <class K>
std::optional<K> caseStoredAs(std::span<const K> cases, std::string_view text) {
    // Scans linearly in the span's order and returns the first case whose stored string matches,
    // so if two cases shared a string, the one listed first would be returned.
    for (const K candidate : cases) {
        // Compares the two views byte for byte: "guid" does not match the OutsideKey stored as
        // "GUID", and no trimming is done.
        if (storedString(candidate) == text) {
            return candidate;
        }
    }
    // Reached when no case matched, which includes an empty case list.
    return std::nullopt;
}

// The traits every key enumeration shares: its cases, and its stored string as raw value.
template <class K, std::span<const K> (*cases)() noexcept>
struct KeyTraits {
    using RawValue = std::string;
    // The list function is a template argument, so each specialisation below is bound at compile
    // time to its own enumeration's list.
    static std::span<const K> allCases() noexcept { return cases(); }
    // Copies the stored string into an owning std::string, the declared RawValue; for
    // DebugKey::remoteViewerEnabled this gives "remoteLogViewerEnabled".
    static std::string rawValue(const K& key) { return std::string(storedString(key)); }
    // The std::string converts to a string_view for the search, and K is deduced from the span; an
    // unknown string gives none rather than failing.
    static std::optional<K> fromRawValue(const std::string& raw) { return caseStoredAs(cases(), raw); }
};

// Keys hash by their stored string, so equal keys hash alike however they were made.
template <class K>
struct KeyHash {
    // Hashing the stored string stays consistent with ==, because equal keys always have the same
    // string. The result comes from the standard library's string hash, so it is not a value to
    // persist.
    std::size_t operator()(K key) const noexcept { return std::hash<std::string_view>{}(storedString(key)); }
};

}  // namespace detail

}  // namespace vx::VXUserDefaults

#undef VX_USER_DEFAULTS_CASE_NAME

// Key's case iteration and its raw values both come from the same KeyTraits, so the list that
// allCases returns is exactly the one fromRawValue searches.
template <>
struct vx::CaseIterableTraits<vx::VXUserDefaults::Key>
    : vx::VXUserDefaults::detail::KeyTraits<vx::VXUserDefaults::Key, vx::VXUserDefaults::detail::keyCases> {};
// Same base as the case traits above: RawValue is std::string, and the raw value is the stored
// string.
template <>
struct vx::RawValueTraits<vx::VXUserDefaults::Key>
    : vx::VXUserDefaults::detail::KeyTraits<vx::VXUserDefaults::Key, vx::VXUserDefaults::detail::keyCases> {};

// DebugKey gets the same pair of traits, bound to debugKeyCases.
template <>
struct vx::CaseIterableTraits<vx::VXUserDefaults::DebugKey>
    : vx::VXUserDefaults::detail::KeyTraits<vx::VXUserDefaults::DebugKey,
                                            vx::VXUserDefaults::detail::debugKeyCases> {};
template <>
struct vx::RawValueTraits<vx::VXUserDefaults::DebugKey>
    : vx::VXUserDefaults::detail::KeyTraits<vx::VXUserDefaults::DebugKey,
                                            vx::VXUserDefaults::detail::debugKeyCases> {};

// OutsideKey likewise, bound to outsideKeyCases.
template <>
struct vx::CaseIterableTraits<vx::VXUserDefaults::OutsideKey>
    : vx::VXUserDefaults::detail::KeyTraits<vx::VXUserDefaults::OutsideKey,
                                            vx::VXUserDefaults::detail::outsideKeyCases> {};
template <>
struct vx::RawValueTraits<vx::VXUserDefaults::OutsideKey>
    : vx::VXUserDefaults::detail::KeyTraits<vx::VXUserDefaults::OutsideKey,
                                            vx::VXUserDefaults::detail::outsideKeyCases> {};

// Lets the key enumerations serve as keys of std::unordered_map and std::unordered_set, hashing
// through KeyHash.
template <>
struct std::hash<vx::VXUserDefaults::Key> : vx::VXUserDefaults::detail::KeyHash<vx::VXUserDefaults::Key> {};
template <>
struct std::hash<vx::VXUserDefaults::DebugKey>
    : vx::VXUserDefaults::detail::KeyHash<vx::VXUserDefaults::DebugKey> {};
template <>
struct std::hash<vx::VXUserDefaults::OutsideKey>
    : vx::VXUserDefaults::detail::KeyHash<vx::VXUserDefaults::OutsideKey> {};
