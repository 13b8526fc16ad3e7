/*
 * Checks the value types of pasteboard extraction: the change count wrapper, the extracted Item,
 * the PasteboardItem kept once an item is recognised, and the Extracted result cases. Item
 * equality compares its list of pasteboard items by object identity, its application by process
 * and its time as a double, so a NaN time never equals itself. A PasteboardItem is built from an
 * Item by dropping the list, and Extracted::recognizedItem yields one only for a success. Most
 * tests copy a base value, change one part and check that equality follows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>

#include "PasteboardInteraction/PasteboardExtractor.hpp"
#include "PasteboardInteraction/PasteboardItem.hpp"

namespace {

using vx::PasteboardChangeCount;
using vx::PasteboardItem;
using vx::RunningApplication;
using vx::PasteboardExtractor::Extracted;
using vx::PasteboardExtractor::Item;

// The two applications differ in every field, so swapping one for the other changes an item
// whichever fields application equality reads.
const RunningApplication editor{100, 5000, "org.gnome.TextEditor"};
const RunningApplication terminal{101, 5001, "org.gnome.Terminal"};

// Each call allocates a new pasteboard item object, so two results hold equal types in distinct
// objects and compare unequal, while copies of one result share them. The padded text and change
// count 12 are checked again where a PasteboardItem is built from it.
Item makeItem() {
    auto items = vx::pasteboard::ItemList{std::make_shared<const vx::pasteboard::Item>(
        std::vector<vx::pasteboard::Type>{std::string(vx::pasteboard::plainTextType)})};
    return Item{"  Hello  ", editor, 1'700'000'000.5, items, PasteboardChangeCount(12)};
}

TEST(PasteboardChangeCountTests, ComparesAndHashesAsTheRawValue) {
    EXPECT_EQ(PasteboardChangeCount(3), PasteboardChangeCount(3));
    EXPECT_LT(PasteboardChangeCount(-1), PasteboardChangeCount(0));
    EXPECT_GT(PasteboardChangeCount(std::numeric_limits<std::int64_t>::max()), PasteboardChangeCount(0));
    // The hash must match that of the raw int64, so a count hashes exactly as its number would.
    EXPECT_EQ(std::hash<PasteboardChangeCount>{}(PasteboardChangeCount(77)), std::hash<std::int64_t>{}(77));
}

TEST(ItemTests, CopiesShareTheListAndCompareEqual) {
    const Item item = makeItem();
    const Item copy = item;
    EXPECT_EQ(copy, item);
    // Independently read lists hold other objects, even with equal types.
    EXPECT_FALSE(makeItem() == makeItem());
}

TEST(ItemTests, EachFieldTakesPartInEquality) {
    const Item base = makeItem();
    EXPECT_EQ(base, base);

    struct Case {
        const char* what;
        // A plain function pointer accepts only captureless lambdas, which is enough because each
        // change uses just its argument and namespace-scope values such as terminal.
        void (*change)(Item&);
    };
    // The shorter-list case keeps the list present but empty, a different state from the absent
    // list of the case before it.
    const Case cases[] = {
        {"value", [](Item& i) { i.value = "Hello"; }},
        {"application", [](Item& i) { i.application = terminal; }},
        {"time", [](Item& i) { i.time += 1; }},
        {"absent list", [](Item& i) { i.pasteboardItems.reset(); }},
        {"shorter list", [](Item& i) { i.pasteboardItems->clear(); }},
        {"other item object with equal types",
         [](Item& i) { (*i.pasteboardItems)[0] = std::make_shared<const vx::pasteboard::Item>((*i.pasteboardItems)[0]->types()); }},
        {"change count", [](Item& i) { i.pasteboardChangeCount = PasteboardChangeCount(13); }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of base, so only its own change can make the
        // comparison fail.
        Item changed = base;
        c.change(changed);
        EXPECT_FALSE(changed == base) << c.what;
    }

    // Two absent lists compare equal, unlike two independently read lists, since there are no
    // objects whose identity could differ.
    Item noList = base;
    noList.pasteboardItems.reset();
    Item otherNoList = base;
    otherNoList.pasteboardItems.reset();
    EXPECT_EQ(noList, otherNoList);
}

TEST(ItemTests, ApplicationsCompareByProcessNotByIdentifier) {
    Item a = makeItem();
    Item b = a;
    // The bundle identifier plays no part in equality, while a change of startTime does.
    b.application.bundleIdentifier = "something.else";
    EXPECT_EQ(a, b);
    b.application.startTime += 1;
    EXPECT_FALSE(a == b);
}

TEST(ItemTests, NaNTimeIsNeverEqual) {
    Item item = makeItem();
    item.time = std::numeric_limits<double>::quiet_NaN();
    const Item copy = item;
    EXPECT_FALSE(item == copy);
    // Even an item compared with itself is unequal, because the time is compared with double ==.
    EXPECT_FALSE(item == item);
}

TEST(PasteboardItemTests, MadeFromItemKeepsFourFieldsAndDropsTheList) {
    const Item item = makeItem();
    const PasteboardItem pasteboardItem(item);
    EXPECT_EQ(pasteboardItem.changeCount(), PasteboardChangeCount(12));
    EXPECT_EQ(pasteboardItem.text(), "  Hello  ");
    EXPECT_EQ(pasteboardItem.application(), editor);
    EXPECT_EQ(pasteboardItem.application().bundleIdentifier, "org.gnome.TextEditor");
    EXPECT_EQ(pasteboardItem.time(), 1'700'000'000.5);
    // The factory given the same four values builds an equal item, and the spaces around the text
    // are kept as read.
    EXPECT_EQ(pasteboardItem, PasteboardItem::text(PasteboardChangeCount(12), "  Hello  ", editor, 1'700'000'000.5));

    Item withoutList = item;
    withoutList.pasteboardItems.reset();
    // The list is not part of a PasteboardItem, so whether the source had one makes no difference.
    EXPECT_EQ(PasteboardItem(withoutList), pasteboardItem);
}

TEST(PasteboardItemTests, EqualityAndHashing) {
    const auto make = [](std::int64_t count, std::string text, RunningApplication app, double time) {
        return PasteboardItem::text(PasteboardChangeCount(count), std::move(text), std::move(app), time);
    };
    const PasteboardItem base = make(1, "text", editor, 10.0);
    const std::hash<PasteboardItem> hash;

    EXPECT_EQ(base, make(1, "text", editor, 10.0));
    EXPECT_EQ(hash(base), hash(make(1, "text", editor, 10.0)));
    EXPECT_FALSE(base == make(2, "text", editor, 10.0));
    EXPECT_FALSE(base == make(1, "Text", editor, 10.0));
    EXPECT_FALSE(base == make(1, "text", terminal, 10.0));
    EXPECT_FALSE(base == make(1, "text", editor, 10.5));

    // -0.0 equals 0.0, so both must hash alike.
    const PasteboardItem positiveZero = make(1, "text", editor, 0.0);
    const PasteboardItem negativeZero = make(1, "text", editor, -0.0);
    EXPECT_EQ(positiveZero, negativeZero);
    EXPECT_EQ(hash(positiveZero), hash(negativeZero));

    const PasteboardItem nan = make(1, "text", editor, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(nan == nan);

    // Four insertions leave two entries: base and its duplicate collapse, and so do the two zeros,
    // which works only because equal items hash alike.
    std::unordered_set<PasteboardItem> set{base, make(1, "text", editor, 10.0), positiveZero, negativeZero};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ExtractedTests, CasesCarryTheirPayloadsInTagOrder) {
    const Item item = makeItem();
    const PasteboardChangeCount count(5);
    struct Case {
        Extracted value;
        Extracted::Case tag;
        bool hasItem;
    };
    // The table is in tag order, so each row's index must equal its tag's numeric value, from
    // success at 0 to itemLost at 5.
    const Case cases[] = {
        {Extracted::success(item), Extracted::Case::success, true},
        {Extracted::filtered(item), Extracted::Case::filtered, true},
        {Extracted::notAString(count), Extracted::Case::notAString, false},
        {Extracted::noFrontMostApplication(count), Extracted::Case::noFrontMostApplication, false},
        {Extracted::emptyPasteboardTypes(count), Extracted::Case::emptyPasteboardTypes, false},
        {Extracted::itemLost(count), Extracted::Case::itemLost, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(static_cast<std::size_t>(c.value.tag()), i);
        EXPECT_EQ(c.value.tag(), c.tag);
        // The item-carrying cases report no change count and the others no item, so each case
        // carries exactly one payload.
        if (c.hasItem) {
            ASSERT_NE(c.value.item(), nullptr);
            EXPECT_EQ(*c.value.item(), item);
            EXPECT_FALSE(c.value.changeCount().has_value());
        } else {
            EXPECT_EQ(c.value.item(), nullptr);
            EXPECT_EQ(c.value.changeCount(), count);
        }
        // Only a success is recognised.
        EXPECT_EQ(c.value.recognizedItem().has_value(), c.tag == Extracted::Case::success);
        // Every pair of distinct rows is unequal, even success against filtered with the same item
        // and the four rows built from the same count 5, so the tag takes part in equality.
        for (std::size_t j = 0; j < std::size(cases); ++j) {
            EXPECT_EQ(c.value == cases[j].value, i == j) << i << " vs " << j;
        }
    }
    EXPECT_EQ(Extracted::success(item).recognizedItem(), PasteboardItem(item));
    // Given up, the extraction hands its text over.
    EXPECT_EQ(Extracted::success(item).recognizedItem(), Extracted::success(item).recognizedItem());
    EXPECT_EQ(Extracted::success(Item(item)).recognizedItem(), PasteboardItem(item));
    EXPECT_EQ(Extracted::notAString(PasteboardChangeCount(3)).recognizedItem(), std::nullopt);
}

TEST(ExtractedTests, EqualityComparesPayloads) {
    EXPECT_EQ(Extracted::itemLost(PasteboardChangeCount(1)), Extracted::itemLost(PasteboardChangeCount(1)));
    EXPECT_FALSE(Extracted::itemLost(PasteboardChangeCount(1)) == Extracted::itemLost(PasteboardChangeCount(2)));
    Item other = makeItem();
    other.value = "other";
    EXPECT_FALSE(Extracted::success(makeItem()) == Extracted::success(other));
    Item nanItem = makeItem();
    nanItem.time = std::nan("");
    const Extracted nanSuccess = Extracted::success(nanItem);
    // A success whose item has a NaN time is unequal to itself, because Extracted compares its
    // item with Item's own equality.
    EXPECT_FALSE(nanSuccess == nanSuccess);
}

}  // namespace
