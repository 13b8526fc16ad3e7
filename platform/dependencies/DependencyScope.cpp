/*
 * Makes the scope's own copy of its values the thread's innermost, and restores the saved pointer
 * on destruction.
 */
#include "dependencies/DependencyScope.hpp"

namespace vx::deps {

namespace detail {
extern thread_local const DependencyValues* innermost;
}

DependencyScope::DependencyScope(DependencyValues values)
    : values_(std::move(values)), previous_(detail::innermost) {
    detail::innermost = &values_;
}

DependencyScope::~DependencyScope() {
    detail::innermost = previous_;
}

}  // namespace vx::deps
