/*
 * Wraps an ICU calendar as a copyable value and uses it to shift dates and count calendar days.
 * Each query clones the stored calendar, sets the instant on the clone and reads the result there,
 * so the stored calendar is left unchanged by every query. Dates cross into ICU as whole
 * milliseconds; the part below a millisecond is split off first and added back afterwards.
 */
#include "Util/Extensions/Ext+Calendar.hpp"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace vx {

namespace {

using Date = Calendar::Date;
using std::chrono::milliseconds;

// ICU counts whole milliseconds; what lies below one is carried over unchanged.
UDate toUDate(Date date) {
    // Floor rather than truncation keeps the remainder non-negative before 1970. Example: -1.5 ms
    // becomes -2 ms, which leaves +0.5 ms.
    return static_cast<UDate>(std::chrono::floor<milliseconds>(date).time_since_epoch().count());
}

Date::duration belowMillisecond(Date date) {
    return date - std::chrono::floor<milliseconds>(date);
}

// Date holds nanoseconds in 64 bits (about ±292 years around 1970); outside that there is no Date.
std::optional<Date> fromUDate(UDate udate) {
    // The bound is the largest millisecond count whose nanosecond form fits in int64, less one.
    // NaN and infinities fail isfinite.
    constexpr double limit = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 1'000'000 - 1);
    if (!std::isfinite(udate) || udate > limit || udate < -limit) {
        return std::nullopt;
    }
    return Date(std::chrono::duration_cast<Date::duration>(milliseconds(static_cast<std::int64_t>(udate))));
}

void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
    }
}

UCalendarDateFields field(CalendarComponent component) {
    switch (component) {
        case CalendarComponent::day:
            return UCAL_DATE;
        case CalendarComponent::weekOfYear:
            return UCAL_WEEK_OF_YEAR;
    }
    // Reached only for a value outside the listed enumerators; it keeps every path returning.
    return UCAL_DATE;
}

// The local date of `udate` as a day number, so days of 23 or 25 hours, or without a midnight, count once.
std::int64_t julianDay(icu::Calendar& calendar, UDate udate) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(udate, status);
    // ICU calls return at once on an already failed status, so the single check afterwards covers
    // both setTime and get.
    const std::int32_t day = calendar.get(UCAL_JULIAN_DAY, status);
    check(status, "number of days");
    return day;
}

}  // namespace

Calendar Calendar::current() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::detectHostTimeZone(), icu::Locale::getDefault(), status));
    check(status, "calendar");
    return Calendar(std::move(calendar));
}

Date Calendar::oneWeekAgo() {
    const Date now = vx::date().now();
    // A failed move falls back to the same instant that was read, not to a second reading of the
    // clock.
    return current().date(CalendarComponent::weekOfYear, -1, now).value_or(now);
}

Calendar::Calendar(std::unique_ptr<icu::Calendar> calendar) : calendar_(std::move(calendar)) {
    if (!calendar_) {
        throw std::invalid_argument("calendar: none given");
    }
    // A wall-clock time that a change of offset skips becomes the first valid instant after it.
    calendar_->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
}

Calendar::Calendar(const Calendar& other) : calendar_(other.calendar_->clone()) {}

Calendar& Calendar::operator=(const Calendar& other) {
    // The guard skips a needless clone when an object is assigned to itself.
    if (this != &other) {
        calendar_.reset(other.calendar_->clone());
    }
    return *this;
}

Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

std::optional<Date> Calendar::date(CalendarComponent component, std::int64_t value, Date date) const {
    // ICU's add takes an int32, so larger counts are refused rather than narrowed.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    std::unique_ptr<icu::Calendar> calendar(calendar_->clone());
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    // Failure carries through the status from setTime, so checking once after getTime covers all
    // three calls.
    calendar->add(field(component), static_cast<std::int32_t>(value), status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    auto result = fromUDate(moved);
    if (!result) {
        return std::nullopt;
    }
    // The sub-millisecond remainder of the input is restored, so a move by whole days keeps the
    // exact time.
    return *result + belowMillisecond(date);
}

std::int64_t Calendar::numberOfDays(Date from, Date to) const {
    std::unique_ptr<icu::Calendar> calendar(calendar_->clone());
    // One clone serves both lookups because julianDay sets the time each call. Example: from
    // Monday 23:00 to Tuesday 01:00, the day numbers differ by 1, giving 2.
    return julianDay(*calendar, toUDate(to)) - julianDay(*calendar, toUDate(from)) + 1;
}

}  // namespace vx
