#include "timestamp/Timestamp.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace vx::timestamp {

namespace {

struct Split {
    std::time_t seconds;
    int milliseconds;
};

// Floors, so times before 1970 keep a milliseconds part in 0...999.
Split split(Clock::time_point time) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    auto seconds = ms / 1000;
    auto rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        seconds -= 1;
    }
    return {static_cast<std::time_t>(seconds), static_cast<int>(rest)};
}

bool readNumber(std::string_view text, std::size_t at, std::size_t digits, int& out) {
    if (at + digits > text.size()) return false;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return std::from_chars(text.data() + at, text.data() + at + digits, out).ec == std::errc{};
}

// Writes `value` as exactly `digits` decimal digits.
void putDigits(char* at, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// The whole milliseconds the clock holds.
constexpr std::chrono::milliseconds earliestMillisecond() {
    return std::chrono::ceil<std::chrono::milliseconds>(Clock::duration::min());
}
constexpr std::chrono::milliseconds latestMillisecond() {
    return std::chrono::floor<std::chrono::milliseconds>(Clock::duration::max());
}

}  // namespace

std::string utcMilliseconds(Clock::time_point time) {
    // Every message sent to a viewer carries one, so the calendar is worked out here rather than
    // through gmtime and a formatted print, which take the time-zone lock and parse a format.
    // The clock's first part-millisecond is written as the first whole one, so that every line reads back.
    const auto ms = std::max(std::chrono::floor<std::chrono::milliseconds>(time),
                             std::chrono::sys_time<std::chrono::milliseconds>(earliestMillisecond()));
    const auto day = std::chrono::floor<std::chrono::days>(ms);
    const std::chrono::year_month_day date(day);
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) {
        const Split parts = split(time);
        std::tm utc{};
        ::gmtime_r(&parts.seconds, &utc);
        char buffer[48];
        const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                                         utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                                         utc.tm_sec, parts.milliseconds);
        return std::string(buffer, static_cast<std::size_t>(length));
    }
    const auto inDay = static_cast<unsigned>((ms - day).count());  // milliseconds since midnight
    std::string text = "0000-00-00T00:00:00.000Z";
    putDigits(&text[0], static_cast<unsigned>(year), 4);
    putDigits(&text[5], static_cast<unsigned>(date.month()), 2);
    putDigits(&text[8], static_cast<unsigned>(date.day()), 2);
    putDigits(&text[11], inDay / 3'600'000, 2);
    putDigits(&text[14], inDay / 60'000 % 60, 2);
    putDigits(&text[17], inDay / 1000 % 60, 2);
    putDigits(&text[20], inDay % 1000, 3);
    return text;
}

std::optional<Clock::time_point> parseUtcMilliseconds(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS.mmmZ
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
        return std::nullopt;
    }
    int year, month, day, hour, minute, second, ms;
    if (!readNumber(text, 0, 4, year) || !readNumber(text, 5, 2, month) || !readNumber(text, 8, 2, day) ||
        !readNumber(text, 11, 2, hour) || !readNumber(text, 14, 2, minute) || !readNumber(text, 17, 2, second) ||
        !readNumber(text, 20, 3, ms)) {
        return std::nullopt;
    }
    // Only what utcMilliseconds writes: a real calendar day, and no leap second, which the clock never shows.
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // Milliseconds of years 0000-9999 fit int64 with room to spare; the clock's nanoseconds do not.
    const auto total = std::chrono::sys_days(date).time_since_epoch() + std::chrono::hours(hour) +
                       std::chrono::minutes(minute) + std::chrono::seconds(second) + std::chrono::milliseconds(ms);
    if (total < earliestMillisecond() || total > latestMillisecond()) return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(total));
}

std::string localTimeOfDayMilliseconds(Clock::time_point time) {
    const Split parts = split(time);
    std::tm local{};
    ::localtime_r(&parts.seconds, &local);
    char buffer[32];
    const int length =
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, parts.milliseconds);
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace vx::timestamp
