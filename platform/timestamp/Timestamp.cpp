#include "timestamp/Timestamp.hpp"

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

}  // namespace

std::string utcMilliseconds(Clock::time_point time) {
    const Split parts = split(time);
    std::tm utc{};
    ::gmtime_r(&parts.seconds, &utc);
    char buffer[48];
    const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, parts.milliseconds);
    return std::string(buffer, static_cast<std::size_t>(length));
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
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    const std::time_t seconds = ::timegm(&utc);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                                          std::chrono::milliseconds(ms)));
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
