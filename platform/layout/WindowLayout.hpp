#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout/Constraint.hpp"
#include "layout/Solver.hpp"

class QWidget;

namespace vx::layout {

// The constraint layout of one window (a top-level widget): its solver, one set of four
// variables per widget it speaks of (left and top in window coordinates, width, height),
// and the constraints made from the active ones, from the frames of the widgets that keep
// them and from intrinsic sizes. It lives as a child object of the window. Main thread only.
class WindowLayout : public QObject {
public:
    // The layout of `window`, made when `create` and there is none yet.
    static WindowLayout* of(QWidget* window, bool create);

    // One pass at the next main-queue turn, however often this is called before it.
    void setNeedsLayout();
    // Structure changed: which constraints and widgets take part is worked out again.
    void setNeedsUpdateConstraints();
    void layoutIfNeeded();
    // A pass now, needed or not.
    void layout() { pass(); }

    ~WindowLayout() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowLayout(QWidget* window);

    struct Item;
    struct Entry {
        std::shared_ptr<Constraint> constraint;
        std::optional<Solver::ConstraintId> id;
        std::uint64_t revision = 0;
        std::array<bool, 2> rightToLeft{false, false};
        bool refused = false;
    };

    // One pass, and those asked for from inside it right after it.
    void pass();
    // False when the layout went with its window while the application's code ran.
    bool passOnce();
    void reset();
    bool detachIfNoLongerAWindow();
    // Drops what no longer takes part, adds the items now needed and lists the new entries;
    // true when anything left the solver.
    bool updateMembership(std::vector<Entry*>& added);
    Item& item(QWidget* widget);
    void release(Item& item);
    // Brings the item's own constraints up to date; false when the window's size cannot hold.
    bool refresh(Item& item);
    void appendTerms(Expression& expression, QWidget* widget, Attribute attribute, double coefficient) const;
    void addEntry(Entry& entry, bool quietly);
    // Whether the solver can take it; one line naming it (unless quietly) when not.
    static bool finite(const LinearConstraint& linear, const std::function<std::string()>& name, bool quietly);
    // One line on stderr: the required constraint left out and the held ones it meets.
    void report(const std::string& leftOut, const QWidget* first, const QWidget* second) const;
    bool apply();
    void failed(const char* what);

    QPointer<QWidget> window_;
    QWidget* key_;
    std::unique_ptr<Solver> solver_;
    std::unordered_map<QWidget*, std::unique_ptr<Item>> items_;
    std::vector<Item*> order_;  // parents before children
    std::unordered_map<const Constraint*, Entry> entries_;
    std::uint64_t generation_ = 0;
    bool scheduled_ = false;
    bool needsLayout_ = true;
    bool needsUpdate_ = true;
    bool framesChanged_ = false;  // in this pass: room may have been made for left-out ones
    bool failureLogged_ = false;  // since the last pass that succeeded
    bool passing_ = false;
    bool passAgain_ = false;      // asked for while passing
};

}  // namespace vx::layout
