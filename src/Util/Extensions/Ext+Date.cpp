/*
 * Moves dates back by whole calendar days, falling back to now when the calendar cannot, and tests
 * a date's age against that result.
 */
#include "Util/Extensions/Ext+Date.hpp"

#include <limits>

#include "Util/Extensions/Ext+Calendar.hpp"

namespace vx {

DateGenerator::Date subtractingDays(DateGenerator::Date date, std::int64_t days) {
    // The smallest 64-bit integer has no negation.
    if (days == std::numeric_limits<std::int64_t>::min()) {
        return vx::date().now();
    }
    // Adding -days moves the date back; an empty result falls through to now.
    if (auto moved = Calendar::current().date(CalendarComponent::day, -days, date)) {
        return *moved;
    }
    return vx::date().now();
}

bool isOlder(DateGenerator::Date date, std::int64_t thanDays) {
    return date < subtractingDays(vx::date().now(), thanDays);
}

}  // namespace vx
