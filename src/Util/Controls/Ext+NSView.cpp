/*
 * Ties one widget's layout to another's through equal-relation constraints with multiplier 1,
 * which `same` builds and each function activates in one batch.
 */
#include "Util/Controls/Ext+NSView.hpp"

#include "layout/Constraint.hpp"

namespace vx {

using layout::Attribute;
using layout::Constraint;
using layout::Relation;

namespace {

std::shared_ptr<Constraint> same(QWidget* view, QWidget* target, Attribute attribute, double constant = 0) {
    return Constraint::make(view, attribute, Relation::equal, target, attribute, 1, constant);
}

}  // namespace

// Right and bottom constants are negated so that a positive inset moves those edges inward: with a
// right inset of 8, view.right equals target.right minus 8.
void pinEdges(QWidget* view, QWidget* target, const EdgeInsets& insets) {
    Constraint::activate({
        same(view, target, Attribute::left, insets.left),
        same(view, target, Attribute::top, insets.top),
        same(view, target, Attribute::right, -insets.right),
        same(view, target, Attribute::bottom, -insets.bottom),
    });
}

void center(QWidget* view, QWidget* target) {
    Constraint::activate({same(view, target, Attribute::centerX), same(view, target, Attribute::centerY)});
}

}  // namespace vx
