#pragma once

#include <cstdint>

#include "Util/Extensions/Dep+Date.hpp"

namespace vx {

// `date` moved back by `days` calendar days in Calendar::current(), wall-clock time kept. When the
// calendar cannot make that day (a count outside ICU's 32-bit range, the smallest 64-bit integer,
// a date Date cannot hold), now from `date`.
DateGenerator::Date subtractingDays(DateGenerator::Date date, std::int64_t days);

// True when `date` lies strictly before now (from `date`) moved back by `days` days.
bool isOlder(DateGenerator::Date date, std::int64_t thanDays);

}  // namespace vx
