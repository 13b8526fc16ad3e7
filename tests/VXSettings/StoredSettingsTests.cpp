// The stored application settings: their types, stored forms, fallbacks, defaults and publishers.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Util/Extensions/FileManager.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/VXUserDefaults+Reset.hpp"
#include "VXSettings/VXUserDefaults+Settings.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "support/concurrency/Recorder.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace VX = vx::VXUserDefaults;
using vx::AppQuitMode;
using vx::AppQuitModeSetting;
using vx::AutostartMode;
using vx::DocumentsDefaultFolder;
using vx::HelperModeSetting;
using vx::PDFMechanism;
using vx::PDFMechanismSetting;
using vx::URL;
using vx::plist::Array;
using vx::plist::Dictionary;
using vx::plist::Value;

namespace {

// The keys of the five settings, in sorted order. The registration check below walks them.
const std::vector<std::string> settingKeys = {"appQuitMode", "autostartMode", "documentsDefaultFolder", "helperMode",
                                              "pdfMechanism"};

// Looks up the userDefaults dependency on every call, so each use sees whatever store is current.
std::shared_ptr<vx::defaults::UserDefaults> store() { return vx::userDefaults(); }

// The tree a setting's value stands for: its coded form, the autostart mode's raw number.
template <class V>
Value treeOf(const V& value) {
    // A coded setting becomes the tree its encoder produces, the same tree the store's data holds.
    return vx::plist::encodeValue(value);
}
// A plain overload, chosen over the template for an AutostartMode argument. That setting is stored
// as its raw number, 1 or 2, rather than as coded data.
Value treeOf(AutostartMode mode) { return Value(vx::rawValue(mode)); }

// What the setting stored under `key` reads now, as a tree.
Value current(std::string_view key) {
// VX_SETTINGS_STATICS expands this once per setting, with its name, type and default. Each
// expansion compares `key` with the stringized name and, on a match, returns that setting's
// current value as a tree.
#define VX_CURRENT(name, V, defaultValue) \
    if (key == #name) return treeOf(VX::name().wrappedValue());
    VX_SETTINGS_STATICS(VX_CURRENT)
#undef VX_CURRENT
    ADD_FAILURE() << "no setting is stored under " << key;
    // Reached only for a key no setting uses. The test is already marked failed, and a default
    // Value is returned.
    return Value();
}

// Binary property-list data of a tree, as the store holds it.
Value dataOf(const Value& tree) { return Value(vx::plist::writeBinary(tree)); }

// The empty dictionary that each case without a payload carries, as in {"ask": {}}.
Dictionary empty() { return Dictionary{}; }
// Tree of an alwaysUse case, with the payload enum under "_0": alwaysUse("quit") gives
// {"alwaysUse": {"_0": {"quit": {}}}}.
Value alwaysUse(const char* mode) { return Dictionary{{"alwaysUse", Dictionary{{"_0", Dictionary{{mode, empty()}}}}}}; }
// Tree of a chosen folder: state 1 and a directoryURL dictionary holding only its relative string.
// A URL made against a base reads back in this flattened form.
Value folderTree(const std::string& url) {
    return Dictionary{{"state", 1}, {"directoryURL", Dictionary{{"relative", url}}}};
}

// One write to check: the setting's key, a closure that sets it through its accessor, and the tree
// expected in the store afterwards.
struct Write {
    std::string key;
    std::function<void()> set;
    Value stored;  // the property list inside the stored data, or the stored number
};

template <class V>
Write write(const vx::DefaultsValue<V>& (*access)(), V value, Value stored) {
    // The key is taken from the accessor now. The closure keeps the accessor pointer and a copy of
    // the value, so the rows can run later.
    return Write{access().key(), [access, value] { access().setWrappedValue(value); }, std::move(stored)};
}

// Lists only the keys written to the persistent domain. The registered defaults do not count,
// which the defaults test relies on.
std::vector<std::string> persistentKeys() {
    std::vector<std::string> keys;
    store()->transact([&](vx::defaults::Transaction& transaction) { keys = transaction.keys(); });
    return keys;
}

}  // namespace

// Rows for one setting run back to back, each overwriting the last.
TEST(StoredSettings, EveryValueIsStoredInItsCodedFormAndReadsBack) {
    const URL folder = *URL::fromString("file:///home/u/My%20Documents/");
    const std::vector<Write> rows = {
        write(&VX::appQuitMode, AppQuitModeSetting::ask(), Dictionary{{"ask", empty()}}),
        write(&VX::appQuitMode, AppQuitModeSetting::alwaysUse(AppQuitMode::runInBackground), alwaysUse("runInBackground")),
        write(&VX::appQuitMode, AppQuitModeSetting::alwaysUse(AppQuitMode::quit), alwaysUse("quit")),
        write(&VX::pdfMechanism, PDFMechanismSetting::ask(), Dictionary{{"ask", empty()}}),
        write(&VX::pdfMechanism, PDFMechanismSetting::alwaysUse(PDFMechanism::documentTranslation),
              alwaysUse("documentTranslation")),
        write(&VX::pdfMechanism, PDFMechanismSetting::alwaysUse(PDFMechanism::textTranslation),
              alwaysUse("textTranslation")),
        write(&VX::helperMode, HelperModeSetting::useHelper, Dictionary{{"useHelper", empty()}}),
        write(&VX::helperMode, HelperModeSetting::openInApp, Dictionary{{"openInApp", empty()}}),
        write(&VX::documentsDefaultFolder, DocumentsDefaultFolder::askAlways(), Dictionary{{"state", 0}}),
        write(&VX::documentsDefaultFolder, DocumentsDefaultFolder::directory(folder),
              folderTree("file:///home/u/My%20Documents/")),
        write(&VX::autostartMode, AutostartMode::launchHelper, Value(1)),
        write(&VX::autostartMode, AutostartMode::disabled, Value(2)),
    };
    for (const Write& row : rows) {
        SCOPED_TRACE(row.key);
        row.set();
        // The raw object under the key, before any decoding.
        const std::optional<Value> object = store()->object(row.key);
        ASSERT_TRUE(object.has_value());
        // The autostart mode is stored as a bare number, so it is compared as is.
        if (row.key == "autostartMode") {
            EXPECT_EQ(*object, row.stored);
        } else {
            ASSERT_NE(object->ifData(), nullptr);
            const vx::Data& data = *object->ifData();
            // Binary property lists start with the eight bytes bplist00. Taking at most eight
            // keeps a shorter object from being read past its end.
            EXPECT_EQ(std::string(data.begin(), data.begin() + std::min<std::size_t>(8, data.size())), "bplist00");
            EXPECT_EQ(vx::plist::readBinary(data), row.stored);
        }
        // Reading the setting back through its accessor must give the same tree that was stored.
        EXPECT_EQ(current(row.key), row.stored);
    }
}

// Rows put raw values straight into the store, bypassing the encoders, and check what the setting
// then reads. Anything that does not decode reads as the default.
TEST(StoredSettings, WhatIsStoredReadsAsThisOrAsTheDefault) {
    struct Row {
        const char* what;
        std::string key;
        Value stored;
        Value reads;
    };
    const Value ask = Dictionary{{"ask", empty()}};
    const Value askAlways = Dictionary{{"state", 0}};
    const Value useHelper = Dictionary{{"useHelper", empty()}};
    // It starts with the binary header but is no property list, so reading the data itself fails.
    const Value notAPropertyList = Value(vx::Data{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xFF});
    // Exactly one case key decides. Keys of no case beside it and extra payload entries are
    // ignored, while zero or two case keys fall back. The helperMode row with payload {"x": 1}
    // reads as a bare openInApp, so a fieldless case drops its contents. A folder needs state 1
    // and a URL in its dictionary form that resolves to an absolute URL, directly or against a
    // base.
    const std::vector<Row> rows = {
        // One key per case: exactly one of them.
        {"two case keys", "appQuitMode", dataOf(Dictionary{{"ask", empty()}, {"alwaysUse", Dictionary{{"_0", Dictionary{{"quit", empty()}}}}}}), ask},
        {"a key of no case beside ask", "appQuitMode", dataOf(Dictionary{{"ask", empty()}, {"note", 1}}), ask},
        {"a key of no case beside alwaysUse", "appQuitMode",
         dataOf(Dictionary{{"later", empty()}, {"alwaysUse", Dictionary{{"_0", Dictionary{{"quit", empty()}}}}}}), alwaysUse("quit")},
        {"a key of no case in the payload", "appQuitMode",
         dataOf(Dictionary{{"alwaysUse", Dictionary{{"_0", Dictionary{{"quit", empty()}, {"never", 1}}}}}}), alwaysUse("quit")},
        {"the case dictionary's other entries are not read", "appQuitMode",
         dataOf(Dictionary{{"alwaysUse", Dictionary{{"_0", Dictionary{{"quit", Dictionary{{"x", 1}}}}}, {"_1", "y"}}}}),
         alwaysUse("quit")},
        {"a case value that is no dictionary", "appQuitMode", dataOf(Dictionary{{"ask", 1}}), ask},
        {"two case keys in the payload", "appQuitMode",
         dataOf(Dictionary{{"alwaysUse", Dictionary{{"_0", Dictionary{{"quit", empty()}, {"runInBackground", empty()}}}}}}), ask},
        {"no case key in the payload", "appQuitMode", dataOf(Dictionary{{"alwaysUse", Dictionary{{"_0", empty()}}}}), ask},
        {"a top-level array", "appQuitMode", dataOf(Array{Dictionary{{"ask", empty()}}}), ask},
        {"data that is no property list", "appQuitMode", notAPropertyList, ask},
        {"no case key at all", "appQuitMode", dataOf(empty()), ask},
        {"a text instead of data", "appQuitMode", Value("ask"), ask},
        {"alwaysUse without _0", "pdfMechanism", dataOf(Dictionary{{"alwaysUse", empty()}}), ask},
        {"a payload that is no dictionary", "pdfMechanism", dataOf(Dictionary{{"alwaysUse", Dictionary{{"_0", "textTranslation"}}}}), ask},
        {"a key of no case beside alwaysUse", "pdfMechanism",
         dataOf(Dictionary{{"alwaysUse", Dictionary{{"_0", Dictionary{{"textTranslation", empty()}}}}}, {"pdf", empty()}}),
         alwaysUse("textTranslation")},
        {"a key of no case beside openInApp", "helperMode", dataOf(Dictionary{{"openInApp", Dictionary{{"x", 1}}}, {"auto", empty()}}),
         Dictionary{{"openInApp", empty()}}},
        {"two case keys", "helperMode", dataOf(Dictionary{{"openInApp", empty()}, {"useHelper", empty()}}), useHelper},
        {"a top-level array", "helperMode", dataOf(Array{}), useHelper},
        // The folder: its state decides, and a folder must name a URL.
        {"askAlways with a folder beside it", "documentsDefaultFolder",
         dataOf(Dictionary{{"state", 0}, {"directoryURL", Dictionary{{"relative", "file:///x/"}}}}), askAlways},
        {"askAlways with something else beside it", "documentsDefaultFolder", dataOf(Dictionary{{"state", 0}, {"directoryURL", 7}}),
         askAlways},
        {"a folder without its URL", "documentsDefaultFolder", dataOf(Dictionary{{"state", 1}}), askAlways},
        {"a state of no case", "documentsDefaultFolder", dataOf(Dictionary{{"state", 2}}), askAlways},
        {"a state that is a text", "documentsDefaultFolder", dataOf(Dictionary{{"state", "1"}}), askAlways},
        {"no state", "documentsDefaultFolder", dataOf(Dictionary{{"directoryURL", Dictionary{{"relative", "file:///x/"}}}}), askAlways},
        {"an empty URL", "documentsDefaultFolder", dataOf(folderTree("")), askAlways},
        {"a relative URL without a base", "documentsDefaultFolder", dataOf(folderTree("Documents/")), askAlways},
        {"a text that is no URL", "documentsDefaultFolder", dataOf(folderTree("file:///My Documents/")), askAlways},
        {"a bare text instead of the URL's form", "documentsDefaultFolder",
         dataOf(Dictionary{{"state", 1}, {"directoryURL", "file:///x/"}}), askAlways},
        {"a top-level array", "documentsDefaultFolder", dataOf(Array{Dictionary{{"state", 0}}}), askAlways},
        {"data that is no property list", "documentsDefaultFolder", notAPropertyList, askAlways},
        {"a folder", "documentsDefaultFolder", dataOf(folderTree("file:///x/")), folderTree("file:///x/")},
        {"a key of no case beside a folder", "documentsDefaultFolder",
         dataOf(Dictionary{{"state", 1}, {"directoryURL", Dictionary{{"relative", "file:///x/"}}}, {"bookmark", vx::Data{1}}}),
         folderTree("file:///x/")},
        {"a folder relative to a base", "documentsDefaultFolder",
         dataOf(Dictionary{{"state", 1},
                           {"directoryURL",
                            Dictionary{{"relative", "My%20Documents/"}, {"base", Dictionary{{"relative", "file:///home/u/"}}}}}}),
         folderTree("file:///home/u/My%20Documents/")},
        {"a base that is no URL", "documentsDefaultFolder",
         dataOf(Dictionary{{"state", 1},
                           {"directoryURL", Dictionary{{"relative", "Documents/"}, {"base", Dictionary{{"relative", "home"}}}}}}),
         askAlways},
        // The autostart mode: its raw value, and nothing else.
        {"2", "autostartMode", Value(2), Value(2)},
        {"1", "autostartMode", Value(1), Value(1)},
        {"0", "autostartMode", Value(0), Value(1)},
        {"3", "autostartMode", Value(3), Value(1)},
        {"a text", "autostartMode", Value("2"), Value(1)},
        {"a flag", "autostartMode", Value(true), Value(1)},
        {"data", "autostartMode", dataOf(Dictionary{{"launchHelper", empty()}}), Value(1)},
    };
    // Each row replaces what the one before stored under its key.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key + ": " + row.what);
        // Sets the raw value directly, so the setting's reader must cope with whatever type lands
        // here.
        store()->set(row.key, row.stored);
        EXPECT_EQ(current(row.key), row.reads);
    }
}

// Checks the error the decoders throw when a case dictionary holds no case key or several. The
// type named is the one whose dictionary broke the rule, and the path leads to it. A lone unknown
// key counts as no case key, as the PDFMechanismSetting row shows.
TEST(StoredSettings, TheOneKeyRuleFailsWithItsOwnError) {
    using vx::plist::CodingKey;
    using vx::plist::DecodingError;
    struct Row {
        std::function<void(const Value&)> decode;
        Value tree;
        std::string type;
        vx::plist::CodingPath path;
    };
    // An empty payload under alwaysUse/_0 is blamed on AppQuitMode at that path, not on the outer
    // setting.
    const std::vector<Row> rows = {
        {[](const Value& v) { vx::plist::decodeValue<AppQuitModeSetting>(v); },
         Dictionary{{"ask", empty()}, {"alwaysUse", Dictionary{{"_0", Dictionary{{"quit", empty()}}}}}}, "AppQuitModeSetting", {}},
        {[](const Value& v) { vx::plist::decodeValue<AppQuitModeSetting>(v); },
         Dictionary{{"alwaysUse", Dictionary{{"_0", empty()}}}}, "AppQuitMode",
         {CodingKey{"alwaysUse", std::nullopt}, CodingKey{"_0", std::nullopt}}},
        {[](const Value& v) { vx::plist::decodeValue<PDFMechanismSetting>(v); }, Dictionary{{"note", 1}}, "PDFMechanismSetting", {}},
        {[](const Value& v) { vx::plist::decodeValue<HelperModeSetting>(v); },
         Dictionary{{"useHelper", empty()}, {"openInApp", empty()}}, "HelperModeSetting", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        try {
            row.decode(row.tree);
            // Only reached when decoding did not throw. Any other exception type escapes and fails
            // the test.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            // Every such failure is a type mismatch with this same message.
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
            EXPECT_EQ(error.type(), row.type);
            EXPECT_EQ(error.codingPath(), row.path);
            EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        }
    }
}

// Sets up a home whose user-dirs file points the documents folder at a name with a space. Then it
// checks that folders round-trip through the store with the same absolute string.
TEST(StoredSettings, FoldersSurviveStoringAndReadingBackByteForByte) {
    vx::test::TemporaryFolder home;
    std::filesystem::create_directories(home / ".config");
    // The $HOME in this line is left for the file manager to expand against the HOME set below.
    vx::test::writeText(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n");
    // Both variables stay set until the end of the test, and they are destroyed before `home`,
    // which was declared first.
    const vx::test::ScopedEnvironment homeVariable("HOME", home.path().string());
    const vx::test::ScopedEnvironment configHome("XDG_CONFIG_HOME", (home / ".config").string());
    const std::vector<URL> documents =
        vx::FileManager::defaultManager()->urls(vx::SearchPathDirectory::documentDirectory, vx::SearchPathDomainMask::userDomainMask);
    ASSERT_EQ(documents.size(), 1u);
    // The space is percent-encoded, and the directory URL ends with a slash.
    EXPECT_EQ(documents[0].absoluteString(), "file://" + home.path().string() + "/My%20Documents/");

    // A documents URL from the file manager, a path with non-ASCII names made with the directory
    // flag, and a string already percent-encoded with unescaped parentheses.
    const std::vector<URL> folders = {
        documents[0],
        URL::fileURLWithPath("/home/u/Übersetzte Dokumente/日本語", true),
        *URL::fromString("file:///home/u/%C3%9Cbersetzt%20(alt)/"),
    };
    for (const URL& folder : folders) {
        SCOPED_TRACE(folder.absoluteString());
        VX::documentsDefaultFolder().setWrappedValue(DocumentsDefaultFolder::directory(folder));
        // The stored relative string is exactly the folder's absolute string.
        EXPECT_EQ(vx::plist::readBinary(*store()->object("documentsDefaultFolder")->ifData()),
                  folderTree(folder.absoluteString()));
        const DocumentsDefaultFolder read = VX::documentsDefaultFolder().wrappedValue();
        EXPECT_EQ(read, DocumentsDefaultFolder::directory(folder));
        ASSERT_TRUE(read.directoryURL().has_value());
        // Equality alone is not enough here: the read URL must also spell the same absolute
        // string.
        EXPECT_EQ(read.directoryURL()->absoluteString(), folder.absoluteString());
    }
    // fileURLWithPath encodes each non-ASCII character as its UTF-8 bytes and, for a directory,
    // adds the trailing slash.
    EXPECT_EQ(folders[1].absoluteString(),
              "file:///home/u/%C3%9Cbersetzte%20Dokumente/%E6%97%A5%E6%9C%AC%E8%AA%9E/");
}

// Runs against a store with nothing written, so each setting's publisher and accessor must give
// its default.
TEST(StoredSettings, WithNothingStoredEachReadsAndPublishesItsDefault) {
    // A subject's value is the first one each new subscriber gets.
    EXPECT_EQ(VX::appQuitMode().projectedValue().value(), AppQuitModeSetting::ask());
    EXPECT_EQ(VX::autostartMode().projectedValue().value(), AutostartMode::launchHelper);
    EXPECT_EQ(VX::documentsDefaultFolder().projectedValue().value(), DocumentsDefaultFolder::askAlways());
    EXPECT_EQ(VX::helperMode().projectedValue().value(), HelperModeSetting::useHelper);
    EXPECT_EQ(VX::pdfMechanism().projectedValue().value(), PDFMechanismSetting::ask());
    // A new subscriber receives the current value at once, so one value is recorded before
    // anything changes.
    vx::test::Recorder<HelperModeSetting> helperMode(VX::helperMode().projectedValue());
    EXPECT_EQ(helperMode.values(), std::vector{HelperModeSetting::useHelper});

    EXPECT_EQ(VX::appQuitMode().wrappedValue(), AppQuitModeSetting::ask());
    EXPECT_EQ(VX::autostartMode().wrappedValue(), AutostartMode::launchHelper);
    EXPECT_EQ(VX::documentsDefaultFolder().wrappedValue(), DocumentsDefaultFolder::askAlways());
    EXPECT_EQ(VX::helperMode().wrappedValue(), HelperModeSetting::useHelper);
    EXPECT_EQ(VX::pdfMechanism().wrappedValue(), PDFMechanismSetting::ask());

    // The defaults are registered, and the persistent domain holds none of the keys.
    for (const std::string& key : settingKeys) {
        // Every setting has a registered default. Coded ones are registered as binary data and
        // decoded here, and the autostart one as its number. Each must match what the setting
        // reads.
        const std::optional<Value> registered = store()->registeredObject(key);
        ASSERT_TRUE(registered.has_value()) << key;
        EXPECT_EQ(registered->ifData() != nullptr ? vx::plist::readBinary(*registered->ifData()) : *registered, current(key))
            << key;
    }
    // Reading and publishing the defaults wrote nothing to the persistent domain.
    EXPECT_EQ(persistentKeys(), std::vector<std::string>{});
}

// Two ways of dropping the stored value: removing the key, and resetting all of the application's
// values. Each row first stores openInApp, so there is something to remove.
TEST(StoredSettings, ARemovedKeyReadsAndPublishesTheDefaultAgain) {
    struct Row {
        const char* what;
        std::function<void()> remove;
    };
    const std::vector<Row> rows = {
        {"the key removed", [] { store()->remove("helperMode"); }},
        {"the application's values reset", [] { VX::reset(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VX::helperMode().setWrappedValue(HelperModeSetting::openInApp);
        // Subscribed inside the loop, so each row records from a fresh start.
        vx::test::Recorder<HelperModeSetting> published(VX::helperMode().projectedValue());
        EXPECT_EQ(published.values(), std::vector{HelperModeSetting::openInApp});
        row.remove();
        // With the key gone, the store's answer is the registered default.
        EXPECT_EQ(store()->object("helperMode"), store()->registeredObject("helperMode"));
        EXPECT_EQ(VX::helperMode().wrappedValue(), HelperModeSetting::useHelper);
        // The removal is also published, right after the value the subscriber started with.
        EXPECT_EQ(published.values(), (std::vector{HelperModeSetting::openInApp, HelperModeSetting::useHelper}));
    }
}

TEST(StoredSettings, AValueChangedInPlaceIsStoredAndPublished) {
    vx::test::Recorder<HelperModeSetting> published(VX::helperMode().projectedValue());
    // The closure gets the current value, here the default, by reference. What it leaves there is
    // stored and published once.
    VX::helperMode().modifyWrappedValue([](HelperModeSetting& setting) {
        EXPECT_EQ(setting, HelperModeSetting::useHelper);
        setting = HelperModeSetting::openInApp;
    });
    // Stored as the openInApp tree.
    EXPECT_EQ(current("helperMode"), Value(Dictionary{{"openInApp", empty()}}));
    EXPECT_EQ(published.values(), (std::vector{HelperModeSetting::useHelper, HelperModeSetting::openInApp}));
}

// The sets collapse equal values, so their sizes count the distinct case and payload pairs: five
// quit modes hold three.
TEST(StoredSettings, ValuesAreEqualAndHashedByCaseAndPayload) {
    const std::unordered_set<AppQuitModeSetting> quitModes = {
        AppQuitModeSetting::ask(), AppQuitModeSetting::ask(), AppQuitModeSetting::alwaysUse(AppQuitMode::quit),
        AppQuitModeSetting::alwaysUse(AppQuitMode::runInBackground), AppQuitModeSetting::alwaysUse(AppQuitMode::quit)};
    EXPECT_EQ(quitModes.size(), 3u);
    const std::unordered_set<PDFMechanismSetting> mechanisms = {
        PDFMechanismSetting::ask(), PDFMechanismSetting::alwaysUse(PDFMechanism::textTranslation),
        PDFMechanismSetting::alwaysUse(PDFMechanism::documentTranslation),
        PDFMechanismSetting::alwaysUse(PDFMechanism::textTranslation)};
    EXPECT_EQ(mechanisms.size(), 3u);
    const std::unordered_set<DocumentsDefaultFolder> folders = {
        DocumentsDefaultFolder::askAlways(), DocumentsDefaultFolder::directory(*URL::fromString("file:///a/")),
        DocumentsDefaultFolder::directory(*URL::fromString("file:///a/")),
        DocumentsDefaultFolder::directory(*URL::fromString("file:///b/")), DocumentsDefaultFolder::askAlways()};
    EXPECT_EQ(folders.size(), 3u);
    // The trailing slash alone makes the URLs, and so the folders, differ.
    EXPECT_NE(DocumentsDefaultFolder::directory(*URL::fromString("file:///a/")),
              DocumentsDefaultFolder::directory(*URL::fromString("file:///a")));
    EXPECT_EQ(DocumentsDefaultFolder::directory(*URL::fromString("file:///a/")).state(), DocumentsDefaultFolder::State::directory);

    // Raw values: only the listed cases.
    EXPECT_EQ(vx::fromRawValue<AutostartMode>(1), AutostartMode::launchHelper);
    EXPECT_EQ(vx::fromRawValue<AutostartMode>(2), AutostartMode::disabled);
    EXPECT_EQ(vx::fromRawValue<AutostartMode>(0), std::nullopt);
    EXPECT_EQ(vx::fromRawValue<DocumentsDefaultFolder::State>(0), DocumentsDefaultFolder::State::askAlways);
    EXPECT_EQ(vx::fromRawValue<DocumentsDefaultFolder::State>(1), DocumentsDefaultFolder::State::directory);
    EXPECT_EQ(vx::fromRawValue<DocumentsDefaultFolder::State>(2), std::nullopt);
    // The silent parameter is the literal command-line flag --silent.
    EXPECT_EQ(vx::AutostartModeParameters::silent, "--silent");
}
