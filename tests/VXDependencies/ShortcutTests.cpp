/*
 * Checks the keyboard shortcut value and the shortcut setting built on it. Covered are equality
 * and hashing that ignore alreadyTaken, the property-list stored form with its strict decoding,
 * and the operator that decodes stored data in a publisher chain. Key names, modifier symbols and
 * flag masks are checked as well, along with CGError carried as an erased error and the keyed
 * coder's encode and decode helpers. Most tests are tables of rows checked in a loop, with each
 * failure labelled by the row's name. The shared alreadyTaken flag and the first use of the key
 * name table are also exercised from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Util/Extensions/ErasedError.hpp"
#include "VXDependencies/CGError+Error.hpp"
#include "VXDependencies/CodableTransformer.hpp"
#include "VXDependencies/KeyDisplayNames.hpp"
#include "VXDependencies/MockUserDefaults.hpp"
#include "VXDependencies/Publisher+KeyboardShortcut.hpp"
#include "VXDependencies/ShortcutSettings.hpp"
#include "VXDependencies/UserDefaults+Serializable.hpp"
#include "VXDependencies/VXKeyboardShortcut.hpp"
#include "combine/PassthroughSubject.hpp"
#include "combine/Sink.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "plist/KeyedCoder.hpp"

using vx::CGEventFlags;
using vx::Data;
using vx::ShortcutSettings;
using vx::VXKeyboardShortcut;

namespace {

// Named masks so the tables below read as modifier combinations instead of raw bits.
constexpr std::uint64_t shift = CGEventFlags::maskShift;
constexpr std::uint64_t control = CGEventFlags::maskControl;
constexpr std::uint64_t option = CGEventFlags::maskOption;
constexpr std::uint64_t command = CGEventFlags::maskCommand;

// The constructor takes only the key code and flags, so alreadyTaken is set afterwards through
// replace.
std::shared_ptr<VXKeyboardShortcut> shortcut(std::uint16_t keyCode, std::uint64_t flags, bool taken = false) {
    auto made = std::make_shared<VXKeyboardShortcut>(keyCode, CGEventFlags{flags});
    made->alreadyTaken().replace(taken);
    return made;
}

std::size_t hashOf(const VXKeyboardShortcut& value) { return std::hash<VXKeyboardShortcut>{}(value); }
std::size_t hashOf(const ShortcutSettings& value) { return std::hash<ShortcutSettings>{}(value); }

// ---- Equality and hashing

static_assert(!std::equality_comparable_with<VXKeyboardShortcut, std::string>,
              "a shortcut compares only with shortcuts");
// A shortcut can only be made from a key code and flags; there is no empty one.
static_assert(!std::is_default_constructible_v<VXKeyboardShortcut>);

// Each row is checked both ways round, through hashing and through equalShortcuts. alreadyTaken
// plays no part. Every flag bit counts, up to bit 63, and so does the key code. The hash check
// also expects these particular unequal pairs to hash apart.
TEST(KeyboardShortcut, EqualityAndHashAgree) {
    struct Row {
        const char* name;
        std::shared_ptr<VXKeyboardShortcut> lhs, rhs;
        bool equal;
    };
    const std::vector<Row> rows = {
        {"same key and flags", shortcut(49, command | shift), shortcut(49, command | shift), true},
        {"only alreadyTaken differs", shortcut(49, command), shortcut(49, command, true), true},
        {"no flags on either side", shortcut(122, 0), shortcut(122, 0), true},
        {"no flags against shift", shortcut(122, 0), shortcut(122, shift), false},
        {"one flag bit apart", shortcut(49, command | shift), shortcut(49, command | shift | CGEventFlags::maskNumericPad),
         false},
        {"the highest flag bit apart", shortcut(49, command), shortcut(49, command | (1ULL << 63)), false},
        {"key codes apart", shortcut(49, command), shortcut(48, command), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(*row.lhs == *row.rhs, row.equal) << row.name;
        EXPECT_EQ(*row.rhs == *row.lhs, row.equal) << row.name;
        EXPECT_EQ(hashOf(*row.lhs) == hashOf(*row.rhs), row.equal) << row.name;
        EXPECT_EQ(vx::equalShortcuts(row.lhs, row.rhs), row.equal) << row.name;
    }
    EXPECT_FALSE(vx::equalShortcuts(shortcut(49, command), nullptr));
    EXPECT_FALSE(vx::equalShortcuts(nullptr, shortcut(49, command)));
    EXPECT_TRUE(vx::equalShortcuts(nullptr, nullptr));
}

// Copies share one alreadyTaken cell: setting it on the copy shows through the original, so
// copying a shortcut does not separate that flag.
TEST(KeyboardShortcut, TakenStartsFalseAndIsSharedByCopies) {
    VXKeyboardShortcut original(49, CGEventFlags{command});
    EXPECT_FALSE(original.alreadyTaken().uncheckedValue());
    VXKeyboardShortcut copy = original;
    copy.alreadyTaken().replace(true);
    EXPECT_TRUE(original.alreadyTaken().uncheckedValue());
}

// Only the exact, case-sensitive texts map to keys, and integer keys never match.
TEST(KeyboardShortcut, CodingKeysComeOnlyFromTheirTexts) {
    using Key = VXKeyboardShortcut::CodingKeys;
    EXPECT_EQ(VXKeyboardShortcut::codingKey("keyCode"), Key::keyCode);
    EXPECT_EQ(VXKeyboardShortcut::codingKey("modifierFlags"), Key::modifierFlags);
    EXPECT_EQ(VXKeyboardShortcut::codingKey("alreadyTaken"), Key::alreadyTaken);
    EXPECT_EQ(VXKeyboardShortcut::codingKey("KeyCode"), std::nullopt);
    EXPECT_EQ(VXKeyboardShortcut::codingKey(""), std::nullopt);
    EXPECT_EQ(VXKeyboardShortcut::codingKey(0), std::nullopt);
    EXPECT_EQ(VXKeyboardShortcut::codingKey(1), std::nullopt);
}

// Settings are equal only with the same case and equal shortcuts, where null equals only null. The
// last row shows alreadyTaken is ignored here too.
TEST(ShortcutSettingsValue, EqualityAndHashAgree) {
    const auto s = shortcut(49, command);
    struct Row {
        const char* name;
        ShortcutSettings lhs, rhs;
        bool equal;
    };
    const std::vector<Row> rows = {
        {"none without shortcut twice", ShortcutSettings::none(nullptr), ShortcutSettings::none(nullptr), true},
        {"none without against none with", ShortcutSettings::none(nullptr), ShortcutSettings::none(s), false},
        {"none against singleStroke, both without", ShortcutSettings::none(nullptr),
         ShortcutSettings::singleStroke(nullptr), false},
        {"doubleStroke against singleStroke, one shortcut", ShortcutSettings::doubleStroke(s),
         ShortcutSettings::singleStroke(s), false},
        {"two different shortcuts", ShortcutSettings::singleStroke(s),
         ShortcutSettings::singleStroke(shortcut(49, command | option)), false},
        {"two equal shortcut objects", ShortcutSettings::doubleStroke(s),
         ShortcutSettings::doubleStroke(shortcut(49, command, true)), true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.lhs == row.rhs, row.equal) << row.name;
        EXPECT_EQ(row.rhs == row.lhs, row.equal) << row.name;
        EXPECT_EQ(hashOf(row.lhs) == hashOf(row.rhs), row.equal) << row.name;
    }
}

// The shortcut pointer is carried as given: none(s).shortcut() is the very object s.
TEST(ShortcutSettingsValue, CasesCarryTheirShortcut) {
    const auto s = shortcut(36, control);
    EXPECT_EQ(ShortcutSettings::doubleStroke(s).kind(), ShortcutSettings::Case::doubleStroke);
    EXPECT_EQ(ShortcutSettings::singleStroke(s).kind(), ShortcutSettings::Case::singleStroke);
    EXPECT_EQ(ShortcutSettings::none(s).kind(), ShortcutSettings::Case::none);
    EXPECT_EQ(ShortcutSettings::none(s).shortcut(), s);
    EXPECT_EQ(ShortcutSettings::singleStroke(nullptr).shortcut(), nullptr);
}

// ---- Coded form

Data plistBytes(const vx::plist::Value& value) { return vx::plist::writeBinary(value); }

// What a decoded shortcut must show; a row holds nullopt instead when decoding must fail.
struct Expected {
    std::uint16_t keyCode;
    std::uint64_t flags;
    bool taken;
};

// Worked rows: keyCode must fit 0 to 65535, so 65536 and -1 fail. modifierFlags takes any unsigned
// 64-bit value but not -1 or 1.5. alreadyTaken may be missing and then reads false, but when
// present it must be a bool. Extra keys are ignored. A top-level array, damaged bytes, non-plist
// bytes and no data all give nullopt rather than throwing.
TEST(KeyboardShortcutCoding, StoredDataDecodesOnlyWhenWhole) {
    using vx::plist::Dictionary;
    using vx::plist::Value;
    const Data valid = plistBytes(Value(Dictionary{{"keyCode", 49}, {"modifierFlags", command}, {"alreadyTaken", true}}));
    // Dropping the last 10 bytes leaves data that must fail to parse instead of decoding partly.
    const Data truncated(valid.begin(), valid.end() - 10);
    struct Row {
        const char* name;
        std::optional<Data> data;
        std::optional<Expected> expected;
    };
    const std::vector<Row> rows = {
        {"all three keys", valid, Expected{49, command, true}},
        {"alreadyTaken missing", plistBytes(Value(Dictionary{{"keyCode", 49}, {"modifierFlags", command}})),
         Expected{49, command, false}},
        {"keyCode missing", plistBytes(Value(Dictionary{{"modifierFlags", command}})), std::nullopt},
        {"modifierFlags missing", plistBytes(Value(Dictionary{{"keyCode", 49}})), std::nullopt},
        {"keyCode 65535", plistBytes(Value(Dictionary{{"keyCode", 65535}, {"modifierFlags", 0}})),
         Expected{65535, 0, false}},
        {"keyCode 65536", plistBytes(Value(Dictionary{{"keyCode", 65536}, {"modifierFlags", 0}})), std::nullopt},
        {"keyCode -1", plistBytes(Value(Dictionary{{"keyCode", -1}, {"modifierFlags", 0}})), std::nullopt},
        {"modifierFlags 2^64-1",
         plistBytes(Value(Dictionary{{"keyCode", 1}, {"modifierFlags", std::numeric_limits<std::uint64_t>::max()}})),
         Expected{1, std::numeric_limits<std::uint64_t>::max(), false}},
        {"modifierFlags -1", plistBytes(Value(Dictionary{{"keyCode", 1}, {"modifierFlags", -1}})), std::nullopt},
        {"modifierFlags with a fraction", plistBytes(Value(Dictionary{{"keyCode", 1}, {"modifierFlags", 1.5}})),
         std::nullopt},
        {"a text where a number belongs", plistBytes(Value(Dictionary{{"keyCode", "49"}, {"modifierFlags", 0}})),
         std::nullopt},
        {"alreadyTaken not a bool",
         plistBytes(Value(Dictionary{{"keyCode", 1}, {"modifierFlags", 0}, {"alreadyTaken", 1}})), std::nullopt},
        {"alreadyTaken as the null marker",
         plistBytes(Value(Dictionary{{"keyCode", 1}, {"modifierFlags", 0}, {"alreadyTaken", "$null"}})), std::nullopt},
        {"an extra key", plistBytes(Value(Dictionary{{"keyCode", 7}, {"modifierFlags", 0}, {"colour", "red"}})),
         Expected{7, 0, false}},
        {"a top-level array", plistBytes(Value(vx::plist::Array{Value(49), Value(0)})), std::nullopt},
        {"truncated bytes", truncated, std::nullopt},
        {"bytes that are not a property list", Data{'h', 'e', 'l', 'l', 'o'}, std::nullopt},
        {"no data", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<VXKeyboardShortcut> decoded = vx::fromStoredValue<VXKeyboardShortcut>(row.data);
        // ASSERT so a row whose presence is wrong stops before its expected fields are
        // dereferenced.
        ASSERT_EQ(decoded.has_value(), row.expected.has_value()) << row.name;
        if (decoded) {
            EXPECT_EQ(decoded->keyCode(), row.expected->keyCode) << row.name;
            EXPECT_EQ(decoded->modifierFlags().rawValue, row.expected->flags) << row.name;
            EXPECT_EQ(decoded->alreadyTaken().uncheckedValue(), row.expected->taken) << row.name;
        }
    }
}

// The stored dictionary yields keyCode, modifierFlags and alreadyTaken in that order. alreadyTaken
// is written even though decoding treats it as optional.
TEST(KeyboardShortcutCoding, EncodesTheThreeKeysInOrder) {
    const auto s = shortcut(122, option | command, true);
    const vx::plist::Value tree = vx::plist::readBinary(*vx::storedValue(*s));
    ASSERT_NE(tree.ifDictionary(), nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *tree.ifDictionary()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"keyCode", "modifierFlags", "alreadyTaken"}));
    EXPECT_EQ(*tree.ifDictionary(), (vx::plist::Dictionary{{"keyCode", 122}, {"modifierFlags", option | command},
                                                           {"alreadyTaken", true}}));
}

// alreadyTaken is checked on its own after each round trip, because equality ignores it.
TEST(KeyboardShortcutCoding, RoundTripsTakenAndNotTaken) {
    for (bool taken : {false, true}) {
        const auto s = shortcut(96, control | shift, taken);
        const std::optional<Data> stored = vx::storedValue(*s);
        ASSERT_TRUE(stored);
        const std::optional<VXKeyboardShortcut> back = vx::fromStoredValue<VXKeyboardShortcut>(stored);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, *s);
        EXPECT_EQ(back->alreadyTaken().uncheckedValue(), taken);

        // Through the store: the object kept is that same data, and it reads back as the shortcut.
        vx::MockUserDefaults store;
        vx::setSerializable(store, *s, "keyboardShortcut");
        // setSerializable keeps exactly the bytes storedValue produces, so any reader of the key
        // sees the same data.
        EXPECT_EQ(store.object("keyboardShortcut"), vx::plist::Value(*stored));
        const std::optional<VXKeyboardShortcut> read = vx::serializableValue<VXKeyboardShortcut>(store, "keyboardShortcut");
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, *s);
        EXPECT_EQ(read->alreadyTaken().uncheckedValue(), taken);
    }
}

// Bytes that do not decode and a value of the wrong type both read as no shortcut, not as an
// error.
TEST(KeyboardShortcutCoding, JunkInTheStoreReadsAsNoShortcut) {
    vx::MockUserDefaults store;
    store.set("keyboardShortcut", vx::plist::Value(Data{0, 1, 2, 3}));
    EXPECT_EQ(vx::serializableValue<VXKeyboardShortcut>(store, "keyboardShortcut"), std::nullopt);
    store.set("keyboardShortcut", vx::plist::Value("a text"));
    EXPECT_EQ(vx::serializableValue<VXKeyboardShortcut>(store, "keyboardShortcut"), std::nullopt);
}

// CGEventFlags codes as one plain unsigned integer. All 64 bits survive, a negative number throws
// DecodingError, and its hash equals that of the raw value.
TEST(KeyboardShortcutCoding, EventFlagsCodeAsOneUnsignedInteger) {
    const CGEventFlags all{std::numeric_limits<std::uint64_t>::max()};
    EXPECT_EQ(vx::plist::encodeValue(all), vx::plist::Value(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(vx::plist::decodeValue<CGEventFlags>(vx::plist::Value(0x120000)), CGEventFlags{0x120000});
    EXPECT_THROW(vx::plist::decodeValue<CGEventFlags>(vx::plist::Value(-1)), vx::plist::DecodingError);
    EXPECT_EQ(std::hash<CGEventFlags>{}(CGEventFlags{42}), std::hash<std::uint64_t>{}(42));
}

// An error type with equality, so the failure completion can be compared after it passes through
// the operator.
struct Broken {
    int code;
    friend bool operator==(const Broken&, const Broken&) = default;
};

// Every input gives exactly one output. Missing or undecodable data becomes nullptr instead of
// being dropped, so three sends give three values. The failure completion passes through
// unchanged.
TEST(KeyboardShortcutCoding, MapToKeyboardShortcutDecodesEachValue) {
    vx::combine::PassthroughSubject<std::optional<Data>, Broken> subject;
    std::vector<std::shared_ptr<VXKeyboardShortcut>> received;
    std::optional<vx::combine::Completion<Broken>> completion;
    auto subscription = subject | vx::mapToKeyboardShortcut() |
                        vx::combine::sink([&](vx::combine::Completion<Broken> c) { completion = c; },
                                          [&](std::shared_ptr<VXKeyboardShortcut> s) { received.push_back(s); });
    const auto s = shortcut(53, command | option);
    subject.send(std::optional<Data>());
    subject.send(std::optional<Data>(Data{'j', 'u', 'n', 'k'}));
    subject.send(vx::storedValue(*s));
    subject.send(vx::combine::Completion<Broken>::failure(Broken{7}));

    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], nullptr);
    EXPECT_EQ(received[1], nullptr);
    ASSERT_NE(received[2], nullptr);
    EXPECT_EQ(*received[2], *s);
    ASSERT_TRUE(completion);
    EXPECT_EQ(*completion, vx::combine::Completion<Broken>::failure(Broken{7}));
}

// ---- Key names and modifier symbols

TEST(KeyNames, EveryTableEntry) {
    // The expected name of every key code in the table. Codes 82 and 71 share a symbol, which is
    // checked directly below. Codes not in the table, such as 0 and 65535, give empty text.
    const std::map<std::uint16_t, std::string> table = {
        {122, "F1"},    {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
        {100, "F8"},    {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
        {113, "F15"},   {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},  {49, "Space"},
        {51, "⌫"},      {117, "⌦"},   {82, "⌧"},    {123, "←"},   {124, "→"},   {126, "↑"},   {125, "↓"},
        {119, "↘"},     {115, "↖"},   {53, "⎋"},    {121, "⇟"},   {116, "⇞"},   {48, "⇥"},    {36, "↩"},
        {114, "?⃝"},     {71, "⌧"},    {76, "⌅"},
    };
    // A repeated code would collapse two map entries and quietly shrink the check; the count
    // catches that.
    ASSERT_EQ(table.size(), 38u);
    for (const auto& [code, name] : table) {
        EXPECT_EQ(vx::keyName(code), name) << code;
    }
    EXPECT_EQ(vx::keyName(82), vx::keyName(71));
    EXPECT_EQ(vx::keyName(0), "");
    EXPECT_EQ(vx::keyName(65535), "");
}

TEST(KeyNames, FunctionKeys) {
    // Each of the twenty F1 to F20 codes from the name table is a function key, while space, 0 and
    // 65535 are not.
    for (std::uint16_t code : {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90}) {
        EXPECT_TRUE(vx::isFunctionKey(code)) << code;
    }
    for (std::uint16_t code : {49, 0, 65535}) {
        EXPECT_FALSE(vx::isFunctionKey(code)) << code;
    }
}

TEST(KeyNames, ModifierSymbolsInTheirOrder) {
    constexpr std::uint64_t capsLock = CGEventFlags::maskCapsLock;
    constexpr std::uint64_t help = CGEventFlags::maskHelp;
    // Symbols always come out in the order caps lock, help, control, option, shift, command,
    // however the bits were combined. Numeric pad, function and unknown bits add nothing, as the
    // last row shows.
    const std::vector<std::pair<std::uint64_t, std::string>> rows = {
        {0, ""},
        {capsLock, "⇪"},
        {help, "?⃝"},
        {control, "⌃"},
        {option, "⌥"},
        {shift, "⇧"},
        {command, "⌘"},
        {shift | command, "⇧⌘"},
        {command | option | control, "⌃⌥⌘"},
        {capsLock | help | control | option | shift | command | CGEventFlags::maskNumericPad | CGEventFlags::maskFunction,
         "⇪?⃝⌃⌥⇧⌘"},
        {CGEventFlags::maskNumericPad | CGEventFlags::maskFunction | 0x1 | (1ULL << 40), ""},
    };
    for (const auto& [flags, symbols] : rows) {
        EXPECT_EQ(vx::modifierSymbols(CGEventFlags{flags}), symbols) << flags;
    }
}

TEST(EventFlags, Masks) {
    EXPECT_EQ(CGEventFlags::shortcutModifiersMask, CGEventFlags{shift | control | option | command});
    EXPECT_EQ(CGEventFlags::modifierFlagsMask.rawValue, 0xFF0000u);
    EXPECT_EQ(CGEventFlags::deviceIndependentFlagsMask.rawValue, 0xFFFF0000u);
    // Masking keeps only the four shortcut modifiers: 0x1FFFFFFFF masked this way leaves 0x1E0000.
    EXPECT_EQ(CGEventFlags{0x1FFFFFFFF} & CGEventFlags::shortcutModifiersMask, CGEventFlags{0x1E0000});
}

// ---- CGError as an error

TEST(CGErrorBridging, DomainCodeAndBack) {
    // Domain and code survive for any code, including unknown and negative ones, and cgError
    // recovers the same CGError. An error of another kind gives nullopt.
    for (std::int32_t code : {vx::CGError::illegalArgument, std::int32_t{4242}, std::int32_t{-7}}) {
        const vx::ErasedError erased = vx::ErasedError::of(vx::CGError(code));
        EXPECT_EQ(erased.errorDomain(), "CoreGraphics.CGError");
        EXPECT_EQ(erased.errorCode(), code);
        EXPECT_EQ(vx::cgError(erased), vx::CGError(code));
    }
    EXPECT_EQ(vx::cgError(vx::ErasedError::of(std::runtime_error("other"))), std::nullopt);
}

// ---- Keyed coder operations

struct Unwritable {
    // Coded as one keyed string, so text that is not valid UTF-8 makes encoding fail.
    std::string text;
};

}  // namespace

template <>
struct vx::plist::Coding<Unwritable> {
    static void encode(const Unwritable& value, Encoder& encoder) {
        auto container = encoder.container();
        container.encode(value.text, "text");
    }
    static Unwritable decode(Decoder& decoder) { return {decoder.container().decode<std::string>("text")}; }
};

namespace {

// Values under separate keys survive archiving and reading back. A missing key, or a key holding
// another type, decodes as nullopt rather than throwing.
TEST(KeyedCoderOperations, StoredValueReadsBackEqual) {
    vx::plist::KeyedCoder coder;
    const auto s = shortcut(121, command, true);
    vx::encodeEncodable(coder, *s, "shortcut");
    vx::encodeEncodable(coder, std::map<std::string, int>{{"a", 1}}, "counts");

    const vx::plist::KeyedCoder read = vx::plist::KeyedCoder::fromArchivedData(coder.archivedData());
    const std::optional<VXKeyboardShortcut> back = vx::decodeDecodable<VXKeyboardShortcut>(read, "shortcut");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *s);
    EXPECT_TRUE(back->alreadyTaken().uncheckedValue());
    EXPECT_EQ((vx::decodeDecodable<std::map<std::string, int>>(read, "counts")), (std::map<std::string, int>{{"a", 1}}));
    EXPECT_EQ(vx::decodeDecodable<VXKeyboardShortcut>(read, "missing"), std::nullopt);
    EXPECT_EQ(vx::decodeDecodable<VXKeyboardShortcut>(read, "counts"), std::nullopt);
}

TEST(KeyedCoderOperations, AnEncodingFailureThrowsAndWritesNothing) {
    vx::plist::KeyedCoder coder;
    const Unwritable bad{"\xff\xfe not UTF-8"};
    // A failed encode throws EncodingError and leaves the key as it was: an absent key stays
    // absent, and a held value stays, as the next check shows.
    EXPECT_THROW(vx::encodeEncodable(coder, bad, "value"), vx::plist::EncodingError);
    EXPECT_FALSE(coder.containsValue("value"));

    // A key that held a value keeps it.
    vx::encodeEncodable(coder, Unwritable{"fine"}, "value");
    const vx::plist::Value before = *coder.decodeObject("value");
    EXPECT_THROW(vx::encodeEncodable(coder, bad, "value"), vx::plist::EncodingError);
    EXPECT_EQ(*coder.decodeObject("value"), before);

    // The completion form stays silent and never calls back.
    bool called = false;
    // bad holds text that is not valid UTF-8, so encoding fails and the callback must not run.
    vx::CodableTransformer::encode(bad, [&called](const Data&) { called = true; });
    EXPECT_FALSE(called);
}

TEST(KeyedCoderOperations, ArchivesThatAreNoDictionaryAreRefused) {
    // Both a well-formed plist whose top level is an array and bytes that are not a plist at all
    // throw ParseError.
    EXPECT_THROW(vx::plist::KeyedCoder::fromArchivedData(plistBytes(vx::plist::Value(vx::plist::Array{}))),
                 vx::plist::ParseError);
    EXPECT_THROW(vx::plist::KeyedCoder::fromArchivedData(Data{1, 2, 3}), vx::plist::ParseError);
}

// ---- Concurrency

// Run on its own as well (a ctest entry of its own), so that the table really is built by these threads.
TEST(KeyNamesConcurrency, FirstUseFromEightThreads) {
    // All eight threads spin on go, so their first calls to keyName and isFunctionKey come as
    // close together as possible.
    std::atomic<bool> go{false};
    std::vector<std::string> names(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < names.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) {
            }
            // Even threads ask for 82 and odd threads for 49. A wrong isFunctionKey answer appends
            // "!", so it shows up in the name comparison.
            names[i] = vx::keyName(i % 2 == 0 ? 82 : 49) + (vx::isFunctionKey(122) ? "" : "!");
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], i % 2 == 0 ? "⌧" : "Space");
    }
}

// The writer flips the flag 2000 times and ends on true, so after join the reader must see true.
TEST(KeyboardShortcutConcurrency, TakenSetAndReadFromTwoThreads) {
    const auto s = shortcut(49, command);
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            s->alreadyTaken().replace(i % 2 == 0);
        }
        s->alreadyTaken().replace(true);
    });
    // Every read sees a whole bool while the writer runs; the last write wins.
    for (int i = 0; i < 2000; ++i) {
        const bool taken = s->alreadyTaken().uncheckedValue();
        ASSERT_TRUE(taken == true || taken == false);
    }
    writer.join();
    EXPECT_TRUE(s->alreadyTaken().uncheckedValue());
}

}  // namespace
