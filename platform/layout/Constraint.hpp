#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/Solver.hpp"

namespace vx::layout {

enum class Attribute {
    notAnAttribute = 0,
    left,
    right,
    top,
    bottom,
    // left in a left-to-right item, right in a right-to-left one, where the axis is mirrored
    // (a leading inset moves inward from the right).
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY,
};

const char* name(Attribute attribute) noexcept;
const char* name(Relation relation) noexcept;
// A widget as layout messages name it: its object name, or its class and address.
std::string itemName(const QWidget* item);
// A number as layout messages print it (%g).
std::string number(double value);

class WindowLayout;

// firstItem.firstAttribute  relation  multiplier × secondItem.secondAttribute + constant.
// Without a second item the right side is the constant alone. Active constraints are kept
// by the layout of their items' window, which lays out again once per main-queue turn after
// any of them changes. Use on the main thread.
class Constraint : public std::enable_shared_from_this<Constraint> {
public:
    static std::shared_ptr<Constraint> make(QWidget* firstItem, Attribute firstAttribute, Relation relation,
                                            QWidget* secondItem, Attribute secondAttribute, double multiplier = 1,
                                            double constant = 0);
    // firstItem.firstAttribute  relation  constant.
    static std::shared_ptr<Constraint> make(QWidget* firstItem, Attribute firstAttribute, Relation relation,
                                            double constant);

    ~Constraint();
    Constraint(const Constraint&) = delete;
    Constraint& operator=(const Constraint&) = delete;

    QWidget* firstItem() const noexcept { return first_; }
    Attribute firstAttribute() const noexcept { return firstAttribute_; }
    Relation relation() const noexcept { return relation_; }
    QWidget* secondItem() const noexcept { return second_; }
    Attribute secondAttribute() const noexcept { return secondAttribute_; }
    double multiplier() const noexcept { return multiplier_; }

    double constant() const noexcept { return constant_; }
    void setConstant(double constant);
    LayoutPriority priority() const noexcept { return priority_; }
    // Clamped to 1…1000.
    void setPriority(LayoutPriority priority);

    bool isActive() const noexcept { return active_; }
    void setActive(bool active);
    static void activate(const std::vector<std::shared_ptr<Constraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<Constraint>>& constraints);

    // "first.left == second.left + 10 @750", items by object name, or class and address.
    std::string description() const;

    // Changes each time the constraint's terms change; the layout rebuilds it then.
    std::uint64_t revision() const noexcept { return revision_; }
    // Order of activation: the newest of conflicting required constraints is left out.
    std::uint64_t activation() const noexcept { return activation_; }

private:
    Constraint() = default;
    void changed();

    QPointer<QWidget> first_;
    Attribute firstAttribute_ = Attribute::notAnAttribute;
    Relation relation_ = Relation::equal;
    QPointer<QWidget> second_;
    Attribute secondAttribute_ = Attribute::notAnAttribute;
    double multiplier_ = 1;
    double constant_ = 0;
    LayoutPriority priority_ = Priority::required;
    bool active_ = false;
    std::uint64_t revision_ = 0;
    std::uint64_t activation_ = 0;
    std::size_t index_ = 0;  // place among the active ones

    friend class WindowLayout;
    friend struct Registry;
};

// Lays out the window of `widget` now. It reads the frames of views that keep theirs and the
// window's size afresh, so it also serves hidden windows, whose moves send no events.
void layoutSubtreeIfNeeded(QWidget* widget);

// How often windows have been laid out since the process started, for tests and benchmarks.
std::uint64_t layoutPassCount() noexcept;

}  // namespace vx::layout
