/*
 * Unit tests for the wire format and the timestamp helpers. encode writes a LogMessage or a
 * DroppedMessages as one JSON object and a newline. decode reads a line without its newline back
 * into one of the two, and refuses anything malformed, out of range, of another type or of another
 * version. Oversized messages are cut so the encoded line still fits. levelName and displayLine
 * give the viewer's printed form. The timestamp functions write and parse UTC millisecond text
 * across the system clock's whole range.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "remote_log_viewer/Wire.hpp"
#include "timestamp/Timestamp.hpp"

namespace vx::remote_log_viewer {
namespace {

// 1,700,000,000,123 ms after the epoch, which the tests below expect as
// "2023-11-14T22:13:20.123Z".
const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));

TEST(Wire, LinesAreTheDocumentedJson) {
    // Fields in order: seq, time, pid, process, tag, level, message, file, line, function.
    const LogMessage m{12, at, 345, "proc", "Tag", 7, "text", "VortaLogging/File.cpp", 59, "log()"};
    // Exact bytes, so key order, spacing and the trailing newline are all fixed.
    EXPECT_EQ(encode(m),
              R"({"v":1,"type":"log","seq":12,"time":"2023-11-14T22:13:20.123Z","pid":345,"process":"proc","tag":"Tag",)"
              R"json("level":7,"message":"text","file":"VortaLogging/File.cpp","line":59,"function":"log()"})json"
              "\n");
    EXPECT_EQ(encode(DroppedMessages{3, 345, "proc"}), R"({"v":1,"type":"dropped","count":3,"pid":345,"process":"proc"})"
                                                       "\n");
}

TEST(Wire, DecodesWhatItEncodes) {
    // The message holds a newline and the byte 0xff, which is not valid UTF-8.
    const LogMessage m{12, at, 345, "proc", "Tag", 2, "multi\nline \xff", "f", 1, "g"};
    std::string line = encode(m);
    // decode takes a line without its newline, so it is removed first.
    line.pop_back();
    const auto decoded = decode(line);
    ASSERT_TRUE(decoded);
    const auto& back = std::get<LogMessage>(*decoded);
    EXPECT_EQ(back.seq, 12u);
    EXPECT_EQ(back.time, at);
    // The newline survives through JSON escaping, while the invalid byte comes back as U+FFFD, the
    // bytes EF BF BD.
    EXPECT_EQ(back.message, "multi\nline \xEF\xBF\xBD");
    EXPECT_EQ(back.level, 2);

    std::string dropped = encode(DroppedMessages{3, 345, "proc"});
    dropped.pop_back();
    const auto d = decode(dropped);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::get<DroppedMessages>(*d).count, 3u);
}

TEST(Wire, RefusesWhatIsNoMessage) {
    // Among others: empty text, non-JSON, a non-object, version 2, an unknown type, a negative
    // count, a pid given as a string, an unreadable time, a missing function, and a level beyond
    // int.
    const char* lines[] = {
        "",
        "not json",
        "[1,2]",
        R"({"v":2,"type":"dropped","count":1,"pid":1,"process":"p"})",
        R"({"v":1,"type":"other","count":1,"pid":1,"process":"p"})",
        R"({"v":1,"type":"dropped","count":-1,"pid":1,"process":"p"})",
        R"({"v":1,"type":"dropped","count":1,"pid":"1","process":"p"})",
        R"({"v":1,"type":"log","seq":1,"time":"yesterday","pid":1,"process":"p","tag":"t","level":1,"message":"m","file":"f","line":1,"function":"g"})",
        R"({"v":1,"type":"log","seq":1,"time":"2023-11-14T22:13:20.123Z","pid":1,"process":"p","tag":"t","level":1,"message":"m","file":"f","line":1})",
        R"({"v":1,"type":"log","seq":1,"time":"2023-11-14T22:13:20.123Z","pid":1,"process":"p","tag":"t","level":99999999999,"message":"m","file":"f","line":1,"function":"g"})",
        // Numbers above INT64_MAX would wrap to negative ones; times the clock cannot hold would overflow it.
        R"({"v":1,"type":"log","seq":1,"time":"2023-11-14T22:13:20.123Z","pid":9223372036854775808,"process":"p","tag":"t","level":1,"message":"m","file":"f","line":1,"function":"g"})",
        R"({"v":1,"type":"log","seq":1,"time":"2023-11-14T22:13:20.123Z","pid":1,"process":"p","tag":"t","level":1,"message":"m","file":"f","line":18446744073709551615,"function":"g"})",
        R"({"v":1,"type":"log","seq":1,"time":"1000-01-01T00:00:00.000Z","pid":1,"process":"p","tag":"t","level":1,"message":"m","file":"f","line":1,"function":"g"})",
        R"({"v":1,"type":"dropped","count":1,"pid":9223372036854775808,"process":"p"})",
    };
    for (const char* line : lines) EXPECT_FALSE(decode(line)) << line;
}

// A message too long for a line is cut to what fits, whatever its escaping costs: a text of characters
// that escape to two or six bytes keeps about a half or a sixth of the line, not nothing.
TEST(Wire, AnOversizedMessageKeepsWhatFitsWhateverItsEscaping) {
    // One repeated unit, its cost once escaped in the line, and its size once decoded.
    struct Case {
        std::string unit;       // the message is made of this, over and over
        std::size_t lineBytes;  // what one unit takes in the line
        std::size_t readBack;   // what one unit is, read back from the line
    };
    const Case cases[] = {
        {"\"", 2, 1},    {"\\", 2, 1},      {"\x01", 6, 1}, {"\n", 2, 1},
        {"x", 1, 1},     {"\u00e9", 2, 2}, {"\xff", 3, 3}, {"a\"\u00e9\x02", 11, 5},
    };
    for (const Case& c : cases) {
        std::string message;
        while (message.size() < (std::size_t{1} << 20)) message += c.unit;
        const LogMessage m{1, at, 345, "proc", "Tag", 3, message, "f", 1, "g"};
        std::string line = encode(m);
        // fitsALine confirms the encoded line, newline included, is within the limit.
        EXPECT_TRUE(fitsALine(line)) << c.unit;
        line.pop_back();
        const auto decoded = decode(line);
        ASSERT_TRUE(decoded) << c.unit;
        const std::string& kept = std::get<LogMessage>(*decoded).message;
        const auto mark = kept.rfind("\u2026 [cut ");
        ASSERT_NE(mark, std::string::npos) << c.unit;
        // All the units that fit beside the rest of the line and the mark, and no more.
        const std::size_t fit = maxLineBytes / c.lineBytes, keptUnits = mark / c.readBack;
        // More than 99% of fit must remain. For "x", that is over 99% of maxLineBytes characters,
        // so the cut keeps most of the line whatever the escaping. Other fields and the mark take
        // the rest, so no more than fit units can remain.
        EXPECT_GT(keptUnits, fit - fit / 100) << c.unit;
        EXPECT_LE(keptUnits, fit) << c.unit;
    }
}

TEST(Wire, LevelNames) {
    // Levels 0 to 5 and 7 have names. Any other level, negative ones included, prints as "level
    // N".
    const std::pair<int, const char*> cases[] = {{0, "error"}, {1, "warning"}, {2, "notice"},  {3, "info"},
                                                 {4, "debug"}, {5, "trace"},   {6, "level 6"}, {7, "critical"},
                                                 {8, "level 8"}, {-1, "level -1"}};
    for (const auto& [level, name] : cases) EXPECT_EQ(levelName(level), name) << level;
}

TEST(Wire, DisplayLines) {
    // The "\r\n" in the text is shown escaped, keeping the display on one line.
    const LogMessage m{1, at, 345, "proc", "Tag", 3, "a\r\nb", "", 0, ""};
    EXPECT_EQ(displayLine(m), timestamp::localTimeOfDayMilliseconds(at) + " proc[345] info Tag: a\\r\\nb");
    // The local time of day has the form HH:MM:SS.mmm, so from offset 8 on comes ".123".
    EXPECT_EQ(timestamp::localTimeOfDayMilliseconds(at).substr(8), ".123");
    // A dropped notice prints with no time.
    EXPECT_EQ(displayLine(DroppedMessages{4, 345, "proc"}), "proc[345] dropped 4 messages");
}

TEST(Timestamp, ReadsBackItsOwnForm) {
    EXPECT_EQ(timestamp::utcMilliseconds(at), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(timestamp::parseUtcMilliseconds("2023-11-14T22:13:20.123Z"), at);
    // One millisecond before the epoch writes as 1969-12-31T23:59:59.999Z: negative times round
    // down, not toward zero.
    const auto before1970 = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1));
    EXPECT_EQ(timestamp::utcMilliseconds(before1970), "1969-12-31T23:59:59.999Z");
    // Each must be refused: no milliseconds, a space for T, month 13, a non-digit in the
    // milliseconds, impossible days, leap seconds, and times outside the range the system clock
    // holds.
    for (const char* bad : {"2023-11-14T22:13:20Z", "2023-11-14 22:13:20.123Z", "2023-13-14T22:13:20.123Z",
                            "2023-11-14T22:13:20.12xZ",
                            // No such day, no leap second: the writer never writes them.
                            "2026-02-31T23:59:59.999Z", "2026-02-31T23:59:60.999Z", "2026-06-30T23:59:60.000Z",
                            "2023-02-29T00:00:00.000Z", "2023-04-31T00:00:00.000Z",
                            // Outside the clock's nanoseconds.
                            "1000-01-01T00:00:00.000Z", "1677-09-21T00:12:43.145Z", "2262-04-11T23:47:16.855Z",
                            "9999-12-31T23:59:59.999Z", "0000-01-01T00:00:00.000Z"}) {
        EXPECT_FALSE(timestamp::parseUtcMilliseconds(bad)) << bad;
    }
    // 2024 is a leap year, so its February 29 is accepted.
    EXPECT_TRUE(timestamp::parseUtcMilliseconds("2024-02-29T23:59:59.999Z"));
}

// Every time the clock holds is written as a line that reads back within the millisecond.
TEST(Timestamp, TheClocksEdgesReadBack) {
    using Clock = std::chrono::system_clock;
    const Clock::duration halfMillisecond = std::chrono::microseconds(500);
    // The clock's two extremes, and points half a millisecond inside each.
    for (const Clock::time_point time : {Clock::time_point::min(), Clock::time_point::min() + halfMillisecond,
                                         Clock::time_point::max(), Clock::time_point::max() - halfMillisecond}) {
        const std::string text = timestamp::utcMilliseconds(time);
        const auto back = timestamp::parseUtcMilliseconds(text);
        ASSERT_TRUE(back) << text;
        // The difference is taken in double seconds, so subtracting near the extremes cannot
        // overflow the clock's integer ticks.
        const std::chrono::duration<double> apart =
            std::chrono::duration<double>(back->time_since_epoch()) - std::chrono::duration<double>(time.time_since_epoch());
        EXPECT_LT(std::chrono::abs(apart), std::chrono::milliseconds(1)) << text;
    }
    // min writes as .146, rounded up, and max as .854, rounded down, so each text parses back
    // inside the range. The test above shows that .145 and .855 are refused.
    EXPECT_EQ(timestamp::utcMilliseconds(Clock::time_point::min()), "1677-09-21T00:12:43.146Z");
    EXPECT_EQ(timestamp::utcMilliseconds(Clock::time_point::max()), "2262-04-11T23:47:16.854Z");
}

}  // namespace
}  // namespace vx::remote_log_viewer
