/*
 * Tests calendar-day arithmetic in the zone named by TZ, including 23-hour and 25-hour days and a
 * day that has no midnight. CalendarInZone sets TZ to Europe/Berlin. It also opens a
 * DependencyScope whose date generator always returns fixedNow, so oneWeekAgo, subtractingDays'
 * fallback and isOlder give fixed results. The last two tests check the date dependency on its
 * own. Called without an override, it must report an issue naming date.now. Its live value must
 * read the system clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Util/Extensions/Dep+Date.hpp"
#include "Util/Extensions/Ext+Calendar.hpp"
#include "Util/Extensions/Ext+Date.hpp"
#include "dependencies/DependencyScope.hpp"
#include "dependencies/DependencyValues.hpp"
#include "dependencies/IssueReporting.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace {

using vx::Calendar;
using Date = vx::DateGenerator::Date;
using namespace std::chrono_literals;

// Builds a Date from whole seconds since the Unix epoch.
Date at(std::int64_t secondsSince1970) { return Date(std::chrono::seconds(secondsSince1970)); }

// Berlin, Wednesday 3 April 2024, 12:00 CEST, plus a part of a millisecond ICU does not count.
const Date fixedNow = at(1712138400) + 123456ns;

// Copies the current dependency values and replaces only the date generator, so other dependencies
// keep their values inside the scope.
vx::deps::DependencyValues withFixedNow() {
    auto values = vx::deps::DependencyValues::current();
    values.set<vx::DateGeneratorKey>(vx::DateGenerator::constant(fixedNow));
    return values;
}

class CalendarInZone : public ::testing::Test {
protected:
    vx::test::ScopedEnvironment zone_{"TZ", "Europe/Berlin"};
    // Inside each fixture test, every call to the date dependency returns fixedNow.
    vx::deps::DependencyScope now_{withFixedNow()};
};

// from and to are seconds since the epoch. days is the calendar-day difference plus one: the same
// day gives 1, to one day before from gives 0, and a week earlier gives -7 + 1 = -6.
struct DaysCase {
    const char* name;
    const char* zone;
    std::int64_t from;
    std::int64_t to;
    std::int64_t days;
};

TEST(CalendarNumberOfDays, CountsCalendarDaysInTheZone) {
    const std::vector<DaysCase> cases = {
        {"same day", "Europe/Berlin", 1704870000, 1704913200, 1},
        {"23:59 to 00:01", "Europe/Berlin", 1704927540, 1704927660, 2},
        {"one day earlier", "Europe/Berlin", 1704927660, 1704927540, 0},
        {"a week earlier", "Europe/Berlin", 1712138400, 1711537200, -6},
        {"over the 23-hour day", "Europe/Berlin", 1711841400, 1711924200, 2},
        {"noon before to noon after the 23-hour day", "Europe/Berlin", 1711796400, 1711965600, 3},
        {"over the 25-hour day", "Europe/Berlin", 1729981800, 1730071800, 2},
        {"within the 25-hour day", "Europe/Berlin", 1729981800, 1730069400, 1},
        {"noon before into the 25-hour day's end", "Europe/Berlin", 1729936800, 1730069400, 2},
        {"within the day without midnight", "America/Sao_Paulo", 1541302200, 1541379600, 1},
        {"into the day without midnight", "America/Sao_Paulo", 1541257200, 1541340000, 2},
        {"out of the day without midnight", "America/Sao_Paulo", 1541340000, 1541426400, 2},
        {"day without midnight, first valid instant", "America/Sao_Paulo", 1541300400, 1541302200, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TZ is set for each row inside the loop, and Calendar::current() is taken after it, so
        // the count uses that row's zone.
        vx::test::ScopedEnvironment zone("TZ", c.zone);
        EXPECT_EQ(Calendar::current().numberOfDays(at(c.from), at(c.to)), c.days);
    }
}

TEST_F(CalendarInZone, OneWeekAgoKeepsTheWallClockTimeAcrossTheOffsetChange) {
    // 12:00 CEST on 3 April is 12:00 CET on 27 March: 7 days less one hour earlier.
    EXPECT_EQ(Calendar::oneWeekAgo(), at(1711537200) + 123456ns);
}

// days is subtracted, so a negative count moves forward. Counts whose result cannot be held give
// the dependency's now instead of an error.
struct SubtractCase {
    const char* name;
    Date date;
    std::int64_t days;
    Date expected;
};

TEST_F(CalendarInZone, SubtractingDays) {
    // Crossing the 23-hour day, one day back from 12:00 is 1711879200 - 1711796400 = 82800
    // seconds, 23 hours, which keeps 12:00. Counts of 2^40, -2^40, the 64-bit minimum, 2^31 and
    // 200000 all fall back to fixedNow.
    const std::vector<SubtractCase> cases = {
        {"none", fixedNow, 0, fixedNow},
        {"a day back over the 23-hour day keeps 12:00", at(1711879200), 1, at(1711796400)},
        {"a day forward", at(1711796400), -1, at(1711879200)},
        {"the smallest 64-bit integer gives now", at(0), std::numeric_limits<std::int64_t>::min(), fixedNow},
        {"2^40 gives now", at(0), std::int64_t{1} << 40, fixedNow},
        {"-2^40 gives now", at(0), -(std::int64_t{1} << 40), fixedNow},
        {"just outside 32 bits gives now", at(0), std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1, fixedNow},
        {"beyond the dates that can be held gives now", at(0), 200'000, fixedNow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vx::subtractingDays(c.date, c.days), c.expected);
    }
}

struct OlderCase {
    const char* name;
    Date date;
    std::int64_t days;
    bool older;
};

TEST_F(CalendarInZone, IsOlder) {
    // A date is older when it is strictly before now minus days. At 0 days even a nanosecond
    // before now counts, so the sub-millisecond part is kept. Now itself does not count. With -1
    // the bound is a day ahead, so an hour after now is older.
    const std::vector<OlderCase> cases = {
        {"one second before now, 0 days", fixedNow - 1s, 0, true},
        {"now, 0 days", fixedNow, 0, false},
        {"a nanosecond before now, 0 days", fixedNow - 1ns, 0, true},
        {"two days before now, 1 day", fixedNow - 48h, 1, true},
        {"one day before now, 1 day", fixedNow - 24h, 1, false},
        {"after now, -1 day", fixedNow + 1h, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vx::isOlder(c.date, c.days), c.older);
    }
}

TEST(DateDependency, TestValueReportsAnUnimplementedUse) {
    // IssueCapture collects issues reported while it lives. With no scope overriding the date
    // dependency, one call to now must report exactly one issue whose message names date.now.
    vx::deps::IssueCapture capture;
    (void)vx::date().now();
    const auto issues = capture.issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_NE(issues[0].message.find("date.now"), std::string::npos);
}

TEST(DateDependency, LiveValueReadsTheSystemClock) {
    // Two system_clock reads bracket the live value, so it must fall between them.
    const Date before = std::chrono::system_clock::now();
    const Date now = vx::DateGeneratorKey::liveValue().now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, std::chrono::system_clock::now());
}

}  // namespace
