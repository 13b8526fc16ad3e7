// The statics of the user-defaults vocabulary: defaults, stored forms, fallbacks, publishers, first use.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/VXUserDefaultsStatics.hpp"
#include "defaults/MemoryUserDefaults.hpp"
#include "dependencies/WithDependencies.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "support/concurrency/Recorder.hpp"
#include "support/concurrency/RunWithin.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace VX = vx::VXUserDefaults;
using vx::plist::Array;
using vx::plist::Dictionary;
using vx::plist::Value;
using List = std::vector<std::string>;

namespace {

// Every helper and test reads through the current userDefaults dependency at call time, so inside
// a withDependencies override this yields the overriding store, not the default one.
std::shared_ptr<vx::defaults::UserDefaults> store() { return vx::userDefaults(); }

// Collects the keys the store's transaction reports; the first test expects this empty even after
// every static has registered its default, so a registration must never show up among these keys.
std::vector<std::string> persistentKeys() {
    std::vector<std::string> keys;
    store()->transact([&](vx::defaults::Transaction& transaction) { keys = transaction.keys(); });
    return keys;
}

// What a static reads on an empty store, by holder: the three true flags, every other flag false, the lists
// empty, optional values absent, and the blocked applications' one-element list.
const std::set<std::string> trueFlags = {"imagesShowNudge", "shouldRequestScreenRecordingPermission",
                                         "shouldShowFirstLaunchScreen"};
// Reset by the test before the macro run and bumped only by the bool overload; together they check
// that there are twenty flags and exactly three of them are true.
int flagsSeen = 0;
int trueSeen = 0;

// Overload resolution on the holder type picks the check, and this non-template bool overload wins
// over the template for DefaultsValue<bool>: a flag must be true exactly when its name is in
// trueFlags.
void expectDefault(const std::string& name, const vx::DefaultsValue<bool>& flag) {
    ++flagsSeen;
    trueSeen += flag.wrappedValue() ? 1 : 0;
    EXPECT_EQ(flag.wrappedValue(), trueFlags.contains(name)) << name;
}
// Taken for every other non-optional DefaultsValue, such as lists and sets, whose default must be
// empty.
template <class Texts>
void expectDefault(const std::string& name, const vx::DefaultsValue<Texts>& texts) {
    EXPECT_TRUE(texts.wrappedValue().empty()) << name;
}
// Any OptionalDefaultsValue must read as absent on an empty store, whatever its value type.
template <class V>
void expectDefault(const std::string& name, const vx::OptionalDefaultsValue<V>& value) {
    EXPECT_FALSE(value.wrappedValue().has_value()) << name;
}
// The blocked-applications holder is a shared list whose default is its one-element list, not
// empty.
void expectDefault(const std::string& name, const vx::shared_state::Shared<List>& list) {
    EXPECT_EQ(list.wrappedValue(), List{"com.apple.keychainaccess"}) << name;
}
// A date kept in shared state starts absent.
void expectDefault(const std::string& name, const vx::shared_state::Shared<std::optional<VX::Date>>& date) {
    EXPECT_EQ(date.wrappedValue(), std::nullopt) << name;
}

// The object inside stored data, as a property list.
Value opened(const std::string& key) {
    // A missing key or a non-data value records a failure without stopping the test and returns
    // false, so the caller's comparison fails too; otherwise the stored bytes are read as a binary
    // property list.
    const std::optional<Value> stored = store()->object(key);
    if (!stored || stored->ifData() == nullptr) {
        ADD_FAILURE() << key << " does not hold data";
        return Value(false);
    }
    return vx::plist::readBinary(*stored->ifData());
}

// A store that counts the registrations and observations of one key, and otherwise is a memory store.
class CountingStore final : public vx::defaults::UserDefaults {
public:
    // Only the key given here is counted; every read and write goes to the inner memory store.
    explicit CountingStore(std::string key) : key_(std::move(key)) {}

    std::optional<Value> object(std::string_view key) const override { return inner_.object(key); }
    std::optional<Value> registeredObject(std::string_view key) const override { return inner_.registeredObject(key); }
    void set(std::string_view key, std::optional<Value> value) override { inner_.set(key, std::move(value)); }
    bool transact(const std::function<void(vx::defaults::Transaction&)>& body) override { return inner_.transact(body); }
    // Counts each registerDefaults call whose dictionary holds the key, whatever else it holds;
    // calls for other keys leave the count alone.
    void registerDefaults(const Dictionary& defaults) override {
        registrations += defaults.contains(key_) ? 1 : 0;
        inner_.registerDefaults(defaults);
    }
    Dictionary dictionaryRepresentation() const override { return inner_.dictionaryRepresentation(); }
    // Counts only observations of exactly the tracked key before forwarding the observer.
    vx::defaults::Observation observe(std::string key, vx::defaults::KeyObserver observer) override {
        observations += key == key_ ? 1 : 0;
        return inner_.observe(std::move(key), std::move(observer));
    }

    // Atomic because the eight threads of the first-use test can register and observe at the same
    // time.
    std::atomic<int> registrations{0};
    std::atomic<int> observations{0};

private:
    const std::string key_;
    vx::defaults::MemoryUserDefaults inner_;
};

}  // namespace

TEST(VXUserDefaultsStatics, EveryStaticReadsItsDefaultOnAnEmptyStore) {
    flagsSeen = 0;
    trueSeen = 0;
// The statics list expands this once per static with its name, keys, value type, holder and
// default; only the name is used, and VX::name() returns the holder that selects the expectDefault
// overload.
#define VX_EXPECT_DEFAULT(name, keys, V, holder, defaultValue) expectDefault(#name, VX::name());
    VX_USER_DEFAULTS_STATICS(VX_EXPECT_DEFAULT)
#undef VX_EXPECT_DEFAULT
    EXPECT_EQ(flagsSeen, 20);  // 16 of the application, 4 debug
    EXPECT_EQ(trueSeen, 3);
    // Reading every default must not write anything to the store.
    EXPECT_TRUE(persistentKeys().empty());
    // The default is visible as a registered object even though no key is persisted.
    EXPECT_EQ(store()->registeredObject("remoteLogViewerEnabled"), Value(false));
    EXPECT_EQ(VX::zeroUUID().uuidString(), "00000000-0000-0000-0000-000000000000");
    // The zero generator's result must equal a default-constructed UUID, the same all-zero value
    // formatted above.
    EXPECT_EQ(VX::zeroUUIDGenerator()(), vx::UUID());
}

TEST(VXUserDefaultsStatics, TheDefaultIsRegisteredOnFirstUseWithAStore) {
    // The key has no value before the static is read here; after the read, object returns the true
    // default, showing that the first read registered it with this store.
    EXPECT_EQ(store()->object("shouldShowFirstLaunchScreen"), std::nullopt);
    EXPECT_TRUE(VX::shouldShowFirstLaunchScreen().wrappedValue());
    EXPECT_EQ(store()->object("shouldShowFirstLaunchScreen"), Value(true));
    EXPECT_EQ(store()->object("keyboardShortcut"), std::nullopt);
    // The optional keyboard shortcut is read only for its side effect, which must register
    // nothing.
    VX::keyboardShortcut().wrappedValue();
    EXPECT_EQ(store()->registeredObject("keyboardShortcut"), std::nullopt) << "an optional value registers nothing";
}

TEST(VXUserDefaultsStatics, EachKindOfValueRoundTripsInItsStoredForm) {
    struct Row {
        const char* what;
        std::function<void()> check;
    };
    // Each row runs in order against the same store; SCOPED_TRACE names the row in any failure.
    const std::vector<Row> rows = {
        {"a flag",
         [] {
             // A flag is stored as a plain boolean, not as data.
             VX::snapshotShortcut().setWrappedValue(true);
             EXPECT_EQ(store()->object("snapshotShortcut"), Value(true));
             EXPECT_TRUE(VX::snapshotShortcut().wrappedValue());
         }},
        {"an optional text, absent removes",
         [] {
             VX::documentsTargetLanguage().setWrappedValue("de");
             EXPECT_EQ(store()->object("documentsTargetLanguage"), Value("de"));
             EXPECT_EQ(VX::documentsTargetLanguage().wrappedValue(), "de");
             // Setting an optional to absent removes the key rather than storing a null.
             VX::documentsTargetLanguage().setWrappedValue(std::nullopt);
             EXPECT_EQ(store()->object("documentsTargetLanguage"), std::nullopt);
             EXPECT_EQ(VX::documentsTargetLanguage().wrappedValue(), std::nullopt);
         }},
        {"a list keeps its order",
         [] {
             VX::recentlyUsedQuickTranslateLanguages().setWrappedValue({"fr", "de", "en"});
             EXPECT_EQ(store()->object("recentlyUsedQuickTranslateLanguages"), Value(Array{"fr", "de", "en"}));
             EXPECT_EQ(VX::recentlyUsedQuickTranslateLanguages().wrappedValue(), (List{"fr", "de", "en"}));
         }},
        {"a set is an array of its members; a duplicate reads once",
         [] {
             // The set {"b", "a"} is stored as a two-member array; std::find is used because
             // member order is not part of the stored form.
             VX::seenFeaturesModalFeatures().setWrappedValue({"b", "a"});
             const Value stored = *store()->object("seenFeaturesModalFeatures");
             ASSERT_NE(stored.ifArray(), nullptr);
             const Array& members = *stored.ifArray();
             EXPECT_EQ(members.size(), 2u);
             EXPECT_NE(std::find(members.begin(), members.end(), Value("a")), members.end());
             EXPECT_NE(std::find(members.begin(), members.end(), Value("b")), members.end());
             EXPECT_EQ(VX::seenFeaturesModalFeatures().wrappedValue(), (std::set<std::string>{"a", "b"}));
             // An array written directly with "a" twice still reads as the two-member set.
             store()->set("seenFeaturesModalFeatures", Value(Array{"a", "b", "a"}));
             EXPECT_EQ(VX::seenFeaturesModalFeatures().wrappedValue(), (std::set<std::string>{"a", "b"}));
         }},
        {"an optional date is the data of {\"date\": ...}",
         [] {
             // The stored value is data whose property list is a one-entry dictionary with the
             // date under "date", compared through plist::Date so the time point must survive the
             // round trip.
             const VX::Date date{std::chrono::seconds(1'700'000'000)};
             VX::uninstallDate().setWrappedValue(date);
             EXPECT_EQ(opened("uninstallDate"), Value(Dictionary{{"date", vx::plist::Date::fromTimePoint(date)}}));
             EXPECT_EQ(VX::uninstallDate().wrappedValue(), date);
         }},
        {"the keyboard shortcut is its coded data",
         [] {
             // Key code 3 with a flags bit set; the stored data opens to a dictionary that must
             // hold a keyCode entry, and the value must read back equal.
             VX::keyboardShortcut().setWrappedValue(vx::VXKeyboardShortcut(3, vx::CGEventFlags{1u << 20}));
             EXPECT_EQ(opened("keyboardShortcut").ifDictionary()->find("keyCode") != nullptr, true);
             EXPECT_EQ(VX::keyboardShortcut().wrappedValue(), vx::VXKeyboardShortcut(3, vx::CGEventFlags{1u << 20}));
         }},
        {"an interval is a double",
         [] {
             // An interval is stored as the same double, so 90.5 compares exactly.
             VX::sessionRenewInterval().setWrappedValue(90.5);
             EXPECT_EQ(store()->object("sessionRenewInterval"), Value(90.5));
             EXPECT_EQ(VX::sessionRenewInterval().wrappedValue(), 90.5);
         }},
        {"the empty blocked list stays empty, not the default",
         [] {
             // An empty list is stored as data of an empty array and reads back empty; it must not
             // fall back to the one-element default.
             VX::blacklistItems().setWrappedValue({});
             EXPECT_EQ(opened("blacklistItems"), Value(Array{}));
             EXPECT_EQ(VX::blacklistItems().wrappedValue(), List{});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.check();
    }
}

TEST(VXUserDefaultsStatics, WrongTypesReadThroughTheFallback) {
    // Each key gets a value of the wrong kind: text for a flag, a number for optional text, a list
    // holding a number, and bytes that are not a property list for a date.
    store()->set("imagesShowNudge", Value("yes"));
    store()->set("imagesSourceLanguage", Value(5));
    store()->set("recentlyUsedTranslateInPlaceLanguages", Value(Array{"de", 3}));
    store()->set("hasClosedImagesUpsellBannerDate", Value(vx::Data{1, 2, 3}));
    // Each then reads its fallback: the flag's true default, absent text, an empty list (the whole
    // list is rejected, not just the number), and an absent date.
    EXPECT_TRUE(VX::imagesShowNudge().wrappedValue()) << "the default";
    EXPECT_EQ(VX::imagesSourceLanguage().wrappedValue(), std::nullopt);
    EXPECT_EQ(VX::recentlyUsedTranslateInPlaceLanguages().wrappedValue(), List{});
    EXPECT_EQ(VX::hasClosedImagesUpsellBannerDate().wrappedValue(), std::nullopt);
}

TEST(VXUserDefaultsStatics, PublishersStartAtTheValueAndSendEachChangeOnce) {
    // Each recorder first gets the current value, then one value per change, whether the change
    // comes through the holder or straight from the store.
    vx::test::Recorder<bool> flag(VX::shortcutDisabled().projectedValue());
    vx::test::Recorder<std::optional<std::string>> host(VX::proxymanHostName().projectedValue());
    VX::shortcutDisabled().setWrappedValue(true);
    store()->set("shortcutDisabled", Value(false));
    store()->set("shortcutDisabled", Value(true));
    store()->remove("shortcutDisabled");
    VX::proxymanHostName().setWrappedValue("proxy.local");
    store()->remove("proxymanHostName");
    // Traced: the initial false, true from the holder, false and true from direct sets, then false
    // when the removal brings back the default, so five values with no duplicate.
    EXPECT_EQ(flag.values(), (std::vector<bool>{false, true, false, true, false}));
    // The host goes absent, set, then absent again after the direct removal.
    EXPECT_EQ(host.values(), (std::vector<std::optional<std::string>>{std::nullopt, "proxy.local", std::nullopt}));
}

TEST(VXUserDefaultsStatics, FirstUseFromEightThreadsMakesOneStatic) {
    // Counts registrations and observations of pasteSource only.
    const auto counting = std::make_shared<CountingStore>("pasteSource");
    std::atomic<int> ready{0};
    // All eight bodies install the same counting store, then spin until every one is ready so
    // their first reads of pasteSource race; the spin needs all eight running at once.
    std::vector<std::function<void()>> work(8, [&] {
        vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, counting); },
                                   [&] {
                                       ++ready;
                                       while (ready < 8) {
                                       }
                                       EXPECT_FALSE(VX::pasteSource().wrappedValue());
                                   });
    });
    // Fails instead of hanging if the eight bodies do not finish within sixty seconds.
    vx::test::runWithin(std::chrono::seconds(60), work);
    // One registration and one observation prove that racing first uses created the static only
    // once.
    EXPECT_EQ(counting->registrations.load(), 1);
    EXPECT_EQ(counting->observations.load(), 1);
}

namespace {

// The live suite in a private XDG_CONFIG_HOME, with the probe as the other process.
class LiveStatics : public ::testing::Test {
protected:
    // The suite's property-list file inside the private config folder, named after the app group
    // suite.
    std::filesystem::path suiteFile() const {
        return folder_.path() / "preferences" / (std::string(vx::appGroupSuiteName) + ".plist");
    }
    // Runs the settings tool with these arguments; the tests expect a failing exit to show up in
    // the lines as "<status N>".
    static std::vector<std::string> probe(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), VX_SETTINGS_TOOL);
        return toolrun::linesOf(std::move(arguments));
    }

    vx::test::TemporaryFolder folder_;
    // Declared after folder_, so the folder exists before XDG_CONFIG_HOME points at it and, with
    // members destroyed in reverse, the variable is restored before the folder goes away.
    vx::test::ScopedEnvironment configHome_{"XDG_CONFIG_HOME", folder_.path().string()};
};

}  // namespace

TEST_F(LiveStatics, AFreshProbeReadsTheDefaultsAndWritesNothing) {
    struct Case {
        const char* name;
        const char* json;
    };
    // The JSON the probe prints for each key on a fresh config folder: flags as booleans, lists as
    // arrays, absent optionals as null.
    const std::vector<Case> cases = {
        {"shouldShowFirstLaunchScreen", "true"}, {"shortcutDisabled", "false"}, {"blacklistItems", R"(["com.apple.keychainaccess"])"},
        {"installDate", "null"},          {"keyboardShortcut", "null"}, {"seenFeaturesModalFeatures", "[]"},
        {"remoteViewerEnabled", "false"}, {"webViewReloadInterval", "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(probe({"get", c.name}), std::vector<std::string>{c.json}) << c.name;
    }
    // Reading defaults must not create the suite file.
    EXPECT_FALSE(std::filesystem::exists(suiteFile()));
    // An unknown key, a text value for a flag and a null for a flag are all refused with exit
    // status 2.
    EXPECT_EQ(probe({"get", "testKey"}), std::vector<std::string>{"<status 2>"});
    EXPECT_EQ(probe({"set", "shortcutDisabled", "\"yes\""}), std::vector<std::string>{"<status 2>"});
    EXPECT_EQ(probe({"set", "shortcutDisabled", "null"}), std::vector<std::string>{"<status 2>"});
    EXPECT_FALSE(std::filesystem::exists(suiteFile())) << "a refused value writes nothing";
}

TEST_F(LiveStatics, TheSecretIsShownOnlyAsItsDescription) {
    // Setting prints nothing; reading back shows only a redacted description giving the stored
    // text's length of twelve characters, while the defaults tool reads the exact value from the
    // file.
    EXPECT_TRUE(probe({"set", "updatesToken", "\"s3cr3t-token\""}).empty());
    EXPECT_EQ(probe({"get", "updatesToken"}), std::vector<std::string>{"\"[REDACTED]: String of length 12\""});
    EXPECT_EQ(toolrun::linesOf({VX_DEFAULTS_TOOL, std::string(vx::appGroupSuiteName), "read", "updatesToken"}),
              std::vector<std::string>{"\"s3cr3t-token\""})
        << "stored as given, in the suite's private file";
}

TEST_F(LiveStatics, AWatchingProbeSeesAnotherProcessWrites) {
    // A separate process watching shortcutDisabled: it prints the current value first, then one
    // line per change.
    vx::test::ChildProcess watcher({VX_SETTINGS_TOOL, "watch", "shortcutDisabled", "5"});
    EXPECT_EQ(watcher.readLine(), "false");
    for (const char* value : {"true", "false", "true"}) {
        // Each write comes from another probe process, and the watcher must print that value next.
        EXPECT_TRUE(probe({"set", "shortcutDisabled", value}).empty());
        EXPECT_EQ(watcher.readLine(), value);
    }
    EXPECT_TRUE(toolrun::linesOf({VX_DEFAULTS_TOOL, std::string(vx::appGroupSuiteName), "delete", "shortcutDisabled"}).empty());
    // A deletion through the defaults tool makes the watcher print the default.
    EXPECT_EQ(watcher.readLine(), "false") << "a removal sends the default";
    // The watcher must then exit by itself with status 0.
    const std::optional<int> status = watcher.wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(LiveStatics, TheBlockedListTakesWhatAnotherProcessWrote) {
    // The test process reads the live suite itself, so a write from the probe process reaches it
    // only through the file.
    const auto live = vx::openSuiteOrStop(vx::appGroupSuiteName);
    vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, live); }, [&] {
        EXPECT_EQ(VX::blacklistItems().wrappedValue(), List{"com.apple.keychainaccess"});
        EXPECT_TRUE(probe({"set", "blacklistItems", R"(["org.example.vault"])"}).empty());
        // The change from another process arrives asynchronously, so the value is polled every two
        // milliseconds for up to one second before the final check.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (VX::blacklistItems().wrappedValue() != List{"org.example.vault"} &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(VX::blacklistItems().wrappedValue(), List{"org.example.vault"});
    });
}

// Two suite files that another program wrote; the probe resets and migrates them.
TEST_F(LiveStatics, TheProbeMigratesAndResetsRealFiles) {
    // The inline script writes two binary property lists: one with a prefixed shortcutDisabled and
    // an unrelated "keep" key, and one whose seenFeaturesModalFeatures is nested plist data with a
    // duplicate, next to a GUID.
    const std::string preferences = (folder_.path() / "preferences").string();
    EXPECT_EQ(toolrun::linesOf({VX_PYTHON, "-c",
                                "import os, plistlib, sys\n"
                                "d = sys.argv[1]\n"
                                "os.makedirs(d, exist_ok=True)\n"
                                "w = lambda name, value: open(os.path.join(d, name), 'wb').write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))\n"
                                "w('com.morvane.VortaCopyTranslator.plist', {'VortaShared.shortcutDisabled': True, 'keep': 1})\n"
                                "w('group.com.morvane.Vorta.plist', {'seenFeaturesModalFeatures': plistlib.dumps(['a', 'b', 'a'], fmt=plistlib.FMT_BINARY), 'GUID': 'g'})\n",
                                preferences}),
              std::vector<std::string>{});
    // Migration prints null, and afterwards the prefixed flag reads as true and the nested list
    // reads deduplicated.
    EXPECT_EQ(probe({"migrate"}), std::vector<std::string>{"null"});
    EXPECT_EQ(probe({"get", "shortcutDisabled"}), std::vector<std::string>{"true"});
    EXPECT_EQ(probe({"get", "seenFeaturesModalFeatures"}), std::vector<std::string>{"[\"a\",\"b\"]"});
    // The unrelated key stays in the first file, while the prefixed key is gone from it, so the
    // defaults tool exits with status 1.
    EXPECT_EQ(toolrun::linesOf({VX_DEFAULTS_TOOL, "com.morvane.VortaCopyTranslator", "read", "keep"}),
              std::vector<std::string>{"1"});
    EXPECT_EQ(toolrun::linesOf({VX_DEFAULTS_TOOL, "com.morvane.VortaCopyTranslator", "read", "VortaShared.shortcutDisabled"}),
              std::vector<std::string>{"<status 1>"});
    // After both resets, the suite file's only remaining key is GUID.
    EXPECT_EQ(probe({"reset"}), std::vector<std::string>{"null"});
    EXPECT_EQ(probe({"reset-debug"}), std::vector<std::string>{"null"});
    EXPECT_EQ(toolrun::linesOf({VX_PYTHON, "-c",
                                "import plistlib, sys; print(sorted(plistlib.load(open(sys.argv[1], 'rb'))))",
                                suiteFile().string()}),
              std::vector<std::string>{"['GUID']"});
}
