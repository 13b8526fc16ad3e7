/*
 * Checks how UserDefaultsStorageKey maps value types to store objects, first at compile time and
 * then at run time. The static_asserts fix which factory forms each value type offers and which
 * lookup it resolves to. A table of rows drives the parameterized tests. Each row is turned into
 * an ErasedRow whose TypedRow builds its key on the store in effect for the test, so the same test
 * bodies run for every value type. The remaining tests cover key equality, sharing of Shared
 * values per key and store, concurrent withLock, racing writes, removal of optionals and levels
 * stored by name. All tests read and write the store from the vx::userDefaults dependency, mostly
 * under kName.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <array>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <ostream>
#include <string>
#include <type_traits>
#include <typeinfo>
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
// Separate from HasFactory because userDefaultsKey is a second static factory taking a raw string.
template <class V>
concept HasRawStringFactory = requires(std::string key) {
    { UserDefaultsStorageKey<V>::userDefaultsKey(key) } -> std::same_as<UserDefaultsStorageKey<V>>;
};

// Which forms exist: a Key case, a DebugKey case, an OutsideKey case, a key string, userDefaultsKey.
template <class V>
constexpr std::array<bool, 5> forms() {
    // Each entry is true only when that factory call compiles for V, in the order named above. For
    // example, forms<Date>() matches keyOnly because only the Key enumeration overload resolves.
    return {HasFactory<V, Key>, HasFactory<V, DebugKey>, HasFactory<V, OutsideKey>, HasFactory<V, std::string>,
            HasRawStringFactory<V>};
}

// Expected patterns, in the same order as forms().
constexpr std::array<bool, 5> cases{true, true, true, false, false};
constexpr std::array<bool, 5> keyOnly{true, false, false, false, false};
constexpr std::array<bool, 5> casesAndString{true, true, true, true, false};
constexpr std::array<bool, 5> casesAndRawKey{true, true, true, false, true};
constexpr std::array<bool, 5> nothing{false, false, false, false, false};

// Has no lookup, so no factory resolves and forms() is all false.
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
// Level is the one type with userDefaultsKey and no plain string factory; std::optional<Level>
// below has the string factory and lacks userDefaultsKey.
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
// Optional primitives wrap the inner lookup in OptionalLookup.
static_assert(std::is_same_v<LookupFor<std::optional<std::string>>, OptionalLookup<CastableLookup<std::string>>>);
static_assert(std::is_same_v<LookupFor<std::optional<Date>>, OptionalLookup<DateLookup<CastableLookup<vx::Data>>>>);
// A Date is stored as data and read back through DateLookup.
static_assert(std::is_same_v<LookupFor<Date>, DateLookup<CastableLookup<vx::Data>>>);
// Raw-representable types go through their raw value: a string for Level, an int64 for Mode.
static_assert(std::is_same_v<LookupFor<Level>, RawRepresentableLookup<Level, CastableLookup<std::string>>>);
static_assert(std::is_same_v<LookupFor<std::optional<Mode>>,
                             OptionalLookup<RawRepresentableLookup<Mode, CastableLookup<std::int64_t>>>>);
// Unlike the optionals above, an optional codable is coded whole rather than wrapped in
// OptionalLookup.
static_assert(std::is_same_v<LookupFor<std::optional<Place>>,
                             CodableLookup<std::optional<Place>, CastableLookup<vx::Data>>>);

// ---- Helpers ----

std::shared_ptr<vx::defaults::UserDefaults> store() { return vx::userDefaults(); }

using vx::test::Recorder;

// std::in_place makes the result engaged even when V is itself an optional. For example,
// present(std::optional<Mode>()) holds an empty inner optional, which the rows use to mean "loads
// a value that is none", as distinct from nullopt, "loads nothing".
template <class V>
std::optional<V> present(V value) {
    return std::optional<V>(std::in_place, std::move(value));
}

const URL docs = *URL::fromString("file:///srv/d/");
const URL pics = *URL::fromString("file:///srv/p/");
// One billion seconds after the epoch, used as the earlier of two distinct dates.
const Date then = Date(std::chrono::seconds(1'000'000'000));
const Date now = Date(std::chrono::seconds(1'700'000'000));
// The property list that the Codable rows expect Place{"pics", pics} to be stored as.
const Dictionary picsTree{{"name", "pics"}, {"directoryURL", Dictionary{{"relative", "file:///srv/p/"}}}};
// Three bytes that the data-form rows use as data that decodes to no value.
const vx::Data garbage{1, 2, 3};

// One row of the lookup table: a value type with a value unlike its initial one, how that value sits in the
// store, objects that give no value, and what the key loads in each case.
template <class V>
struct Row {
    // Passed to the key as its default and to Shared as its initial value.
    V initial;
    V other;
    // Compared against the object the key writes when it saves other.
    vx::plist::Value storedOther;  // for data forms, the property list inside the data
    // True when the store holds binary property list data that wraps storedOther.
    bool inData;
    // An object of a type other than the row's stored type.
    vx::plist::Value wrongTyped;
    std::optional<vx::plist::Value> undecodable;  // of the stored type, yet no value
    // nullopt here means the load yields no value at all.
    std::optional<V> loadsEmpty;
    std::optional<V> loadsWrongTyped;
    std::optional<V> loadsUndecodable;
};

// A value of some row's type, compared by that type's == and printed as the test framework prints it. The
// checks below work on these, so they are built once for all rows; only the few operations of TypedRow are
// built per value type.
class Sample {
public:
    // Boxes the value in a shared_ptr, so copies of a Sample share one immutable value. The
    // captureless lambdas convert to plain function pointers that remember V.
    template <class V>
    static Sample of(V value) {
        Sample sample;
        sample.value_ = std::make_shared<const V>(std::move(value));
        sample.type_ = &typeid(V);
        sample.equal_ = [](const void* a, const void* b) { return *static_cast<const V*>(a) == *static_cast<const V*>(b); };
        sample.print_ = [](const void* value) { return ::testing::PrintToString(*static_cast<const V*>(value)); };
        return sample;
    }

    // Compares the type first, so equal_ only ever casts two values of the same V.
    friend bool operator==(const Sample& a, const Sample& b) {
        return *a.type_ == *b.type_ && a.equal_(a.value_.get(), b.value_.get());
    }
    // Found by the test framework through argument lookup when it prints a failing Sample.
    friend void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.print_(sample.value_.get()); }

private:
    std::shared_ptr<const void> value_;
    const std::type_info* type_ = nullptr;
    bool (*equal_)(const void*, const void*) = nullptr;
    std::string (*print_)(const void*) = nullptr;
};

// Keeps an empty optional empty and boxes an engaged one.
template <class V>
std::optional<Sample> sampled(const std::optional<V>& value) {
    return value ? std::optional<Sample>(Sample::of(*value)) : std::nullopt;
}

// Which of a row's values an operation uses.
enum class Pick { initial, other };

// The key string behind Key::privacySaveTexts, which every row's key uses. The tests read and
// write the store under this name directly.
constexpr const char* kName = "privacySaveTexts";

// A shared value made with a row's key, seen through samples.
class SharedValue {
public:
    // Shared values are owned through unique_ptr and deleted through this base.
    virtual ~SharedValue() = default;
    virtual Sample value() const = 0;
    virtual void set(Pick pick) const = 0;
    // Every value published since the shared value was made, when it was made recording.
    virtual std::vector<Sample> recorded() const = 0;
};

// A row with its value type erased: the row's values as samples, and what the tests do with its key and its
// shared values. Made in the test, so that the key uses the test's own store.
class ErasedRow {
public:
    virtual ~ErasedRow() = default;

    // A non-optional default is registered with the store; the first test checks this flag against
    // registeredObject.
    bool optional = false;  // the value type is an optional, whose default registers nothing
    Sample initial;
    Sample other;
    vx::plist::Value storedOther;
    bool inData = false;
    vx::plist::Value wrongTyped;
    std::optional<vx::plist::Value> undecodable;
    std::optional<Sample> loadsEmpty;
    std::optional<Sample> loadsWrongTyped;
    std::optional<Sample> loadsUndecodable;

    // Data-form rows store their property list encoded as binary data.
    vx::plist::Value storedObject() const {
        return inData ? vx::plist::Value(vx::plist::writeBinary(storedOther)) : storedOther;
    }

    // What a shared value holds when the key loads `loaded`.
    Sample held(const std::optional<Sample>& loaded) const { return loaded ? *loaded : initial; }

    // The stored object, with data forms opened.
    std::optional<vx::plist::Value> opened() const {
        // Reads the store directly, bypassing the key. Only data-form rows have the data decoded;
        // any other object is returned as it is, and then compares unequal to storedOther.
        std::optional<vx::plist::Value> object = store()->object(kName);
        if (object && inData && object->ifData() != nullptr) {
            return vx::plist::readBinary(*object->ifData());
        }
        return object;
    }

    // Through the key made with the row, given the row's initial value.
    virtual std::optional<Sample> load() const = 0;
    // Saves initial or other through the row's own key.
    virtual void save(Pick pick) const = 0;
    // Fails the test for rows whose type is not optional.
    virtual void saveNone() const = 0;  // optionals only
    virtual vx::shared_state::SharedSubscription subscribe(std::function<void(std::optional<Sample>)> told) const = 0;
    // Through another key of the same kind, made now.
    virtual void saveThroughAnotherKey(Pick pick) const = 0;
    // A shared value of the row's initial value and a key made now.
    virtual std::unique_ptr<SharedValue> makeShared(bool recording) const = 0;
};

template <class V>
class TypedSharedValue final : public SharedValue {
public:
    // The recorder subscribes at construction, so the recording starts with the value the Shared
    // holds then.
    TypedSharedValue(const Row<V>& row, UserDefaultsStorageKey<V> key, bool recording)
        : row_(row), shared_(row.initial, std::move(key)) {
        if (recording) {
            recorder_.emplace(shared_.publisher());
        }
    }

    // A fresh Sample per call, so each call reads the value the Shared holds now.
    Sample value() const override { return Sample::of(shared_.wrappedValue()); }
    void set(Pick pick) const override { shared_.setWrappedValue(pick == Pick::initial ? row_.initial : row_.other); }
    // Empty when the value was not made recording.
    std::vector<Sample> recorded() const override {
        std::vector<Sample> samples;
        if (recorder_) {
            for (const auto& value : recorder_->values()) {
                samples.push_back(Sample::of(V(value)));
            }
        }
        return samples;
    }

private:
    // A copy of the row, so set() can pick its values.
    Row<V> row_;
    // Declared const; set() still changes the value, because setWrappedValue is callable on a
    // const Shared.
    const Shared<V> shared_;
    std::optional<Recorder<V>> recorder_;
};

template <class V>
class TypedRow final : public ErasedRow {
public:
    // key_ is built in the initializer, so the key is bound to the store in effect when the row is
    // made, not when kRows is initialized.
    explicit TypedRow(Row<V> row) : row_(std::move(row)), key_(keyNow()) {
        // The base fields are plain copies. Only loads* are converted through sampled(), which
        // keeps their "no value" cases as nullopt.
        optional = vx::detail::isOptional<V>;
        initial = Sample::of(row_.initial);
        other = Sample::of(row_.other);
        storedOther = row_.storedOther;
        inData = row_.inData;
        wrongTyped = row_.wrongTyped;
        undecodable = row_.undecodable;
        loadsEmpty = sampled(row_.loadsEmpty);
        loadsWrongTyped = sampled(row_.loadsWrongTyped);
        loadsUndecodable = sampled(row_.loadsUndecodable);
    }

    // row_.initial is the default the lookup may fall back to.
    std::optional<Sample> load() const override { return sampled(key_.load(row_.initial)); }
    void save(Pick pick) const override { key_.save(picked(pick)); }
    // if constexpr keeps save(std::nullopt) from being instantiated for non-optional V.
    void saveNone() const override {
        if constexpr (vx::detail::isOptional<V>) {
            key_.save(std::nullopt);
        } else {
            ADD_FAILURE() << "only an optional has no value to save";
        }
    }
    // Adapts the typed callback to Sample; the lambda owns told, so the caller's function may go
    // out of scope.
    vx::shared_state::SharedSubscription subscribe(std::function<void(std::optional<Sample>)> told) const override {
        return key_.subscribe(row_.initial, [told = std::move(told)](std::optional<V> value) { told(sampled(value)); });
    }
    // A new key equal to key_ by key string and store, used to check that its saves are not
    // reported to key_'s subscribers.
    void saveThroughAnotherKey(Pick pick) const override { keyNow().save(picked(pick)); }
    std::unique_ptr<SharedValue> makeShared(bool recording) const override {
        return std::make_unique<TypedSharedValue<V>>(row_, keyNow(), recording);
    }

private:
    // A case of the key enumeration every row has, on the test's store.
    static UserDefaultsStorageKey<V> keyNow() { return UserDefaultsStorageKey<V>::userDefaults(Key::privacySaveTexts); }
    // Returns a reference into row_, valid as long as this row lives.
    const V& picked(Pick pick) const { return pick == Pick::initial ? row_.initial : row_.other; }

    Row<V> row_;
    UserDefaultsStorageKey<V> key_;
};

template <class V>
std::unique_ptr<ErasedRow> erased(Row<V> row) {
    return std::make_unique<TypedRow<V>>(std::move(row));
}

// make is a function pointer so each test builds its row lazily, after the test's store is in
// place.
struct RowEntry {
    const char* name;
    std::unique_ptr<ErasedRow> (*make)();
};

// Each brace list fills Row in field order: initial, other, storedOther, inData, wrongTyped,
// undecodable, loadsEmpty, loadsWrongTyped, loadsUndecodable. For Bool: other false is stored as
// false, the string "true" is wrong-typed, the number 1 is undecodable, and every failed case
// loads the default true.
const RowEntry kRows[] = {
    {"Bool", [] { return erased<bool>({true, false, false, false, "true", Value(1), true, true, true}); }},
    {"Int", [] { return erased<std::int64_t>({1, 42, 42, false, "42", Value(0.5), 1, 1, 1}); }},
    {"Double", [] { return erased<double>({0.5, 2.25, 2.25, false, "2.25", Value(true), 0.5, 0.5, 0.5}); }},
    {"String",
     [] {
         // undecodable is nullopt, so the first test skips that case for strings.
         return erased<std::string>(
             {"initial", "other", "other", false, Value(5), std::nullopt, "initial", "initial", "initial"});
     }},
    {"URL",
     [] {
         const URL initial = *URL::fromString("https://example.org/a");
         // A string that is not an absolute URL is undecodable and loads the default.
         return erased<URL>({initial, pics, "file:///srv/p/", false, Value(5), Value("relative/path"), initial, initial,
                             initial});
     }},
    {"Data",
     [] {
         return erased<vx::Data>({vx::Data{1}, vx::Data{2, 3}, vx::Data{2, 3}, false, "23", std::nullopt, vx::Data{1},
                                  vx::Data{1}, vx::Data{1}});
     }},
    {"Date",
     [] {
         // Undecodable data loads nothing (the last nullopt), so a Shared made then falls back to
         // its initial value, then.
         return erased<Date>({then, now, Dictionary{{"date", vx::plist::Date::fromTimePoint(now)}}, true, "2023",
                              Value(garbage), then, then, std::nullopt});
     }},
    {"Codable",
     [] {
         const Place initial{"docs", docs};
         return erased<Place>(
             {initial, Place{"pics", pics}, picsTree, true, "pics", Value(garbage), initial, initial, std::nullopt});
     }},
    {"OptionalCodable",
     [] {
         // The initial value is none, so every failed case loads nothing.
         return erased<std::optional<Place>>({std::nullopt, Place{"pics", pics}, picsTree, true, "pics", Value(garbage),
                                              std::nullopt, std::nullopt, std::nullopt});
     }},
    {"RawInt",
     [] { return erased<Mode>({Mode::off, Mode::on, 1, false, "on", Value(7), Mode::off, Mode::off, Mode::off}); }},
    {"RawString",
     [] {
         // "loud" names no Level, so it loads the default debug.
         return erased<Level>({Level::debug, Level::warning, "warning", false, Value(5), Value("loud"), Level::debug,
                               Level::debug, Level::debug});
     }},
    {"OptionalString",
     [] {
         // none is an engaged optional holding no string, so each failed case loads "no value" as
         // a value rather than nothing.
         const auto none = present(std::optional<std::string>());
         return erased<std::optional<std::string>>(
             {std::nullopt, "id", "id", false, Value(5), std::nullopt, none, none, none});
     }},
    {"OptionalDate",
     [] {
         const auto none = present(std::optional<Date>());
         return erased<std::optional<Date>>({std::nullopt, now, Dictionary{{"date", vx::plist::Date::fromTimePoint(now)}},
                                             true, "x", Value(garbage), none, none, none});
     }},
    {"OptionalRawInt",
     [] {
         const auto none = present(std::optional<Mode>());
         return erased<std::optional<Mode>>({std::nullopt, Mode::on, 1, false, "on", Value(7), none, none, none});
     }},
    {"OptionalRawString",
     [] {
         const auto none = present(std::optional<Level>());
         return erased<std::optional<Level>>(
             {std::nullopt, Level::info, "info", false, Value(5), Value("loud"), none, none, none});
     }},
};

// Lets the framework print a parameter by its row name.
void PrintTo(const RowEntry& row, std::ostream* out) { *out << row.name; }

class StorageKeyRow : public ::testing::TestWithParam<RowEntry> {};

}  // namespace

// Names each instance after its row, for example
// Rows/StorageKeyRow.SavesTheStoredFormAndAnAbsentOptionalRemovesTheKey/Bool.
INSTANTIATE_TEST_SUITE_P(Rows, StorageKeyRow, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RowEntry>& info) { return std::string(info.param.name); });

TEST_P(StorageKeyRow, LoadsTheStoredValueOrWhatItsLookupFallsBackTo) {
    const std::unique_ptr<ErasedRow> row = GetParam().make();

    // Expects the key's object to be absent from the store when the test starts.
    EXPECT_EQ(row->load(), row->loadsEmpty) << "nothing stored";
    // A present default is registered, in its stored form; an absent one registers nothing.
    EXPECT_EQ(store()->registeredObject(kName).has_value(), !row->optional);

    struct Case {
        const char* what;
        std::optional<vx::plist::Value> object;
        std::optional<Sample> expected;
    };
    // Each case writes its object straight into the store, then loads it through the row's key.
    const std::vector<Case> cases = {
        {"a good value", row->storedObject(), row->other},
        {"a wrong-typed value", row->wrongTyped, row->loadsWrongTyped},
        {"an undecodable value", row->undecodable, row->loadsUndecodable},
    };
    for (const Case& c : cases) {
        if (!c.object) {
            continue;  // the row's stored type takes every object of that type
        }
        SCOPED_TRACE(c.what);
        store()->set(kName, *c.object);
        EXPECT_EQ(row->load(), c.expected);
        // A shared value made now holds the same, or its initial value when nothing loads.
        EXPECT_EQ(row->makeShared(false)->value(), row->held(c.expected));
    }
}

TEST_P(StorageKeyRow, SavesTheStoredFormAndAnAbsentOptionalRemovesTheKey) {
    const std::unique_ptr<ErasedRow> row = GetParam().make();
    row->save(Pick::other);
    // Checks the stored form, decoded for data rows, before checking that it loads back.
    EXPECT_EQ(row->opened(), row->storedOther);
    EXPECT_EQ(row->load(), row->other);
    if (row->optional) {
        row->saveNone();
        EXPECT_EQ(store()->object(kName), std::nullopt);
    }
}

TEST_P(StorageKeyRow, ReportsEveryChangeButItsOwnSaves) {
    const std::unique_ptr<ErasedRow> row = GetParam().make();
    std::vector<std::optional<Sample>> told;
    // Declared after told, so it is destroyed before the vector its callback appends to.
    const auto subscription = row->subscribe([&](std::optional<Sample> value) { told.push_back(std::move(value)); });

    row->save(Pick::other);
    EXPECT_TRUE(told.empty()) << "no echo of the key's own save";
    // Another key of the same kind saving on this thread is an echo too.
    row->saveThroughAnotherKey(Pick::initial);
    EXPECT_TRUE(told.empty());

    // Three outside writes: a good value, a removal and a wrong-typed object. Each is reported
    // with the fallback to the initial value already applied, so the expectations use held().
    store()->set(kName, row->storedObject());
    store()->remove(kName);
    store()->set(kName, row->wrongTyped);
    const std::vector<std::optional<Sample>> expected = {row->other, row->held(row->loadsEmpty),
                                                         row->held(row->loadsWrongTyped)};
    EXPECT_EQ(told, expected);

    // After cancel, the write at 457 must leave told unchanged.
    subscription.cancel();
    store()->set(kName, row->storedObject());
    EXPECT_EQ(told.size(), expected.size()) << "nothing after the subscription ends";
}

TEST_P(StorageKeyRow, ASharedValueTakesOverWritesThroughTheStoreAndSavesItsOwn) {
    const std::unique_ptr<ErasedRow> row = GetParam().make();
    // Made recording, so recorded() holds every publication from construction on.
    const std::unique_ptr<SharedValue> shared = row->makeShared(true);

    store()->set(kName, row->storedObject());
    EXPECT_EQ(shared->value(), row->other);
    store()->remove(kName);
    EXPECT_EQ(shared->value(), row->initial);
    shared->set(Pick::other);
    EXPECT_EQ(row->opened(), row->storedOther);
    // One publication per change: the save is not echoed back.
    EXPECT_EQ(shared->recorded(), (std::vector<Sample>{row->initial, row->other, row->initial, row->other}));
}

TEST(UserDefaultsStorageKey, KeysAreEqualByKeyStringAndStoreWhateverTheirLookups) {
    using Guid = std::optional<std::string>;
    const auto mine = store();
    // A second store; keys on it never equal keys on the test's store.
    const auto other = std::make_shared<vx::MockUserDefaults>();
    // Its key string is "GUID", checked at 501.
    const auto viaCase = UserDefaultsStorageKey<Guid>::userDefaults(OutsideKey::deviceIDMemory);
    struct Case {
        const char* what;
        UserDefaultsStorageKey<Guid> key;
        bool equal;
    };
    // Equality follows the key string and store only. A different lookup still compares equal;
    // "guid" differs from "GUID" because the comparison is case-sensitive.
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
            // Hashes are compared only for equal keys; unequal keys may still share a hash.
            EXPECT_EQ(std::hash<UserDefaultsStorageKey<Guid>>{}(c.key), std::hash<UserDefaultsStorageKey<Guid>>{}(viaCase));
        }
    }
    EXPECT_EQ(viaCase.key(), "GUID");
    EXPECT_EQ(viaCase.store(), mine);
    // The case name and its key string differ.
    EXPECT_EQ(UserDefaultsStorageKey<bool>::userDefaults(DebugKey::remoteViewerEnabled).key(), "remoteLogViewerEnabled");
}

TEST(UserDefaultsStorageKey, EqualKeysShareOneSharedValueAndEachStoreHasItsOwn) {
    // a and b have different initial values; 510 shows that b sees the value written through a.
    const Shared<std::int64_t> a(1, UserDefaultsStorageKey<std::int64_t>::userDefaults(Key::privacySaveTexts));
    const Shared<std::int64_t> b(2, UserDefaultsStorageKey<std::int64_t>::userDefaults(Key::privacySaveTexts));
    a.setWrappedValue(5);
    EXPECT_EQ(b.wrappedValue(), 5);
    const auto elsewhere = std::make_shared<vx::MockUserDefaults>();
    // Within the second closure the userDefaults dependency is the mock store, so c's key is bound
    // to elsewhere. c gets its own shared value, which starts at its own initial value 3.
    vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, elsewhere); },
                               [&] {
                                   const Shared<std::int64_t> c(
                                       3, UserDefaultsStorageKey<std::int64_t>::userDefaults(Key::privacySaveTexts));
                                   EXPECT_EQ(c.wrappedValue(), 3);
                                   c.setWrappedValue(4);
                               });
    // c's write went to the mock store and left a's value and the main store untouched.
    EXPECT_EQ(a.wrappedValue(), 5);
    EXPECT_EQ(elsewhere->object("privacySaveTexts"), Value(4));
    EXPECT_EQ(store()->object("privacySaveTexts"), Value(5));
}

// A list like the blocked applications: a write made elsewhere is the list written, not the initial one, and
// a later save keeps it.
TEST(UserDefaultsStorageKey, ACodedListWrittenElsewhereReachesTheSharedValueAndLaterSavesKeepIt) {
    using List = std::vector<std::string>;
    const List initial{"com.apple.keychainaccess"};
    // Key::blacklistItems stores a list of strings as binary property list data, per the lookup
    // assertion above.
    const Shared<List> blocked(initial, UserDefaultsStorageKey<List>::userDefaults(Key::blacklistItems));
    EXPECT_EQ(blocked.wrappedValue(), initial);

    const List theirs{"org.example.vault", "org.example.notes"};
    // An outside write in the same coded form replaces the value the Shared holds.
    store()->set("blacklistItems", Value(vx::plist::writeBinary(Array{"org.example.vault", "org.example.notes"})));
    EXPECT_EQ(blocked.wrappedValue(), theirs);

    // withLock saves the changed list, so the store ends holding the three-element array.
    blocked.withLock([](List& list) { list.push_back("org.example.mail"); });
    const Value stored = *store()->object("blacklistItems");
    ASSERT_NE(stored.ifData(), nullptr);
    EXPECT_EQ(vx::plist::readBinary(*stored.ifData()),
              Value(Array{"org.example.vault", "org.example.notes", "org.example.mail"}));

    // The empty list is a list like any other, not the default.
    blocked.setWrappedValue({});
    // Rewrites the stored object through the store so that the Shared reloads it. An empty coded
    // list must load as empty rather than fall back to initial.
    store()->set("blacklistItems", *store()->object("blacklistItems"));
    EXPECT_EQ(blocked.wrappedValue(), List{});
}

TEST(UserDefaultsStorageKey, WithLockFromEightThreadsCountsEveryIncrementInTheStore) {
    const Shared<std::int64_t> counter(0, UserDefaultsStorageKey<std::int64_t>::userDefaults(Key::didShowSurveyBubble3));
    // Eight copies of one function, each adding 1000, so the total must be 8 × 1000 = 8000. This
    // only holds if withLock makes each read, increment and save happen as one step.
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
    // Runs all nine functions concurrently, failing if they take longer than 60 seconds.
    vx::test::runWithin(std::chrono::seconds(60), work);
    EXPECT_EQ(counter.wrappedValue(), 8000);
    EXPECT_EQ(store()->object("didShowSurveyBubble3"), Value(8000));
}

// Each round a set of the shared value races a write straight through the store (whose report the key
// loads): whichever lands last, the shared value ends equal to the store.
TEST(UserDefaultsStorageKey, SetsRacingOutsideChangesLeaveTheSharedValueEqualToTheStore) {
    const Shared<std::int64_t> shared(0, UserDefaultsStorageKey<std::int64_t>::userDefaults(Key::didShowSurveyBubble3));
    constexpr int rounds = 3000;
    // Three parties: both racers and the checking main thread.
    std::barrier<> step(3);
    // Each racer starts after a delay that varies from round to round, so that every order of the two writes
    // and of their steps comes up.
    const auto racer = [&](unsigned stride, const std::function<void(int)>& write) {
        // stride and write are copied into each thread's function; step and rounds are captured by
        // reference.
        return [&, stride, write] {
            for (int round = 1; round <= rounds; ++round) {
                // All three parties start the round together.
                step.arrive_and_wait();
                // A spin of its own length each round; the fence keeps the compiler from removing it.
                for (unsigned spin = 0; spin < (static_cast<unsigned>(round) * stride) % 4096; ++spin) {
                    std::atomic_signal_fence(std::memory_order_seq_cst);
                }
                write(round);
                // The round's two writes finish before the main thread checks.
                step.arrive_and_wait();
            }
        };
    };
    // Writes negative values, so they never equal the positive rounds the setter writes.
    std::thread outside(racer(2654435761u, [](int round) { store()->set("didShowSurveyBubble3", Value(-round)); }));
    std::thread setter(racer(40503u, [&](int round) { shared.setWrappedValue(round); }));
    int differing = 0;
    // The main thread meets both barriers each round and checks in between, while the racers wait
    // at the next round's first barrier.
    for (int round = 1; round <= rounds; ++round) {
        step.arrive_and_wait();
        step.arrive_and_wait();
        const std::optional<Value> stored = store()->object("didShowSurveyBubble3");
        // A missing object counts as differing too.
        if (!stored || *stored != Value(shared.wrappedValue())) {
            ++differing;
        }
    }
    outside.join();
    setter.join();
    EXPECT_EQ(differing, 0) << "rounds of " << rounds << " that ended with the shared value apart from the store";
}

TEST(UserDefaultsStorageKey, AnOptionalCodedValueSetToNoneRemovesTheKey) {
    const Shared<std::optional<Place>> place(std::nullopt,
                                             UserDefaultsStorageKey<std::optional<Place>>::userDefaults("place"));
    place.setWrappedValue(Place{"pics", pics});
    ASSERT_NE(store()->object("place"), std::nullopt);
    place.setWrappedValue(std::nullopt);
    EXPECT_EQ(store()->object("place"), std::nullopt);
    // A fresh key with default none also loads none after the removal.
    EXPECT_EQ(UserDefaultsStorageKey<std::optional<Place>>::userDefaults("place").load(std::nullopt), std::nullopt);
}

// The logging library's persisted level: a key made by userDefaultsKey for "logLevel", default debug.
TEST(UserDefaultsStorageKey, ALevelWithTextRawValuesIsStoredAsItsNameAndFollowsTheStore) {
    // Built by userDefaultsKey, which only Level offers among the types checked above.
    const Shared<Level> level(Level::debug, UserDefaultsStorageKey<Level>::userDefaultsKey("logLevel"));
    EXPECT_EQ(level.wrappedValue(), Level::debug);
    // The default is registered as the level's raw string.
    EXPECT_EQ(store()->registeredObject("logLevel"), Value("debug"));

    store()->set("logLevel", Value("warning"));
    EXPECT_EQ(level.wrappedValue(), Level::warning);
    level.setWrappedValue(Level::info);
    EXPECT_EQ(store()->object("logLevel"), Value("info"));
    level.setWrappedValue(Level::warning);
    EXPECT_EQ(store()->object("logLevel"), Value("warning"));
    // A name that matches no level loads the default debug.
    store()->set("logLevel", Value("loud"));
    EXPECT_EQ(level.wrappedValue(), Level::debug);
}

TEST(UserDefaultsStorageKey, AStoredLevelThatNamesNoLevelLoadsAsDebug) {
    // The unknown name is in the store before the Shared exists.
    store()->set("logLevel", Value("loud"));
    const Shared<Level> level(Level::debug, UserDefaultsStorageKey<Level>::userDefaultsKey("logLevel"));
    EXPECT_EQ(level.wrappedValue(), Level::debug);
    // The fallback to debug lives only in memory; the store keeps "loud".
    EXPECT_EQ(store()->object("logLevel"), Value("loud")) << "loading writes nothing";
}
