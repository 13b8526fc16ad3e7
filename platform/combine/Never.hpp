#pragma once

#include <ostream>

namespace vx::combine {

// The failure type of streams that cannot fail: it has no values, so a
// Completion<Never> can only be `finished`.
struct Never {
    Never() = delete;
    friend bool operator==(const Never&, const Never&) { return true; }
    friend std::ostream& operator<<(std::ostream& os, const Never&) { return os << "Never"; }
};

} // namespace vx::combine
