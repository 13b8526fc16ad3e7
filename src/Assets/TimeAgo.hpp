#pragma once

#include <string>

namespace vx {

// How long ago something happened, as a short phrase in the user's language ("just now", "1 hour ago",
// "3 weeks ago"), from the elapsed time in seconds. The seconds are cut to whole ones first; negative times
// are "just now". Not a number is "just now" too; a time beyond the range of 64-bit seconds counts as the
// largest such number (or, below it, as a negative one). Any thread.
std::string timeAgoText(double seconds);

}  // namespace vx
