#pragma once

#include "dependencies/DependencyValues.hpp"

namespace vx::deps {

// Puts `values` in force on the calling thread for the scope's lifetime and then restores
// what was in force before. Scopes nest; each must end on the thread that began it, in
// reverse order, which holding it as a local variable guarantees.
class DependencyScope {
public:
    explicit DependencyScope(DependencyValues values);
    ~DependencyScope();

    DependencyScope(const DependencyScope&) = delete;
    DependencyScope& operator=(const DependencyScope&) = delete;

    const DependencyValues& values() const noexcept { return values_; }

private:
    DependencyValues values_;
    const DependencyValues* previous_;
};

}  // namespace vx::deps
