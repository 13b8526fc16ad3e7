#pragma once

#include <unicode/uversion.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "Util/Extensions/Dep+Date.hpp"

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace vx {

// The components the date helpers move by.
enum class CalendarComponent { day, weekOfYear };

// An ICU calendar as a value: copies are independent.
class Calendar {
public:
    using Date = DateGenerator::Date;

    // ICU's calendar for the default locale, in the time zone TZ names (read afresh on each call).
    static Calendar current();

    // `current()`'s reading of now (from `date`) one week earlier, wall-clock time kept;
    // now itself if the calendar cannot make that date.
    static Date oneWeekAgo();

    explicit Calendar(std::unique_ptr<icu::Calendar> calendar);
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;
    ~Calendar();

    // `date` moved by `value` of `component` with ICU's add (later fields carry, nothing wraps);
    // none when the calendar cannot make that date, or it is outside what Date can hold.
    std::optional<Date> date(CalendarComponent component, std::int64_t value, Date date) const;

    // Calendar days from `from`'s day to `to`'s day, both counted: 1 for the same day, 2 for
    // the next, 0 for the day before. Days are counted as dates, so a day of 23 or 25 hours,
    // or one without a midnight, is one day. Throws std::runtime_error if ICU cannot count them.
    std::int64_t numberOfDays(Date from, Date to) const;

    const icu::Calendar& icuCalendar() const noexcept { return *calendar_; }

private:
    std::unique_ptr<icu::Calendar> calendar_;
};

}  // namespace vx
