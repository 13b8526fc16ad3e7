/*
 * Tests LegacyPasteboardPoller::Extractor::extract against an in-memory pasteboard and workspace.
 * extract takes the change count it was asked about, an optional front application and whether
 * filtering is on, and returns an Extracted case. The parameterised table fixes the result for
 * each kind of copy and the order in which the checks apply. The other tests cover the waits taken
 * while the type list is empty, types that show up late, copies that land during the waits or the
 * reads, and reading the time once before any wait. Fixture counts calls to the time factory and
 * supplies a filter that records its calls and returns a fixed verdict.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PasteboardInteraction/LegacyPasteboardPollerExtractor.hpp"
#include "PollerTestSupport.hpp"
#include "dispatch/DispatchTime.hpp"
#include "dispatch/RunLoop.hpp"
#include "pasteboard/MemoryPasteboard.hpp"
#include "workspace/MemoryWorkspace.hpp"

namespace {

using vx::LegacyPasteboardPoller;
using vx::PasteboardChangeCount;
using vx::RunningApplication;
using vx::PasteboardExtractor::Extracted;
using vx::pasteboard::MemoryPasteboard;
using vx::pasteboard::Type;
using vx::test::RecordingFilter;
using Case = Extracted::Case;

const Type plainText{vx::pasteboard::plainTextType};
// Every item that comes back from a success must carry this application.
const RunningApplication editor{4321, 77, "org.gnome.TextEditor"};

struct Fixture {
    std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>(10);
    std::shared_ptr<RecordingFilter> filter;
    int timeCalls = 0;

    // The verdict is what the recording filter answers each time it is asked.
    explicit Fixture(bool verdict = true) : filter(std::make_shared<RecordingFilter>(verdict)) {}

    // Each call builds a new Extractor over the same pasteboard, filter and counter. The time
    // closure captures this, so the Fixture must outlive the extractor.
    LegacyPasteboardPoller::Extractor extractor() {
        return LegacyPasteboardPoller::Extractor{pasteboard, std::make_shared<vx::desktop::MemoryWorkspace>(), filter,
                                                 [this] {
                                                     ++timeCalls;
                                                     return 1700000000.25;
                                                 }};
    }
};

// Declares types and items but no string, so no text can be read.
MemoryPasteboard::Contents imageContents() {
    MemoryPasteboard::Contents contents;
    contents.types = std::vector<Type>{"image/png"};
    contents.items = MemoryPasteboard::makeItems({"image/png"});
    return contents;
}

// A text type with an empty string, unlike a cleared pasteboard, which has no types at all.
MemoryPasteboard::Contents emptyTextContents() {
    MemoryPasteboard::Contents contents;
    contents.types = std::vector<Type>{plainText};
    contents.items = MemoryPasteboard::makeItems({plainText});
    contents.strings.emplace(plainText, "");
    return contents;
}

enum class Copy { text, blanks, emptyText, image, cleared, nothingReadable };

// countMovedOn bumps the count after the copy. withApplication decides whether editor is passed.
// verdict is the filter's answer, filtering turns the filter on, and expected is the case that
// must come back.
struct OutcomeCase {
    const char* what;
    Copy copy;
    bool countMovedOn;
    bool withApplication;
    bool verdict;
    bool filtering;
    Case expected;
    // Whether the filter is asked: only for a non-empty text with an application.
    bool filterAsked;
};

// Each row also pins the order of the tests: count moved, text missing, application missing,
// text empty, filter.
const OutcomeCase outcomeCases[] = {
    {"accepted text", Copy::text, false, true, true, true, Case::success, true},
    {"rejected text", Copy::text, false, true, false, true, Case::filtered, true},
    {"filtering off ignores the filter", Copy::text, false, true, false, false, Case::success, false},
    {"blanks are not empty and reach the filter", Copy::blanks, false, true, true, true, Case::success, true},
    {"image without text", Copy::image, false, true, true, true, Case::notAString, false},
    {"empty text", Copy::emptyText, false, true, true, true, Case::notAString, false},
    {"cleared pasteboard", Copy::cleared, false, true, true, true, Case::emptyPasteboardTypes, false},
    {"unreadable type list counts as empty", Copy::nothingReadable, false, true, true, true, Case::emptyPasteboardTypes, false},
    {"text without application", Copy::text, false, false, true, true, Case::noFrontMostApplication, false},
    {"count moved on", Copy::text, true, true, true, true, Case::itemLost, false},
    // Order.
    {"count checked before the text", Copy::image, true, false, true, true, Case::itemLost, false},
    {"missing text before missing application", Copy::image, false, false, true, true, Case::notAString, false},
    {"empty types before missing application", Copy::cleared, false, false, true, true, Case::emptyPasteboardTypes, false},
    {"missing application before empty text", Copy::emptyText, false, false, true, true, Case::noFrontMostApplication, false},
    {"empty text before the filter", Copy::emptyText, false, true, false, true, Case::notAString, false},
};

class ExtractionOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ExtractionOutcomeTest, GivesTheExpectedCase) {
    const OutcomeCase& c = GetParam();
    Fixture f(c.verdict);
    std::string text;
    switch (c.copy) {
        case Copy::text: text = "Hallo Welt"; f.pasteboard->copyText(text); break;
        // Whitespace-only text counts as non-empty text, so it reaches the filter.
        case Copy::blanks: text = " \n\t "; f.pasteboard->copyText(text); break;
        case Copy::emptyText: f.pasteboard->copy(emptyTextContents()); break;
        case Copy::image: f.pasteboard->copy(imageContents()); break;
        case Copy::cleared: f.pasteboard->clear(); break;
        // Contents with no types at all; the table expects the empty-types case.
        case Copy::nothingReadable: f.pasteboard->copy(MemoryPasteboard::Contents{}); break;
    }
    const PasteboardChangeCount asked(f.pasteboard->changeCount());
    // Simulates a later copy by moving the count without changing the contents.
    if (c.countMovedOn) f.pasteboard->setChangeCount(asked.rawValue + 1);

    const Extracted result =
        f.extractor().extract(asked, c.withApplication ? std::optional(editor) : std::nullopt, c.filtering);

    EXPECT_EQ(result.tag(), c.expected) << c.what;
    EXPECT_EQ(f.filter->calls(), c.filterAsked ? 1u : 0u) << c.what;
    // The time is taken exactly once in every row, failures included.
    EXPECT_EQ(f.timeCalls, 1) << c.what;
    // When the result carries an item, the item must hold the copied text, the given application,
    // the fixed time, the asked count and the pasteboard's current items.
    if (const auto* item = result.item()) {
        EXPECT_EQ(item->value, text) << c.what;
        EXPECT_EQ(item->application, editor) << c.what;
        // Compared on its own, so a difference in the identifier alone also shows.
        EXPECT_EQ(item->application.bundleIdentifier, editor.bundleIdentifier) << c.what;
        EXPECT_EQ(item->time, 1700000000.25) << c.what;
        EXPECT_EQ(item->pasteboardChangeCount, asked) << c.what;
        EXPECT_EQ(item->pasteboardItems, f.pasteboard->pasteboardItems()) << c.what;
    } else {
        // Count cases carry the count the extraction was asked for, even when it moved on.
        EXPECT_EQ(result.changeCount(), asked) << c.what;
    }
    // Only a success yields a recognised item; a filtered item does not count.
    EXPECT_EQ(result.recognizedItem().has_value(), c.expected == Case::success) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ExtractionOutcomeTest, ::testing::ValuesIn(outcomeCases));

TEST(ExtractionTests, DeclaredTypesNeedNoWait) {
    Fixture f;
    const auto count = f.pasteboard->copyText("ready");
    const auto start = std::chrono::steady_clock::now();
    const Extracted result = f.extractor().extract(PasteboardChangeCount(count), editor, true);
    EXPECT_EQ(result.tag(), Case::success);
    // Types are present at the first read, so no wait follows.
    EXPECT_EQ(f.pasteboard->typesReadCount(), 1u);
    // Twenty waits would take at least 60 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(ExtractionTests, AnEmptyTypeListGetsTwentyShortWaits) {
    Fixture f;
    const auto count = f.pasteboard->clear();
    const auto start = std::chrono::steady_clock::now();
    const Extracted result = f.extractor().extract(PasteboardChangeCount(count), editor, true);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // The whole result is compared, so the case must also carry the count that was asked about.
    EXPECT_EQ(result, Extracted::emptyPasteboardTypes(PasteboardChangeCount(count)));
    // One read before each of the 20 waits, one more to tell empty types from a missing text.
    EXPECT_EQ(f.pasteboard->typesReadCount(), 21u);
    // The lower bound shows the waits really took time.
    EXPECT_GE(elapsed, std::chrono::milliseconds(55));
    // The upper bound keeps the waits short.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
}

TEST(ExtractionTests, TypesThatArriveLateEndTheWaits) {
    Fixture f;
    const auto count = f.pasteboard->clear();
    // The hook runs on each types read with that read's number. Contents placed on the fourth read
    // are seen by that read.
    f.pasteboard->setTypesReadHook([&](std::size_t read) {
        if (read != 4) return;
        MemoryPasteboard::Contents contents;
        contents.types = std::vector<Type>{plainText};
        contents.items = MemoryPasteboard::makeItems({plainText});
        contents.strings.emplace(plainText, "late");
        f.pasteboard->setContents(std::move(contents));  // same count: the copy announced its types late
    });
    const Extracted result = f.extractor().extract(PasteboardChangeCount(count), editor, true);
    ASSERT_EQ(result.tag(), Case::success);
    EXPECT_EQ(result.item()->value, "late");
    // The types found on the fourth read end the waits there. No extra read follows, because the
    // text is present.
    EXPECT_EQ(f.pasteboard->typesReadCount(), 4u);
}

TEST(ExtractionTests, ACopyDuringTheWaitsLosesTheItem) {
    Fixture f;
    const auto first = f.pasteboard->clear();
    // The waits run this thread's run loop, so a timer of it lands the second copy mid-extraction.
    auto loop = vx::dispatch::RunLoop::current();
    const auto timer = loop->addTimer(vx::dispatch::DispatchTime::now() + 0.004, std::nullopt,
                                      [&] { f.pasteboard->copyText("second"); });
    const Extracted result = f.extractor().extract(PasteboardChangeCount(first), editor, true);
    // Removed, so the timer cannot fire in a later test.
    loop->removeTimer(timer);

    // The result carries the first count, not the count of the copy that replaced it.
    EXPECT_EQ(result, Extracted::itemLost(PasteboardChangeCount(first)));
    // The timer's copy did land during the waits.
    EXPECT_EQ(f.pasteboard->changeCount(), first + 1);
    // The waits stop early, before all twenty types reads.
    EXPECT_LT(f.pasteboard->typesReadCount(), 20u);
    // A lost item never reaches the filter.
    EXPECT_EQ(f.filter->calls(), 0u);
}

TEST(ExtractionTests, TheTimeIsTakenBeforeAnyWait) {
    Fixture f;
    const auto count = f.pasteboard->clear();
    f.pasteboard->setTypesReadHook([&](std::size_t read) {
        // Types appear on the third read, so two waits come before success.
        if (read == 3) f.pasteboard->setContents(MemoryPasteboard::Contents{std::vector<Type>{plainText},
                                                                            MemoryPasteboard::makeItems({plainText}),
                                                                            {{plainText, "slow"}}});
    });
    std::vector<std::size_t> typesReadsAtTimeCalls;
    double now = 100.0;
    LegacyPasteboardPoller::Extractor extractor = f.extractor();
    // Records how many types reads had been made at each call, and returns 101, 102 and so on.
    extractor.timeIntervalFactory = [&] {
        typesReadsAtTimeCalls.push_back(f.pasteboard->typesReadCount());
        return now += 1.0;
    };
    const Extracted result = extractor.extract(PasteboardChangeCount(count), editor, true);
    ASSERT_EQ(result.tag(), Case::success);
    // One call, made before the first types read, so no wait can shift the time.
    EXPECT_EQ(typesReadsAtTimeCalls, std::vector<std::size_t>{0});
    // 100 plus 1: the first and only value from the factory.
    EXPECT_EQ(result.item()->time, 101.0);
}

}  // namespace

// A copy that lands while the text, the types or the items are read: nothing read across the two
// copies may leave as an item of the first (its text under the old count, judged without the new
// copy's markers), whatever the first copy was.
TEST(ExtractionTests, ACopyDuringTheReadsLosesTheItem) {
    using Read = MemoryPasteboard::Read;
    struct LandingCase {
        const char* what;
        bool firstIsText;  // otherwise an image: no text, so its types are read a second time
        Read during;
        // Which read of that kind the second copy lands on; 2 means the repeated types read an
        // image gets.
        std::size_t readNumber;
    };
    const LandingCase cases[] = {
        {"text, during the text read", true, Read::string, 1},
        {"text, during the items read", true, Read::items, 1},
        {"image, during the text read", false, Read::string, 1},
        {"image, during the second types read", false, Read::types, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const auto first = c.firstIsText ? f.pasteboard->copyText("ordinary") : f.pasteboard->copy(imageContents());
        // The second copy is text marked concealed, so an item built from it would have skipped
        // that marker's effect.
        f.pasteboard->setReadHook([&](Read read, std::size_t readNumber) {
            if (read == c.during && readNumber == c.readNumber) {
                f.pasteboard->copyText("secret", {Type(vx::pasteboard::concealedType)});
            }
        });
        const Extracted result = f.extractor().extract(PasteboardChangeCount(first), editor, true);
        // Whatever was read, the item is reported lost under the first count.
        EXPECT_EQ(result, Extracted::itemLost(PasteboardChangeCount(first)));
        // The filter is never asked, so the second copy's text is not judged.
        EXPECT_EQ(f.filter->calls(), 0u);
        // The second copy really happened, exactly once.
        EXPECT_EQ(f.pasteboard->changeCount(), first + 1);
    }
}
