#pragma once

#include <memory>
#include <vector>

#include "layout/Constraint.hpp"

namespace vx {

using LayoutConstraints = std::vector<std::shared_ptr<layout::Constraint>>;

// Sets the priority and hands the same constraint back, for chaining.
std::shared_ptr<layout::Constraint> withPriority(std::shared_ptr<layout::Constraint> constraint,
                                                 layout::LayoutPriority priority);
// The same on every constraint, in order; the same constraints come back.
LayoutConstraints withPriority(LayoutConstraints constraints, layout::LayoutPriority priority);

void activate(const LayoutConstraints& constraints);
void deactivate(const LayoutConstraints& constraints);
// The groups joined in order, then activated (deactivated) as one list.
void activate(const std::vector<LayoutConstraints>& groups);
void deactivate(const std::vector<LayoutConstraints>& groups);

}  // namespace vx
