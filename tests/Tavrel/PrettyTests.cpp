/*
 * Tests the Pretty front end that prints described values. It covers header building and the four
 * print entry points (plain or debug, single or multi-line) writing to stdout or the system log.
 * It also covers the stream overloads, error banners, and the p/pd/pp/ppd shorthands that read
 * Pretty::globalOption. Further tests read whole options while they are replaced concurrently and
 * check that dates follow TZ at print time. The fixture resets the shared global option and routes
 * the system log into memory, so every test starts alike and can inspect log entries.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SampleValues.hpp"
#include "Tavrel/Pretty.hpp"
#include "system_log/SystemLog.hpp"

namespace {

using vx::Pretty;
using Option = vx::Pretty::Option;
using Strategy = vx::Pretty::Option::OutputStrategy;

using vx::tavrel_test::Opaque;
using vx::tavrel_test::Point;
using vx::tavrel_test::Wrapper;

// Every piece written, in order.
struct Pieces {
    std::vector<std::string> pieces;
    // Keeps each write as its own element, so the stream tests can see the text and the closing
    // line break arrive as two writes.
    void write(std::string_view text) { pieces.emplace_back(text); }
};

// Each test starts from the initial option and with a system log in memory.
class PrettyTest : public ::testing::Test {
protected:
    // globalOption is static and shared by all tests, so it is reset before and after each test.
    // The in-memory log stands in for the real one while a test runs.
    void SetUp() override {
        Pretty::globalOption = Option{};
        vx::system_log::setSystemLog(journal);
    }
    void TearDown() override {
        Pretty::globalOption = Option{};
        vx::system_log::setSystemLog(nullptr);
    }

    // Collects the entries written when a print uses the osLog strategy.
    std::shared_ptr<vx::system_log::MemorySystemLog> journal = std::make_shared<vx::system_log::MemorySystemLog>();
};

template <class Action>
std::string standardOutputOf(Action action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// Expected multi-line Point with indent spaces before each field; an indent of 0 leaves the fields
// flush left.
std::string multilinePoint(int indent) {
    std::string spaces(static_cast<std::size_t>(indent), ' ');
    return "Point(\n" + spaces + "x: 1,\n" + spaces + "y: 2\n)";
}

TEST_F(PrettyTest, HeadersInBothForms) {
    struct Row {
        std::optional<std::string> prefix, label;
        std::string singleline, multiline;
    };
    // Single-line headers end with ": " after a label, or with a space after a prefix alone;
    // multi-line headers end with a line break instead. Prefix and label are joined by one space,
    // and with neither the header is empty.
    const Row rows[] = {
        {std::nullopt, std::nullopt, "", ""},
        {std::nullopt, "L", "L: ", "L:\n"},
        {"P", std::nullopt, "P ", "P\n"},
        {"P", "L", "P L: ", "P L:\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Pretty::makeHeader(row.prefix, row.label, Pretty::HeaderForm::singleline), row.singleline);
        EXPECT_EQ(Pretty::makeHeader(row.prefix, row.label, Pretty::HeaderForm::multiline), row.multiline);
    }
}

// Names the four entry points so one table can drive all of them.
enum class Entry { print, printDebug, printMultiline, printMultilineDebug };

// Uses the overloads whose target is chosen by the option's output strategy.
void call(Entry entry, const std::optional<std::string>& label, const Pretty::Values& values,
          std::string_view separator, const Option& option) {
    switch (entry) {
    case Entry::print:
        return Pretty::print(label, values, separator, option);
    case Entry::printDebug:
        return Pretty::printDebug(label, values, separator, option);
    case Entry::printMultiline:
        return Pretty::printMultiline(label, values, separator, option);
    case Entry::printMultilineDebug:
        return Pretty::printMultilineDebug(label, values, separator, option);
    }
}

// Uses the stream overloads instead; both Pieces and std::ostringstream are passed as Stream.
template <class Stream>
void callInto(Entry entry, const std::optional<std::string>& label, const Pretty::Values& values,
              std::string_view separator, const Option& option, Stream& stream) {
    switch (entry) {
    case Entry::print:
        return Pretty::print(label, values, separator, option, stream);
    case Entry::printDebug:
        return Pretty::printDebug(label, values, separator, option, stream);
    case Entry::printMultiline:
        return Pretty::printMultiline(label, values, separator, option, stream);
    case Entry::printMultilineDebug:
        return Pretty::printMultilineDebug(label, values, separator, option, stream);
    }
}

TEST_F(PrettyTest, PrintsToStandardOutput) {
    struct Row {
        Entry entry;
        std::optional<std::string> prefix, label;
        int indent;
        Pretty::Values values;
        std::string output;
    };
    const Pretty::Values three{Point{1, 2}, std::optional<int>(5), Wrapper{7}};
    const std::string p2 = multilinePoint(2), p4 = multilinePoint(4);
    // With no values, only the header and a line break are printed. Several values share one
    // header and are joined by the separator, even when a value spans lines. The indent size
    // matters only for multi-line layouts.
    const std::vector<Row> rows{
        // No values: the header alone.
        {Entry::print, std::nullopt, std::nullopt, 4, {}, "\n"},
        {Entry::printDebug, std::nullopt, std::nullopt, 4, {}, "\n"},
        {Entry::printMultiline, std::nullopt, std::nullopt, 4, {}, "\n"},
        {Entry::printMultilineDebug, std::nullopt, std::nullopt, 4, {}, "\n"},
        {Entry::print, "[p]", "label", 4, {}, "[p] label: \n"},
        {Entry::printMultiline, "[p]", "label", 4, {}, "[p] label:\n\n"},
        // One value.
        {Entry::print, std::nullopt, std::nullopt, 4, {std::optional<int>(5)}, "5\n"},
        {Entry::printDebug, std::nullopt, std::nullopt, 4, {std::optional<int>(5)}, "Optional(5)\n"},
        {Entry::printMultiline, std::nullopt, std::nullopt, 4, {Point{1, 2}}, p4 + "\n"},
        {Entry::printMultilineDebug, std::nullopt, std::nullopt, 4, {Wrapper{7}}, "Wrapper(count: 7)\n"},  // one field: one line
        // Three values, the separator unchanged and the header once.
        {Entry::print, std::nullopt, "v", 4, three, "v: Point(x: 1, y: 2) | 5 | 7\n"},
        {Entry::printDebug, std::nullopt, "v", 4, three, "v: Point(x: 1, y: 2) | Optional(5) | Wrapper(count: 7)\n"},
        {Entry::printMultiline, std::nullopt, "v", 2, three, "v:\n" + p2 + " | 5 | 7\n"},
        {Entry::printMultilineDebug, std::nullopt, "v", 2, three,
         "v:\n" + p2 + " | Optional(5) | Wrapper(count: 7)\n"},
        // Prefix and label.
        {Entry::print, "[p]", std::nullopt, 4, {42}, "[p] 42\n"},
        {Entry::print, std::nullopt, "count", 4, {42}, "count: 42\n"},
        {Entry::printDebug, "[p]", "count", 4, {42}, "[p] count: 42\n"},
        {Entry::printMultiline, "[p]", std::nullopt, 4, {42}, "[p]\n42\n"},
        {Entry::printMultiline, std::nullopt, "point", 4, {Point{1, 2}}, "point:\n" + p4 + "\n"},
        {Entry::printMultilineDebug, "[p]", "point", 4, {Point{1, 2}}, "[p] point:\n" + p4 + "\n"},
        // Indent sizes.
        {Entry::printMultiline, std::nullopt, std::nullopt, 0, {Point{1, 2}}, multilinePoint(0) + "\n"},
        {Entry::printMultiline, std::nullopt, std::nullopt, 2, {Point{1, 2}}, p2 + "\n"},
        {Entry::printMultilineDebug, std::nullopt, std::nullopt, 0, {std::vector<int>{1}}, "[\n1\n]\n"},
        {Entry::printMultilineDebug, std::nullopt, std::nullopt, 2, {std::vector<int>{1}}, "[\n  1\n]\n"},
        {Entry::print, std::nullopt, std::nullopt, 0, {Point{1, 2}}, "Point(x: 1, y: 2)\n"},
    };
    for (const Row& row : rows) {
        // Option takes a prefix, an indent size and a strategy; the print strategy sends the text
        // to stdout.
        const Option option{row.prefix, row.indent, Strategy::print};
        const std::string output = standardOutputOf([&] { call(row.entry, row.label, row.values, " | ", option); });
        EXPECT_EQ(output, row.output) << "entry " << static_cast<int>(row.entry) << ", expected:\n" << row.output;
    }
    // The print strategy never writes to the system log.
    EXPECT_TRUE(journal->entries().empty());
}

TEST_F(PrettyTest, TheLogStrategyWritesOneEntryPerPrint) {
    // Under osLog nothing reaches stdout. Each call becomes one log entry with no trailing line
    // break, and a multi-line header keeps its break inside that entry.
    const Option option{"[p]", 2, Strategy::osLog};
    const std::string output = standardOutputOf([&] {
        Pretty::print("a", {1, 2}, ", ", option);
        Pretty::printMultilineDebug(std::nullopt, {Point{1, 2}}, ", ", option);
    });
    EXPECT_EQ(output, "");
    EXPECT_EQ(journal->entries(), (std::vector<std::string>{"[p] a: 1, 2", "[p]\n" + multilinePoint(2)}));
}

TEST_F(PrettyTest, StreamFormsWriteTheTextThenOneLineBreak) {
    const Entry entries[] = {Entry::print, Entry::printDebug, Entry::printMultiline, Entry::printMultilineDebug};
    const std::string texts[] = {"n: 5", "n: Optional(5)", "n:\n5", "n:\nOptional(5)"};
    // The stream overloads ignore the strategy. Under both strategies the text and then "\n" go to
    // the given stream, and neither stdout nor the log receives anything.
    for (Strategy strategy : {Strategy::print, Strategy::osLog}) {
        for (int i = 0; i < 4; ++i) {
            const Option option{std::nullopt, 4, strategy};
            Pieces pieces;
            std::ostringstream standard;
            const std::string output = standardOutputOf([&] {
                callInto(entries[i], "n", {std::optional<int>(5)}, " ", option, pieces);
                callInto(entries[i], "n", {std::optional<int>(5)}, " ", option, standard);
            });
            EXPECT_EQ(pieces.pieces, (std::vector<std::string>{texts[i], "\n"})) << i;
            EXPECT_EQ(standard.str(), texts[i] + "\n") << i;
            EXPECT_EQ(output, "") << i;
        }
    }
    EXPECT_TRUE(journal->entries().empty());
}

TEST_F(PrettyTest, ADescribingErrorIsReportedOnStandardOutputWhereverTheTextGoes) {
    // The banner's opening lines; rfind at position 0 checks that the output starts with them.
    const std::string header = "\n---------------------------------------------------------\nFatal error in Tavrel.\n";
    Pieces pieces;
    std::string output = standardOutputOf([&] {
        // Even under osLog the banner goes to stdout, while the log entry carries the marker in
        // place of the value.
        Pretty::print("o", {Opaque{}}, " ", Option{std::nullopt, 4, Strategy::osLog});
    });
    EXPECT_EQ(output.rfind(header, 0), 0u) << output;
    EXPECT_EQ(journal->entries(), (std::vector<std::string>{"o: << unknown error >>"}));

    // With a stream target the banner still goes to stdout, and the stream receives the marker
    // text and then the line break.
    output = standardOutputOf([&] { Pretty::printMultiline("o", {Opaque{}}, " ", Option{}, pieces); });
    EXPECT_EQ(output.rfind(header, 0), 0u) << output;
    EXPECT_EQ(pieces.pieces, (std::vector<std::string>{"o:\n<< unknown error >>", "\n"}));
}

TEST_F(PrettyTest, ShorthandExamples) {
    using vx::p;
    using vx::pp;
    // The default global option gives pp an indent of four. A call with a label gives a labelled
    // shorthand, and setPrefix affects the prints made after it.
    EXPECT_EQ(standardOutputOf([] { p << 42; }), "42\n");
    EXPECT_EQ(standardOutputOf([] { p("count") << 42; }), "count: 42\n");
    EXPECT_EQ(standardOutputOf([] { pp("point") << Point{1, 2}; }), "point:\nPoint(\n    x: 1,\n    y: 2\n)\n");
    Pretty::globalOption.setPrefix("[debug]");
    EXPECT_EQ(standardOutputOf([] { p("count") << 42; }), "[debug] count: 42\n");
}

TEST_F(PrettyTest, ShorthandKindsDecideLayoutAndMode) {
    // In debug mode the empty element stays "nil", while the present one becomes Optional(5).
    const std::vector<std::optional<int>> value{5, std::nullopt};
    struct Row {
        void (*withoutLabel)(const std::vector<std::optional<int>>&);
        void (*withLabel)(const std::vector<std::optional<int>>&);
        std::string text;
    };
    const Row rows[] = {
        {[](const auto& v) { vx::p << v; }, [](const auto& v) { vx::p("v") << v; }, "[5, nil]"},
        {[](const auto& v) { vx::pd << v; }, [](const auto& v) { vx::pd("v") << v; }, "[Optional(5), nil]"},
        {[](const auto& v) { vx::pp << v; }, [](const auto& v) { vx::pp("v") << v; }, "[\n    5,\n    nil\n]"},
        {[](const auto& v) { vx::ppd << v; }, [](const auto& v) { vx::ppd("v") << v; },
         "[\n    Optional(5),\n    nil\n]"},
    };
    for (const Row& row : rows) {
        // Multi-line kinds put a label's header on its own line; single-line kinds keep it in
        // front of the text.
        const bool multiline = row.text.find('\n') != std::string::npos;
        EXPECT_EQ(standardOutputOf([&] { row.withoutLabel(value); }), row.text + "\n");
        EXPECT_EQ(standardOutputOf([&] { row.withLabel(value); }), (multiline ? "v:\n" : "v: ") + row.text + "\n");
    }
    // The function form reads the same.
    EXPECT_EQ(standardOutputOf([] { vx::printShorthand(vx::pd("n"), std::optional<int>(1)); }), "n: Optional(1)\n");
    // pp in plain mode unwraps the one-field Wrapper to 3.
    EXPECT_EQ(standardOutputOf([] { vx::printShorthand(vx::pp, Wrapper{3}); }), "3\n");
}

TEST_F(PrettyTest, ShorthandPrintsFollowTheGlobalOption) {
    // The setters change the global option in place, so the next pp uses an indent of 1.
    Pretty::globalOption.setIndentSize(1);
    EXPECT_EQ(standardOutputOf([] { vx::pp << Point{1, 2}; }), multilinePoint(1) + "\n");
    Pretty::globalOption.setOutputStrategy(Strategy::osLog);
    // Reading the global option back as an Option shows both setters kept, with the prefix still
    // absent.
    EXPECT_EQ(Pretty::Option(Pretty::globalOption), (Option{std::nullopt, 1, Strategy::osLog}));
    const std::string output = standardOutputOf([] {
        vx::p << 1;
        vx::ppd("two") << 2;
    });
    EXPECT_EQ(output, "");
    // Under osLog both shorthand prints become log entries and nothing reaches stdout.
    EXPECT_EQ(journal->entries(), (std::vector<std::string>{"1", "two:\n2"}));
}

TEST_F(PrettyTest, EveryShorthandPrintUsesOneWholeOption) {
    const Option first{"A", 2, Strategy::print}, second{"BB", 6, Strategy::print};
    const std::string printedFirst = "A x:\n" + multilinePoint(2) + "\n";
    const std::string printedSecond = "BB x:\n" + multilinePoint(6) + "\n";
    // One thread keeps swapping the global option between two whole options while eight threads
    // print. Each print must take prefix and indent from the same option, and prints must not
    // interleave.
    constexpr int threads = 8, printsPerThread = 200;
    Pretty::globalOption = first;
    testing::internal::CaptureStdout();
    std::atomic<bool> replacing{true};
    std::thread replacer([&] {
        // 10000 swaps, alternating between second and first.
        for (int i = 0; i < 10'000; ++i) Pretty::globalOption = (i % 2 == 0) ? second : first;
        replacing = false;
    });
    std::vector<std::thread> printers;
    for (int t = 0; t < threads; ++t) {
        printers.emplace_back([] {
            for (int i = 0; i < printsPerThread; ++i) vx::pp("x") << Point{1, 2};
        });
    }
    for (auto& printer : printers) printer.join();
    replacer.join();
    const std::string output = testing::internal::GetCapturedStdout();
    // Every print is five lines; each must be one of the two whole prints.
    std::istringstream lines(output);
    int prints = 0;
    // Lines are gathered until a ")" line, which ends each five-line print. Every block must equal
    // one of the two expected prints, and there must be 8 × 200 = 1600 blocks.
    for (std::string line, print; std::getline(lines, line);) {
        print += line + "\n";
        if (line == ")") {
            EXPECT_TRUE(print == printedFirst || print == printedSecond) << print;
            print.clear();
            ++prints;
        }
    }
    EXPECT_EQ(prints, threads * printsPerThread);
    // replacing is cleared only after the replacer's last swap.
    EXPECT_FALSE(replacing);
}

// Restores TZ when done.
class TimeZoneVariable {
public:
    // Keeps TZ's value at construction, or nothing if TZ was unset, so the destructor can put it
    // back or remove it.
    TimeZoneVariable() {
        if (const char* value = std::getenv("TZ")) saved_ = value;
    }
    ~TimeZoneVariable() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
    }
    // Overwrites TZ for the whole process.
    void set(const char* zone) { ::setenv("TZ", zone, 1); }

private:
    std::optional<std::string> saved_;
};

TEST_F(PrettyTest, DatesPrintInTheZoneCurrentAtEachPrint) {
    TimeZoneVariable tz;
    const auto noonUtc = std::chrono::system_clock::time_point(std::chrono::seconds(1'705'320'000));  // 2024-01-15 12:00 UTC
    struct Row {
        const char* zone;
        std::string plain, debug;
    };
    const Row rows[] = {
        {"America/New_York", "2024-01-15 07:00:00", "Date(\"2024-01-15 07:00:00 -05:00\")"},
        {"Asia/Tokyo", "2024-01-15 21:00:00", "Date(\"2024-01-15 21:00:00 +09:00\")"},
        {"UTC", "2024-01-15 12:00:00", "Date(\"2024-01-15 12:00:00 Z\")"},
    };
    // TZ changes between prints, so the zone must be read at each print. New York at -05:00 shows
    // 07:00, Tokyo at +09:00 shows 21:00, and UTC writes its offset as Z.
    for (const Row& row : rows) {
        tz.set(row.zone);
        EXPECT_EQ(standardOutputOf([&] { vx::p << noonUtc; }), row.plain + "\n") << row.zone;
        EXPECT_EQ(standardOutputOf([&] { vx::ppd << noonUtc; }), row.debug + "\n") << row.zone;
    }
}

}  // namespace
