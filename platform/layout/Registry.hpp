#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class QWidget;

namespace vx::layout {

class Constraint;
class WindowLayout;

// What every window's layout shares: the active constraints, a generation that moves on
// whenever which constraints take part may have changed, and the layouts by window.
// Main thread only.
struct Registry {
    std::vector<std::shared_ptr<Constraint>> active;
    std::uint64_t generation = 1;
    std::uint64_t activations = 0;
    std::uint64_t passes = 0;
    std::unordered_map<QWidget*, WindowLayout*> layouts;

    static Registry& shared();
    // The generation moves on and the windows of the items lay out at the next turn.
    void changed(QWidget* first, QWidget* second);
};

}  // namespace vx::layout
