/*
 * Keeps layout constraints and the shared registry of active ones. Setters that change a
 * constraint's terms bump its revision and, when it is active, tell the registry, which moves its
 * generation on and marks the windows of both items for layout. `setActive` appends to or
 * swap-removes from the registry's active list, using each constraint's stored index.
 * `description`, `itemName` and `number` format constraints for messages.
 */
#include "layout/Constraint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "layout/Registry.hpp"
#include "layout/WindowLayout.hpp"

namespace vx::layout {

Registry& Registry::shared() {
    // Never destroyed: widgets may outlive static destruction order.
    static Registry* registry = new Registry;
    return *registry;
}

void Registry::changed(QWidget* first, QWidget* second) {
    ++generation;
    // Either item may be null (a constant constraint or a destroyed widget) and is skipped.
    for (QWidget* item : {first, second}) {
        if (item) WindowLayout::of(item->window(), true)->setNeedsLayout();
    }
}

const char* name(Attribute attribute) noexcept {
    switch (attribute) {
        case Attribute::notAnAttribute: return "notAnAttribute";
        case Attribute::left: return "left";
        case Attribute::right: return "right";
        case Attribute::top: return "top";
        case Attribute::bottom: return "bottom";
        case Attribute::leading: return "leading";
        case Attribute::trailing: return "trailing";
        case Attribute::width: return "width";
        case Attribute::height: return "height";
        case Attribute::centerX: return "centerX";
        case Attribute::centerY: return "centerY";
    }
    return "?";
}

const char* name(Relation relation) noexcept {
    switch (relation) {
        case Relation::lessThanOrEqual: return "<=";
        case Relation::equal: return "==";
        case Relation::greaterThanOrEqual: return ">=";
    }
    return "?";
}

std::shared_ptr<Constraint> Constraint::make(QWidget* firstItem, Attribute firstAttribute, Relation relation,
                                             QWidget* secondItem, Attribute secondAttribute, double multiplier,
                                             double constant) {
    // `new` because the constructor is private; make_shared could not reach it.
    std::shared_ptr<Constraint> c(new Constraint);
    c->first_ = firstItem;
    c->firstAttribute_ = firstAttribute;
    c->relation_ = relation;
    // The second item and attribute are kept only together: a second item with notAnAttribute, or
    // a null second item, gives a constant-only constraint.
    if (secondAttribute != Attribute::notAnAttribute) c->second_ = secondItem;
    c->secondAttribute_ = secondItem ? secondAttribute : Attribute::notAnAttribute;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

std::shared_ptr<Constraint> Constraint::make(QWidget* firstItem, Attribute firstAttribute, Relation relation,
                                             double constant) {
    return make(firstItem, firstAttribute, relation, nullptr, Attribute::notAnAttribute, 1, constant);
}

Constraint::~Constraint() = default;

void Constraint::changed() {
    // The revision moves even while inactive, so a layout rebuilds the constraint when it next
    // takes it up.
    ++revision_;
    if (active_) Registry::shared().changed(first_, second_);
}

void Constraint::setConstant(double constant) {
    if (constant == constant_) return;
    constant_ = constant;
    changed();
}

void Constraint::setPriority(LayoutPriority priority) {
    // Out-of-range priorities are clamped before comparing: 0 becomes 1, anything above
    // Priority::required becomes required.
    priority = std::clamp(priority, LayoutPriority(1), Priority::required);
    if (priority == priority_) return;
    priority_ = priority;
    changed();
}

void Constraint::setActive(bool active) {
    if (active == active_) return;
    auto& registry = Registry::shared();
    if (active) {
        // A constraint whose item is gone has nothing to hold.
        if (!first_) return;
        active_ = true;
        // A rising counter, so a later activation always has a larger number than any earlier one.
        activation_ = ++registry.activations;
        index_ = registry.active.size();
        registry.active.push_back(shared_from_this());
    } else {
        active_ = false;
        // The registry's list may hold the last owner; `keep` holds this constraint alive while
        // its slot is overwritten.
        auto keep = shared_from_this();
        auto& list = registry.active;
        // Swap-remove: the last entry moves into the freed slot and takes its index. With [A, B,
        // C], removing A (index 0) leaves [C, B] and C's index 0.
        list[index_] = std::move(list.back());
        list[index_]->index_ = index_;
        list.pop_back();
    }
    registry.changed(first_, second_);
}

void Constraint::activate(const std::vector<std::shared_ptr<Constraint>>& constraints) {
    for (const auto& c : constraints) c->setActive(true);
}

void Constraint::deactivate(const std::vector<std::shared_ptr<Constraint>>& constraints) {
    for (const auto& c : constraints) c->setActive(false);
}

std::string itemName(const QWidget* item) {
    if (!item) return "(gone)";
    if (!item->objectName().isEmpty()) return item->objectName().toStdString();
    char buffer[160];
    // Unnamed widgets print as class name and address, so two of one class stay apart.
    std::snprintf(buffer, sizeof buffer, "%s(%p)", item->metaObject()->className(), static_cast<const void*>(item));
    return buffer;
}

std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string Constraint::description() const {
    std::string text = itemName(first_) + "." + name(firstAttribute_) + " " + name(relation_) + " ";
    const bool hasSecond = secondAttribute_ != Attribute::notAnAttribute;
    if (hasSecond) {
        if (multiplier_ != 1) text += number(multiplier_) + " * ";
        text += itemName(second_) + "." + name(secondAttribute_);
        // The sign is printed as an operator: constant -10 reads " - 10", 10 reads " + 10".
        if (constant_ != 0) text += (constant_ < 0 ? " - " : " + ") + number(std::fabs(constant_));
    } else {
        text += number(constant_);
    }
    // Required constraints print no priority; others end as " @750".
    if (priority_ < Priority::required) text += " @" + number(priority_);
    return text;
}

std::uint64_t layoutPassCount() noexcept { return Registry::shared().passes; }

void layoutSubtreeIfNeeded(QWidget* widget) {
    // Lays out the whole window the widget sits in, not only the widget's subtree.
    if (widget) WindowLayout::of(widget->window(), true)->layout();
}

}  // namespace vx::layout
