/*
 * Checks that each LogMetadata preset is a one-entry Metadata that maps "category" to its name as
 * a string value. Each call to a preset returns a reference to the same object, equal to what
 * categoryMetadata builds from that name. The reducer's name comes from reducerCategoryWord, which
 * must be three uppercase characters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "VortaLogging/CategoryMetadata.hpp"

namespace vx::testing {
namespace {

// This is checked at compile time, so reducerCategoryWord must be usable in a constant expression.
static_assert(reducerCategoryWord.size() == 3);

TEST(CategoryMetadata, EachPresetNamesItsCategory) {
    struct Case {
        // Presets return a const reference, which lets the test compare their addresses across
        // calls.
        const logging::Metadata& (*preset)();
        std::string_view category;
    };
    const Case cases[] = {
        {LogMetadata::smAppService, "SMAppService"},
        {LogMetadata::tracking, "Tracking"},
        {LogMetadata::reducerLog, reducerCategoryWord},
        {LogMetadata::pasteboardObserver, "PasteboardObserver"},
        {LogMetadata::javaScriptTranslatorBridge, "JavaScriptTranslatorBridge"},
        {LogMetadata::translatorBridge, "JavaScriptTranslatorBridge"},
        {LogMetadata::javaScriptPennikBridge, "JavaScriptPennikBridge"},
        {LogMetadata::appCoordinator, "AppCoordinator"},
        {LogMetadata::documentDownloadQueue, "DocumentDownloadQueue"},
        {LogMetadata::documentStore, "DocumentStore"},
        {LogMetadata::pasteboardSystem, "PasteboardSystem"},
        {LogMetadata::documentQuotaSystem, "DocumentQuotaSystem"},
        {LogMetadata::translator, "Translator"},
        {LogMetadata::pennik, "Pennik"},
        {LogMetadata::view, "View"},
        {LogMetadata::appUpdater, "AppUpdater"},
        {LogMetadata::accessibility, "Accessibility"},
        {LogMetadata::loginSSO, "LoginSSO"},
        {LogMetadata::loginSystem, "LoginSystem"},
        {LogMetadata::loginFacade, "LoginFacade"},
        {LogMetadata::cookieSynchronizer, "CookieSynchronizer"},
        {LogMetadata::accountLegacySystem, "AccountLegacySystem"},
        {LogMetadata::accountSSOSystem, "AccountSSOSystem"},
        {LogMetadata::shortcutSettings, "ShortcutSettings"},
        {LogMetadata::pdfSystem, "PDFSystem"},
        {LogMetadata::doubleStrokeSystem, "DoubleStrokeSystem"},
    };
    // The count makes sure an edit that drops or adds a row is noticed.
    ASSERT_EQ(std::size(cases), 26u);
    for (const Case& c : cases) {
        const logging::Metadata& preset = c.preset();
        EXPECT_EQ(preset, (logging::Metadata{{"category", logging::MetadataValue(c.category)}})) << c.category;
        EXPECT_EQ(preset.at("category").kind(), logging::MetadataValue::Kind::string);
        // Two calls must give the same object, not two equal copies.
        EXPECT_EQ(&c.preset(), &preset) << "built once";
        EXPECT_EQ(preset, categoryMetadata(c.category));
    }
    // The two bridge presets share one category, so they compare equal.
    EXPECT_EQ(LogMetadata::javaScriptTranslatorBridge(), LogMetadata::translatorBridge());
    EXPECT_TRUE(std::all_of(reducerCategoryWord.begin(), reducerCategoryWord.end(),
                            [](char c) { return std::isupper(static_cast<unsigned char>(c)); }));
    // An empty name still yields the "category" entry, holding an empty string.
    EXPECT_EQ(categoryMetadata(""), (logging::Metadata{{"category", ""}}));
}

}  // namespace
}  // namespace vx::testing
