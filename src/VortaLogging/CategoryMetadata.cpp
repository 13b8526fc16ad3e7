/*
 * Builds the {"category": …} dictionaries for logging and hands out one shared dictionary per
 * area. Each LogMetadata accessor names its category literal once. preset turns that literal into
 * a template argument, so each distinct text gets its own function-local static, built on the
 * first call and reused after that.
 */
#include "VortaLogging/CategoryMetadata.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

namespace vx {

// Used directly for categories without a preset; each call builds a new dictionary.
logging::Metadata categoryMetadata(std::string_view category) {
    return logging::Metadata{{"category", logging::MetadataValue(category)}};
}

namespace {

// Wraps a string literal so it can be passed as a template argument. N counts the terminating
// null, so text stays null-terminated after the copy.
template <std::size_t N>
struct Category {
    char text[N];
    constexpr Category(const char (&literal)[N]) { std::copy_n(literal, N, text); }
};

// One dictionary per category text, built at its first use and kept for the process.
template <Category C>
const logging::Metadata& preset() {
    // Allocated and never deleted, so the returned reference never dangles, even during program
    // exit. The language makes this initialisation run once, even with concurrent first callers.
    static const logging::Metadata* const made = new logging::Metadata(categoryMetadata(C.text));
    return *made;
}

}  // namespace

const logging::Metadata& LogMetadata::smAppService() { return preset<"SMAppService">(); }
const logging::Metadata& LogMetadata::tracking() { return preset<"Tracking">(); }
// Not a preset: reducerCategoryWord is a string_view, not a literal array, so it gets its own
// static with the same build-once behaviour.
const logging::Metadata& LogMetadata::reducerLog() {
    static const logging::Metadata* const made = new logging::Metadata(categoryMetadata(reducerCategoryWord));
    return *made;
}
const logging::Metadata& LogMetadata::pasteboardObserver() { return preset<"PasteboardObserver">(); }
const logging::Metadata& LogMetadata::javaScriptTranslatorBridge() { return preset<"JavaScriptTranslatorBridge">(); }
// Uses the same template argument as javaScriptTranslatorBridge, so it returns the very same
// dictionary object, not just an equal one.
const logging::Metadata& LogMetadata::translatorBridge() { return preset<"JavaScriptTranslatorBridge">(); }
const logging::Metadata& LogMetadata::javaScriptPennikBridge() { return preset<"JavaScriptPennikBridge">(); }
const logging::Metadata& LogMetadata::appCoordinator() { return preset<"AppCoordinator">(); }
const logging::Metadata& LogMetadata::documentDownloadQueue() { return preset<"DocumentDownloadQueue">(); }
const logging::Metadata& LogMetadata::documentStore() { return preset<"DocumentStore">(); }
const logging::Metadata& LogMetadata::pasteboardSystem() { return preset<"PasteboardSystem">(); }
const logging::Metadata& LogMetadata::documentQuotaSystem() { return preset<"DocumentQuotaSystem">(); }
const logging::Metadata& LogMetadata::translator() { return preset<"Translator">(); }
const logging::Metadata& LogMetadata::pennik() { return preset<"Pennik">(); }
const logging::Metadata& LogMetadata::view() { return preset<"View">(); }
const logging::Metadata& LogMetadata::appUpdater() { return preset<"AppUpdater">(); }
const logging::Metadata& LogMetadata::accessibility() { return preset<"Accessibility">(); }
const logging::Metadata& LogMetadata::loginSSO() { return preset<"LoginSSO">(); }
const logging::Metadata& LogMetadata::loginSystem() { return preset<"LoginSystem">(); }
const logging::Metadata& LogMetadata::loginFacade() { return preset<"LoginFacade">(); }
const logging::Metadata& LogMetadata::cookieSynchronizer() { return preset<"CookieSynchronizer">(); }
const logging::Metadata& LogMetadata::accountLegacySystem() { return preset<"AccountLegacySystem">(); }
const logging::Metadata& LogMetadata::accountSSOSystem() { return preset<"AccountSSOSystem">(); }
const logging::Metadata& LogMetadata::shortcutSettings() { return preset<"ShortcutSettings">(); }
const logging::Metadata& LogMetadata::pdfSystem() { return preset<"PDFSystem">(); }
const logging::Metadata& LogMetadata::doubleStrokeSystem() { return preset<"DoubleStrokeSystem">(); }

}  // namespace vx
