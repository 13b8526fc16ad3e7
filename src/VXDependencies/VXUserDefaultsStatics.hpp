/*
 * Lists in one X-macro table each stored setting that has a typed accessor, with its key
 * enumeration, value type, holder and default. This header expands the table into declarations,
 * and VXUserDefaultsStatics.cpp expands it into definitions, so adding a row adds both. A row's
 * holder name is pasted onto VX_USER_DEFAULTS_ACCESS_ to pick the return type. Its case must exist
 * in the named enumeration, because the definition reads storedString(keys::name). Not every key
 * has a row: didShowSurveyBubble3, keyboardShortcutSettings, privacySaveTexts and testKey have no
 * accessor, and no OutsideKey case has one.
 */
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VXDependencies/DefaultsValue.hpp"
#include "VXDependencies/OptionalDefaultsValue.hpp"
#include "VXDependencies/VXKeyboardShortcut.hpp"
#include "VXDependencies/VXUserDefaults.hpp"
#include "shared_state/Shared.hpp"
#include "uuid/UUID.hpp"

// Every key that has a static: (case, key enumeration, value type, holder, default). The holder is
// DefaultsValue (the default is registered on first use), OptionalDefaultsValue (no default) or Shared (a
// shared value on the key's persistence key, with the default as its initial value).
#define VX_USER_DEFAULTS_STATICS(X)                                                                        \
    X(didSendIndonesianNotification, Key, bool, DefaultsValue, {false})                                    \
    X(didSendTurkishNotification, Key, bool, DefaultsValue, {false})                                       \
    X(dismissedQuickTranslatePopover, Key, bool, DefaultsValue, {false})                                   \
    X(hasStoredLoginInformations, Key, bool, DefaultsValue, {false})                                       \
    X(imagesShowNudge, Key, bool, DefaultsValue, {true})                                                   \
    X(presentedDocumentsFLE, Key, bool, DefaultsValue, {false})                                            \
    X(seenPDFPrivacyView, Key, bool, DefaultsValue, {false})                                               \
    X(shortcutDisabled, Key, bool, DefaultsValue, {false})                                                 \
    X(shorterHistoryTime, Key, bool, DefaultsValue, {false})                                               \
    X(shouldRequestScreenRecordingPermission, Key, bool, DefaultsValue, {true})                            \
    X(shouldShowFirstLaunchScreen, Key, bool, DefaultsValue, {true})                                       \
    X(singleShortcutEnabled, Key, bool, DefaultsValue, {false})                                            \
    X(skippedLogin, Key, bool, DefaultsValue, {false})                                                     \
    X(snapshotShortcut, Key, bool, DefaultsValue, {false})                                                 \
    X(translateInPlaceEnabled, Key, bool, DefaultsValue, {false})                                          \
    X(translationBookmarksHintPresented, Key, bool, DefaultsValue, {false})                                \
    X(documentsSourceLanguage, Key, std::string, OptionalDefaultsValue, {})                                \
    X(documentsTargetFormality, Key, std::string, OptionalDefaultsValue, {})                               \
    X(documentsTargetGlossary, Key, std::string, OptionalDefaultsValue, {})                                \
    X(documentsTargetLanguage, Key, std::string, OptionalDefaultsValue, {})                                \
    X(imagesSourceLanguage, Key, std::string, OptionalDefaultsValue, {})                                   \
    X(imagesTargetFormality, Key, std::string, OptionalDefaultsValue, {})                                  \
    X(imagesTargetGlossary, Key, std::string, OptionalDefaultsValue, {})                                   \
    X(imagesTargetLanguage, Key, std::string, OptionalDefaultsValue, {})                                   \
    X(recentlyUsedQuickTranslateLanguages, Key, std::vector<std::string>, DefaultsValue, {})               \
    X(recentlyUsedTranslateInPlaceLanguages, Key, std::vector<std::string>, DefaultsValue, {})             \
    X(seenFeaturesModalFeatures, Key, std::set<std::string>, DefaultsValue, {})                            \
    X(uninstallDate, Key, vx::VXUserDefaults::Date, OptionalDefaultsValue, {})                             \
    X(hasClosedTranslatorUpsellBannerDate, Key, vx::VXUserDefaults::Date, OptionalDefaultsValue, {})       \
    X(hasClosedPennikUpsellBannerDate, Key, vx::VXUserDefaults::Date, OptionalDefaultsValue, {})           \
    X(hasClosedImagesUpsellBannerDate, Key, vx::VXUserDefaults::Date, OptionalDefaultsValue, {})           \
    X(hasClosedDocumentsUpsellBannerDate, Key, vx::VXUserDefaults::Date, OptionalDefaultsValue, {})        \
    X(blacklistItems, Key, std::vector<std::string>, Shared, {"com.apple.keychainaccess"})                 \
    X(installDate, Key, std::optional<vx::VXUserDefaults::Date>, Shared, {})                               \
    X(keyboardShortcut, Key, vx::VXKeyboardShortcut, OptionalDefaultsValue, {})                            \
    X(customDocumentURL, DebugKey, std::string, OptionalDefaultsValue, {})                                 \
    X(customExperimentsURL, DebugKey, std::string, OptionalDefaultsValue, {})                              \
    X(customGlossaryURL, DebugKey, std::string, OptionalDefaultsValue, {})                                 \
    X(customFreeDocumentTranslationURL, DebugKey, std::string, OptionalDefaultsValue, {})                  \
    X(customProDocumentTranslationURL, DebugKey, std::string, OptionalDefaultsValue, {})                   \
    X(customOpenTelemetryURL, DebugKey, std::string, OptionalDefaultsValue, {})                            \
    X(customRestURL, DebugKey, std::string, OptionalDefaultsValue, {})                                     \
    X(customStatisticURL, DebugKey, std::string, OptionalDefaultsValue, {})                                \
    X(customURL, DebugKey, std::string, OptionalDefaultsValue, {})                                         \
    X(customURLEnabled, DebugKey, bool, DefaultsValue, {false})                                            \
    X(customUpdatesURL, DebugKey, std::string, OptionalDefaultsValue, {})                                  \
    X(customWebViewJSONURL, DebugKey, std::string, OptionalDefaultsValue, {})                              \
    X(remoteViewerEnabled, DebugKey, bool, DefaultsValue, {false})                                         \
    X(pasteSource, DebugKey, bool, DefaultsValue, {false})                                                 \
    X(proxymanEnabled, DebugKey, bool, DefaultsValue, {false})                                             \
    X(proxymanHostName, DebugKey, std::string, OptionalDefaultsValue, {})                                  \
    X(sessionRenewInterval, DebugKey, double, OptionalDefaultsValue, {})                                   \
    X(updatesToken, DebugKey, std::string, OptionalDefaultsValue, {})                                      \
    X(webViewReloadInterval, DebugKey, double, OptionalDefaultsValue, {})

// What a static's accessor gives, by holder.
#define VX_USER_DEFAULTS_ACCESS_DefaultsValue(V) const ::vx::DefaultsValue<V>&
// Optional holders are also returned by const reference to the single function-local static, which
// lives until the process ends, so callers may keep the reference.
#define VX_USER_DEFAULTS_ACCESS_OptionalDefaultsValue(V) const ::vx::OptionalDefaultsValue<V>&
// A Shared holder is returned by value: each call returns what the static's access() gives, not
// the static itself.
#define VX_USER_DEFAULTS_ACCESS_Shared(V) ::vx::shared_state::Shared<V>

namespace vx::VXUserDefaults {

using Date = std::chrono::system_clock::time_point;

// One accessor per static, named after its case. Each static is made on its first use in the process,
// exactly once however many threads ask first, and at every use works on the store that `userDefaults`
// gives then. A shared value is the one bound to that store's key: another store gets its own.
#define VX_USER_DEFAULTS_DECLARE_STATIC(name, keys, V, holder, defaultValue) VX_USER_DEFAULTS_ACCESS_##holder(V) name();
// Expands each row into a declaration: the didSendIndonesianNotification row becomes "const
// ::vx::DefaultsValue<bool>& didSendIndonesianNotification();" and the blacklistItems row becomes
// "::vx::shared_state::Shared<std::vector<std::string>> blacklistItems();". Defaults are written
// in braces and placed after the type, so {"com.apple.keychainaccess"} builds a one-element vector
// and {} for installDate builds an empty optional. The Date alias must come before this expansion,
// because rows name vx::VXUserDefaults::Date.
VX_USER_DEFAULTS_STATICS(VX_USER_DEFAULTS_DECLARE_STATIC)
#undef VX_USER_DEFAULTS_DECLARE_STATIC

// The identifier whose sixteen bytes are all zero, and a generator that always gives it.
const UUID& zeroUUID();
// zeroUUID parses the identifier once, on the first call, and hands out that same object; the
// generator's lambda returns a copy of it on each call.
const UUIDGenerator& zeroUUIDGenerator();

}  // namespace vx::VXUserDefaults
