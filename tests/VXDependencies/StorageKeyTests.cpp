#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "StoredTypes.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/MockUserDefaults.hpp"
#include "VXDependencies/UserDefaultsStorageKey.hpp"
#include "combine/Sink.hpp"
#include "dependencies/WithDependencies.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "shared_state/Shared.hpp"
#include "support/concurrency/Recorder.hpp"
#include "support/concurrency/RunWithin.hpp"

using vx::CastableLookup;
using vx::CodableLookup;
using vx::DateLookup;
using vx::LookupFor;
using vx::OptionalLookup;
using vx::RawRepresentableLookup;
using vx::URL;
using vx::UserDefaultsStorageKey;
using vx::plist::Array;
using vx::plist::Dictionary;
using vx::plist::Value;
using vx::shared_state::Shared;
using Date = std::chrono::system_clock::time_point;
using Key = vx::VXUserDefaults::Key;
using DebugKey = vx::VXUserDefaults::DebugKey;
using OutsideKey = vx::VXUserDefaults::OutsideKey;

namespace {

using storedtypes::Level;
using storedtypes::Mode;
using storedtypes::Place;

// ---- The factory table, checked by the compiler ----

template <class V, class K>
concept HasFactory = requires(K key) {
    { UserDefaultsStorageKey<V>::userDefaults(key) } -> std::same_as<UserDefaultsStorageKey<V>>;
};
template <class V>
concept HasRawStringFactory = requires(std::string key) {
    { UserDefaultsStorageKey<V>::userDefaultsKey(key) } -> std::same_as<UserDefaultsStorageKey<V>>;
};

// Which forms exist: a Key case, a DebugKey case, an OutsideKey case, a key string, userDefaultsKey.
template <class V>
constexpr std::array<bool, 5> forms() {
    return {HasFactory<V, Key>, HasFactory<V, DebugKey>, HasFactory<V, OutsideKey>, HasFactory<V, std::string>,
            HasRawStringFactory<V>};
}

constexpr std::array<bool, 5> cases{true, true, true, false, false};
constexpr std::array<bool, 5> keyOnly{true, false, false, false, false};
constexpr std::array<bool, 5> casesAndString{true, true, true, true, false};
constexpr std::array<bool, 5> casesAndRawKey{true, true, true, false, true};
constexpr std::array<bool, 5> nothing{false, false, false, false, false};

struct Unstorable {};

static_assert(forms<bool>() == cases);
static_assert(forms<std::int64_t>() == cases);
static_assert(forms<double>() == cases);
static_assert(forms<std::string>() == cases);
static_assert(forms<URL>() == cases);
static_assert(forms<vx::Data>() == cases);
static_assert(forms<Date>() == keyOnly);
static_assert(forms<Place>() == casesAndString);
static_assert(forms<std::vector<std::string>>() == casesAndString);
static_assert(forms<std::optional<Place>>() == casesAndString);
static_assert(forms<Mode>() == casesAndString);
static_assert(forms<Level>() == casesAndRawKey);
static_assert(forms<std::optional<bool>>() == cases);
static_assert(forms<std::optional<std::int64_t>>() == cases);
static_assert(forms<std::optional<double>>() == cases);
static_assert(forms<std::optional<std::string>>() == cases);
static_assert(forms<std::optional<URL>>() == cases);
static_assert(forms<std::optional<vx::Data>>() == cases);
static_assert(forms<std::optional<Date>>() == keyOnly);
static_assert(forms<std::optional<Mode>>() == casesAndString);
static_assert(forms<std::optional<Level>>() == casesAndString);
static_assert(forms<Unstorable>() == nothing);

// Named rows win over the generic ones.
static_assert(std::is_same_v<LookupFor<std::vector<std::string>>,
                             CodableLookup<std::vector<std::string>, CastableLookup<vx::Data>>>);
static_assert(std::is_same_v<LookupFor<std::optional<std::string>>, OptionalLookup<CastableLookup<std::string>>>);
static_assert(std::is_same_v<LookupFor<std::optional<Date>>, OptionalLookup<DateLookup<CastableLookup<vx::Data>>>>);
static_assert(std::is_same_v<LookupFor<Date>, DateLookup<CastableLookup<vx::Data>>>);
static_assert(std::is_same_v<LookupFor<Level>, RawRepresentableLookup<Level, CastableLookup<std::string>>>);
static_assert(std::is_same_v<LookupFor<std::optional<Mode>>,
                             OptionalLookup<RawRepresentableLookup<Mode, CastableLookup<std::int64_t>>>>);
static_assert(std::is_same_v<LookupFor<std::optional<Place>>,
                             CodableLookup<std::optional<Place>, CastableLookup<vx::Data>>>);

// ---- Helpers ----

std::shared_ptr<vx::defaults::UserDefaults> store() { return vx::userDefaults(); }

using vx::test::Recorder;

template <class V>
std::optional<V> present(V value) {
    return std::optional<V>(std::in_place, std::move(value));
}

const URL docs = *URL::fromString("file:///srv/d/");
const URL pics = *URL::fromString("file:///srv/p/");
const Date then = Date(std::chrono::seconds(1'000'000'000));
const Date now = Date(std::chrono::seconds(1'700'000'000));
const Dictionary picsTree{{"name", "pics"}, {"directoryURL", Dictionary{{"relative", "file:///srv/p/"}}}};
const vx::Data garbage{1, 2, 3};

// One row of the lookup table: a value type with a value unlike its initial one, how that value sits in the
// store, objects that give no value, and what the key loads in each case.
template <class V>
struct Row {
    using Value = V;
    V initial;
    V other;
    vx::plist::Value storedOther;  // for data forms, the property list inside the data
    bool inData;
    vx::plist::Value wrongTyped;
    std::optional<vx::plist::Value> undecodable;  // of the stored type, yet no value
    std::optional<V> loadsEmpty;
    std::optional<V> loadsWrongTyped;
    std::optional<V> loadsUndecodable;

    vx::plist::Value storedObject() const {
        return inData ? vx::plist::Value(vx::plist::writeBinary(storedOther)) : storedOther;
    }
};

struct BoolRow {
    static Row<bool> row() { return {true, false, false, false, "true", Value(1), true, true, true}; }
};
struct IntRow {
    static Row<std::int64_t> row() { return {1, 42, 42, false, "42", Value(0.5), 1, 1, 1}; }
};
struct DoubleRow {
    static Row<double> row() { return {0.5, 2.25, 2.25, false, "2.25", Value(true), 0.5, 0.5, 0.5}; }
};
struct StringRow {
    static Row<std::string> row() {
        return {"initial", "other", "other", false, Value(5), std::nullopt, "initial", "initial", "initial"};
    }
};
struct URLRow {
    static Row<URL> row() {
        const URL initial = *URL::fromString("https://example.org/a");
        return {initial, pics, "file:///srv/p/", false, Value(5), Value("relative/path"), initial, initial, initial};
    }
};
struct DataRow {
    static Row<vx::Data> row() {
        return {vx::Data{1}, vx::Data{2, 3}, vx::Data{2, 3}, false, "23", std::nullopt, vx::Data{1}, vx::Data{1},
                vx::Data{1}};
    }
};
struct DateRow {
    static Row<Date> row() {
        return {then, now, Dictionary{{"date", vx::plist::Date::fromTimePoint(now)}}, true, "2023", Value(garbage),
                then, then, std::nullopt};
    }
};
struct CodableRow {
    static Row<Place> row() {
        const Place initial{"docs", docs};
        return {initial, Place{"pics", pics}, picsTree, true, "pics", Value(garbage), initial, initial, std::nullopt};
    }
};
struct OptionalCodableRow {
    static Row<std::optional<Place>> row() {
        return {std::nullopt, Place{"pics", pics}, picsTree,    true,        "pics",
                Value(garbage), std::nullopt,      std::nullopt, std::nullopt};
    }
};
struct RawIntRow {
    static Row<Mode> row() { return {Mode::off, Mode::on, 1, false, "on", Value(7), Mode::off, Mode::off, Mode::off}; }
};
struct RawStringRow {
    static Row<Level> row() {
        return {Level::debug, Level::warning, "warning", false, Value(5), Value("loud"), Level::debug, Level::debug,
                Level::debug};
    }
};
struct OptionalStringRow {
    static Row<std::optional<std::string>> row() {
        const auto none = present(std::optional<std::string>());
        return {std::nullopt, "id", "id", false, Value(5), std::nullopt, none, none, none};
    }
};
struct OptionalDateRow {
    static Row<std::optional<Date>> row() {
        const auto none = present(std::optional<Date>());
        return {std::nullopt, now,  Dictionary{{"date", vx::plist::Date::fromTimePoint(now)}}, true, "x", Value(garbage),
                none,         none, none};
    }
};
struct OptionalRawIntRow {
    static Row<std::optional<Mode>> row() {
        const auto none = present(std::optional<Mode>());
        return {std::nullopt, Mode::on, 1, false, "on", Value(7), none, none, none};
    }
};
struct OptionalRawStringRow {
    static Row<std::optional<Level>> row() {
        const auto none = present(std::optional<Level>());
        return {std::nullopt, Level::info, "info", false, Value(5), Value("loud"), none, none, none};
    }
};

template <class RowType>
class StorageKeyRow : public ::testing::Test {
protected:
    using V = typename decltype(RowType::row())::Value;

    // A case of the key enumeration every row has, on the test's store.
    static UserDefaultsStorageKey<V> key() { return UserDefaultsStorageKey<V>::userDefaults(Key::privacySaveTexts); }
    static constexpr const char* name = "privacySaveTexts";

    // What a shared value holds when the key loads `loaded`.
    static V held(const Row<V>& row, const std::optional<V>& loaded) { return loaded ? *loaded : row.initial; }

    // The stored object, with data forms opened.
    static std::optional<vx::plist::Value> opened(const Row<V>& row) {
        std::optional<vx::plist::Value> object = store()->object(name);
        if (object && row.inData && object->ifData() != nullptr) {
            return vx::plist::readBinary(*object->ifData());
        }
        return object;
    }
};

using Rows = ::testing::Types<BoolRow, IntRow, DoubleRow, StringRow, URLRow, DataRow, DateRow, CodableRow,
                              OptionalCodableRow, RawIntRow, RawStringRow, OptionalStringRow, OptionalDateRow,
                              OptionalRawIntRow, OptionalRawStringRow>;

class RowNames {
public:
    template <class T>
    static std::string GetName(int index) {
        static const char* const names[] = {"Bool",        "Int",          "Double",         "String",
                                            "URL",         "Data",         "Date",           "Codable",
                                            "OptionalCodable", "RawInt",   "RawString",      "OptionalString",
                                            "OptionalDate",    "OptionalRawInt", "OptionalRawString"};
        return names[index];
    }
};

}  // namespace

TYPED_TEST_SUITE(StorageKeyRow, Rows, RowNames);

TYPED_TEST(StorageKeyRow, LoadsTheStoredValueOrWhatItsLookupFallsBackTo) {
    const auto row = TypeParam::row();
    const auto key = this->key();
    using V = typename TestFixture::V;

    EXPECT_EQ(key.load(row.initial), row.loadsEmpty) << "nothing stored";
    // A present default is registered, in its stored form; an absent one registers nothing.
    EXPECT_EQ(store()->registeredObject(this->name).has_value(), !vx::detail::isOptional<V>);

    struct Case {
        const char* what;
        std::optional<vx::plist::Value> object;
        std::optional<V> expected;
    };
    const std::vector<Case> cases = {
        {"a good value", row.storedObject(), present(row.other)},
        {"a wrong-typed value", row.wrongTyped, row.loadsWrongTyped},
        {"an undecodable value", row.undecodable, row.loadsUndecodable},
    };
    for (const Case& c : cases) {
        if (!c.object) {
            continue;  // the row's stored type takes every object of that type
        }
        SCOPED_TRACE(c.what);
        store()->set(this->name, *c.object);
        EXPECT_EQ(key.load(row.initial), c.expected);
        // A shared value made now holds the same, or its initial value when nothing loads.
        const Shared<V> shared(row.initial, this->key());
        EXPECT_EQ(shared.wrappedValue(), this->held(row, c.expected));
    }
}

TYPED_TEST(StorageKeyRow, SavesTheStoredFormAndAnAbsentOptionalRemovesTheKey) {
    const auto row = TypeParam::row();
    const auto key = this->key();
    key.save(row.other);
    EXPECT_EQ(this->opened(row), row.storedOther);
    EXPECT_EQ(key.load(row.initial), present(row.other));
    if constexpr (vx::detail::isOptional<typename TestFixture::V>) {
        key.save(std::nullopt);
        EXPECT_EQ(store()->object(this->name), std::nullopt);
    }
}

TYPED_TEST(StorageKeyRow, ReportsEveryChangeButItsOwnSaves) {
    const auto row = TypeParam::row();
    using V = typename TestFixture::V;
    const auto key = this->key();
    std::vector<std::optional<V>> told;
    const auto subscription = key.subscribe(row.initial, [&](std::optional<V> value) { told.push_back(value); });

    key.save(row.other);
    EXPECT_TRUE(told.empty()) << "no echo of the key's own save";
    // Another key of the same kind saving on this thread is an echo too.
    UserDefaultsStorageKey<V>::userDefaults(Key::privacySaveTexts).save(row.initial);
    EXPECT_TRUE(told.empty());

    store()->set(this->name, row.storedObject());
    store()->remove(this->name);
    store()->set(this->name, row.wrongTyped);
    const std::vector<std::optional<V>> expected = {row.other, this->held(row, row.loadsEmpty),
                                                    this->held(row, row.loadsWrongTyped)};
    EXPECT_EQ(told, expected);

    subscription.cancel();
    store()->set(this->name, row.storedObject());
    EXPECT_EQ(told.size(), expected.size()) << "nothing after the subscription ends";
}

TYPED_TEST(StorageKeyRow, ASharedValueTakesOverWritesThroughTheStoreAndSavesItsOwn) {
    const auto row = TypeParam::row();
    using V = typename TestFixture::V;
    const Shared<V> shared(row.initial, this->key());
    Recorder<V> recorder(shared.publisher());

    store()->set(this->name, row.storedObject());
    EXPECT_EQ(shared.wrappedValue(), row.other);
    store()->remove(this->name);
    EXPECT_EQ(shared.wrappedValue(), row.initial);
    shared.setWrappedValue(row.other);
    EXPECT_EQ(this->opened(row), row.storedOther);
    // One publication per change: the save is not echoed back.
    EXPECT_EQ(recorder.values(), (std::vector<V>{row.initial, row.other, row.initial, row.other}));
}

TEST(UserDefaultsStorageKey, KeysAreEqualByKeyStringAndStoreWhateverTheirLookups) {
    using Guid = std::optional<std::string>;
    const auto mine = store();
    const auto other = std::make_shared<vx::MockUserDefaults>();
    const auto viaCase = UserDefaultsStorageKey<Guid>::userDefaults(OutsideKey::deviceIDMemory);
    struct Case {
        const char* what;
        UserDefaultsStorageKey<Guid> key;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"the same case", UserDefaultsStorageKey<Guid>::userDefaults(OutsideKey::deviceIDMemory), true},
        {"its string, another lookup",
         UserDefaultsStorageKey<Guid>(std::make_shared<const CodableLookup<Guid, CastableLookup<vx::Data>>>(), "GUID",
                                      mine),
         true},
        {"another string", UserDefaultsStorageKey<Guid>(std::make_shared<const LookupFor<Guid>>(), "guid", mine), false},
        {"another store", UserDefaultsStorageKey<Guid>(std::make_shared<const LookupFor<Guid>>(), "GUID", other), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.key == viaCase, c.equal);
        if (c.equal) {
            EXPECT_EQ(std::hash<UserDefaultsStorageKey<Guid>>{}(c.key), std::hash<UserDefaultsStorageKey<Guid>>{}(viaCase));
        }
    }
    EXPECT_EQ(viaCase.key(), "GUID");
    EXPECT_EQ(viaCase.store(), mine);
    EXPECT_EQ(UserDefaultsStorageKey<bool>::userDefaults(DebugKey::remoteViewerEnabled).key(), "remoteLogViewerEnabled");
}

TEST(UserDefaultsStorageKey, EqualKeysShareOneSharedValueAndEachStoreHasItsOwn) {
    const Shared<std::int64_t> a(1, UserDefaultsStorageKey<std::int64_t>::userDefaults(Key::privacySaveTexts));
    const Shared<std::int64_t> b(2, UserDefaultsStorageKey<std::int64_t>::userDefaults(Key::privacySaveTexts));
    a.setWrappedValue(5);
    EXPECT_EQ(b.wrappedValue(), 5);
    const auto elsewhere = std::make_shared<vx::MockUserDefaults>();
    vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, elsewhere); },
                               [&] {
                                   const Shared<std::int64_t> c(
                                       3, UserDefaultsStorageKey<std::int64_t>::userDefaults(Key::privacySaveTexts));
                                   EXPECT_EQ(c.wrappedValue(), 3);
                                   c.setWrappedValue(4);
                               });
    EXPECT_EQ(a.wrappedValue(), 5);
    EXPECT_EQ(elsewhere->object("privacySaveTexts"), Value(4));
    EXPECT_EQ(store()->object("privacySaveTexts"), Value(5));
}

// A list like the blocked applications: a write made elsewhere is the list written, not the initial one, and
// a later save keeps it.
TEST(UserDefaultsStorageKey, ACodedListWrittenElsewhereReachesTheSharedValueAndLaterSavesKeepIt) {
    using List = std::vector<std::string>;
    const List initial{"com.apple.keychainaccess"};
    const Shared<List> blocked(initial, UserDefaultsStorageKey<List>::userDefaults(Key::blacklistItems));
    EXPECT_EQ(blocked.wrappedValue(), initial);

    const List theirs{"org.example.vault", "org.example.notes"};
    store()->set("blacklistItems", Value(vx::plist::writeBinary(Array{"org.example.vault", "org.example.notes"})));
    EXPECT_EQ(blocked.wrappedValue(), theirs);

    blocked.withLock([](List& list) { list.push_back("org.example.mail"); });
    const Value stored = *store()->object("blacklistItems");
    ASSERT_NE(stored.ifData(), nullptr);
    EXPECT_EQ(vx::plist::readBinary(*stored.ifData()),
              Value(Array{"org.example.vault", "org.example.notes", "org.example.mail"}));

    // The empty list is a list like any other, not the default.
    blocked.setWrappedValue({});
    store()->set("blacklistItems", *store()->object("blacklistItems"));
    EXPECT_EQ(blocked.wrappedValue(), List{});
}

TEST(UserDefaultsStorageKey, WithLockFromEightThreadsCountsEveryIncrementInTheStore) {
    const Shared<std::int64_t> counter(0, UserDefaultsStorageKey<std::int64_t>::userDefaults(Key::didShowSurveyBubble3));
    std::vector<std::function<void()>> work(8, [&] {
        for (int i = 0; i < 1000; ++i) {
            counter.withLock([](std::int64_t& value) { ++value; });
        }
    });
    // A writer of another key of the store meanwhile, whose notifications reach nobody here.
    work.emplace_back([] {
        for (int i = 0; i < 1000; ++i) {
            store()->set("other", Value(i));
        }
    });
    vx::test::runWithin(std::chrono::seconds(60), work);
    EXPECT_EQ(counter.wrappedValue(), 8000);
    EXPECT_EQ(store()->object("didShowSurveyBubble3"), Value(8000));
}

TEST(UserDefaultsStorageKey, AnOptionalCodedValueSetToNoneRemovesTheKey) {
    const Shared<std::optional<Place>> place(std::nullopt,
                                             UserDefaultsStorageKey<std::optional<Place>>::userDefaults("place"));
    place.setWrappedValue(Place{"pics", pics});
    ASSERT_NE(store()->object("place"), std::nullopt);
    place.setWrappedValue(std::nullopt);
    EXPECT_EQ(store()->object("place"), std::nullopt);
    EXPECT_EQ(UserDefaultsStorageKey<std::optional<Place>>::userDefaults("place").load(std::nullopt), std::nullopt);
}

// The logging library's persisted level: a key made by userDefaultsKey for "logLevel", default debug.
TEST(UserDefaultsStorageKey, ALevelWithTextRawValuesIsStoredAsItsNameAndFollowsTheStore) {
    const Shared<Level> level(Level::debug, UserDefaultsStorageKey<Level>::userDefaultsKey("logLevel"));
    EXPECT_EQ(level.wrappedValue(), Level::debug);
    EXPECT_EQ(store()->registeredObject("logLevel"), Value("debug"));

    store()->set("logLevel", Value("warning"));
    EXPECT_EQ(level.wrappedValue(), Level::warning);
    level.setWrappedValue(Level::info);
    EXPECT_EQ(store()->object("logLevel"), Value("info"));
    level.setWrappedValue(Level::warning);
    EXPECT_EQ(store()->object("logLevel"), Value("warning"));
    store()->set("logLevel", Value("loud"));
    EXPECT_EQ(level.wrappedValue(), Level::debug);
}

TEST(UserDefaultsStorageKey, AStoredLevelThatNamesNoLevelLoadsAsDebug) {
    store()->set("logLevel", Value("loud"));
    const Shared<Level> level(Level::debug, UserDefaultsStorageKey<Level>::userDefaultsKey("logLevel"));
    EXPECT_EQ(level.wrappedValue(), Level::debug);
    EXPECT_EQ(store()->object("logLevel"), Value("loud")) << "loading writes nothing";
}
