/*
 * Sets priorities on layout constraints and activates or deactivates them, singly or as groups.
 * Groups are joined into one list, so the layout call is made once.
 */
#include "Util/Controls/Ext+LayoutConstraint.hpp"

#include <utility>

namespace vx {

namespace {

LayoutConstraints joined(const std::vector<LayoutConstraints>& groups) {
    LayoutConstraints all;
    // Concatenates in group order; empty groups add nothing.
    for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
    return all;
}

}  // namespace

std::shared_ptr<layout::Constraint> withPriority(std::shared_ptr<layout::Constraint> constraint,
                                                 layout::LayoutPriority priority) {
    constraint->setPriority(priority);
    return constraint;
}

LayoutConstraints withPriority(LayoutConstraints constraints, layout::LayoutPriority priority) {
    // The vector is a copy, but its pointers share the caller's constraint objects, so the
    // caller's constraints get the priority too.
    for (const auto& constraint : constraints) constraint->setPriority(priority);
    return constraints;
}

void activate(const LayoutConstraints& constraints) { layout::Constraint::activate(constraints); }
void deactivate(const LayoutConstraints& constraints) { layout::Constraint::deactivate(constraints); }
void activate(const std::vector<LayoutConstraints>& groups) { layout::Constraint::activate(joined(groups)); }
void deactivate(const std::vector<LayoutConstraints>& groups) { layout::Constraint::deactivate(joined(groups)); }

}  // namespace vx
