#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/LayoutPriority.hpp"

namespace vx::layout {

// How strongly a constraint holds: 1 to 1000. At 1000 it must hold; below, the solver
// meets it as far as it can, higher priorities first. (The window layer's plain header: no Qt.)
using ui::LayoutPriority;
namespace Priority = ui::LayoutPriorities;

// A value the solver computes. Copies share the value; identity is the shared state.
class Variable {
public:
    Variable() : data_(std::make_shared<Data>()) {}
    explicit Variable(std::string name) : data_(std::make_shared<Data>(Data{std::move(name), 0})) {}

    double value() const noexcept { return data_->value; }
    const std::string& name() const noexcept { return data_->name; }
    friend bool operator==(const Variable& a, const Variable& b) noexcept { return a.data_ == b.data_; }

private:
    friend class Solver;
    struct Data {
        std::string name;
        double value = 0;
    };
    std::shared_ptr<Data> data_;
};

struct Term {
    Variable variable;
    double coefficient = 1;
};

// Σ coefficient × variable + constant.
struct Expression {
    std::vector<Term> terms;
    double constant = 0;
};

enum class Relation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

// expression relation 0, at a priority.
struct LinearConstraint {
    Expression expression;
    Relation relation = Relation::equal;
    LayoutPriority priority = Priority::required;
};

// An incremental solver of linear equalities and inequalities of the Cassowary kind: a
// simplex tableau kept feasible as constraints come and go, and a dual simplex step when
// an edit variable gets a new value. Not thread-safe.
class Solver {
public:
    using ConstraintId = std::uint64_t;

    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // Adds the constraint; none when it is required and cannot hold together with the
    // required ones already there, in which case the solver is as it was. Coefficients and
    // constants must be finite and so must the priority (std::invalid_argument otherwise, here
    // and in setConstant, suggestValue and addEditVariable: see isFinite). Besides, the solver throws
    // std::logic_error only on a fault of its own.
    std::optional<ConstraintId> add(const LinearConstraint& constraint);
    static bool isFinite(const LinearConstraint& constraint);
    // Removes a constraint that add() returned; unknown ids are ignored.
    void remove(ConstraintId id);
    // Gives the constraint a new expression constant in place: the tableau keeps its basis
    // and a dual simplex step restores feasibility, far cheaper than remove and add. False,
    // the solver as it was, exactly when the required constraints could not hold together then.
    bool setConstant(ConstraintId id, double constant);
    bool contains(ConstraintId id) const { return constraints_.count(id) != 0; }
    std::size_t size() const noexcept { return constraints_.size(); }

    // A variable whose value is suggested from outside, held at the priority; above 999
    // (required included) it is held more strongly than any optional constraint, yet
    // still yields to required ones.
    void addEditVariable(const Variable& variable, LayoutPriority priority);
    void removeEditVariable(const Variable& variable);
    bool hasEditVariable(const Variable& variable) const { return edits_.count(variable.data_.get()) != 0; }
    void suggestValue(const Variable& variable, double value);

    // Writes the solution into the variables.
    void updateVariables();

    // The weight an optional priority has in the objective: each 125 steps of priority
    // are a factor of ten, so a higher priority wins over any realistic amount of lower ones.
    static double weight(LayoutPriority priority);

private:
    // basic symbol = constant + Σ coefficient × symbol, the cells sorted by symbol.
    struct Row {
        double constant = 0;
        std::vector<std::pair<std::uint64_t, double>> cells;

        double coefficientFor(std::uint64_t symbol) const;
        // Zero, or so far below the row's largest coefficient that it is rounding: no pivot.
        bool negligible(double coefficient) const;
        void insert(std::uint64_t symbol, double coefficient);
        void insert(const Row& other, double coefficient);
        double add(double value) { return constant += value; }
        void remove(std::uint64_t symbol);
        void reverseSign();
        // True when the pivot was ill-conditioned: far smaller than the row's other coefficients.
        bool solveFor(std::uint64_t symbol);
        bool solveFor(std::uint64_t lhs, std::uint64_t rhs);
        bool substitute(std::uint64_t symbol, const Row& row);
    };
    struct Tag {
        std::uint64_t marker = 0;
        std::uint64_t other = 0;
        double markerCoefficient = 1;  // the marker's coefficient in the row as made
        double otherCoefficient = 0;   // the other's
    };
    struct Record {
        LinearConstraint constraint;
        Tag tag;
    };
    struct VariableEntry {
        Variable variable;
        std::uint64_t symbol = 0;
        int uses = 0;
    };
    struct Edit {
        Variable variable;
        ConstraintId constraint = 0;
    };

    // False, the solver as it was, when a required constraint cannot hold.
    bool insert(Record& record);
    void reset();
    void rebuild();
    // After each change: the objective and the tableau built afresh, or the values brought back
    // onto the constraints, when rounding may have grown past what they hold now.
    void refreshIfRoundingGrew();
    // setConstant on this tableau as it is.
    bool moveConstant(Record& record, double constant);
    // Every appearance of the marker m as m' + by, m' the marker from now on: what a change of
    // its constraint's constant does. False when that moves a required equality tied to others.
    bool shiftMarker(std::uint64_t marker, double by);
    // The values brought back onto the constraints themselves.
    void refine();
    bool requiredHold() const;
    double valueOf(const Variable& variable) const;
    std::uint64_t symbol(int kind);
    std::uint64_t variableSymbol(const Variable& variable);
    // True when a row went with a variable that held more than rounding.
    bool releaseVariables(const LinearConstraint& constraint);
    Row makeRow(const LinearConstraint& constraint, Tag& tag);
    std::uint64_t chooseSubject(const Row& row, const Tag& tag) const;
    bool addWithArtificialVariable(const Row& row, const LinearConstraint& constraint);
    void substitute(std::uint64_t symbol, const Row& row);
    // The leaving symbol's row becomes the entering one's.
    void pivot(std::uint64_t leaving, std::uint64_t entering);
    // Lowers the objective to its least, or until it is `enough` or less; costs count above
    // tolerance × scale.
    void optimize(Row& objective, double scale, double enough = -std::numeric_limits<double>::infinity());
    bool dualOptimize();
    std::uint64_t leavingRowFor(std::uint64_t entering) const;
    std::uint64_t markerLeavingRow(std::uint64_t marker) const;
    // Takes a symbol out of the tableau: its row, if basic, and its cells.
    void dropSymbol(std::uint64_t symbol);
    // Takes the constraint's weighted error variables out of the objective.
    void removeFromObjective(const Record& record);
    // The constraint's markers point to it, for the tolerances below.
    void own(const Record& record);
    // How large the constraint's terms are at the values now; its scale is that and one unit at least.
    double magnitudeOf(const LinearConstraint& constraint) const;
    double scaleOf(const LinearConstraint& constraint) const;
    // Whether the row's constant is away from zero, or below it, by more than the rounding of
    // the constraints the row is made of (`own` and those whose markers it holds).
    bool beyondRounding(const Row& row, const LinearConstraint* own) const;
    bool belowZero(std::uint64_t basic, const Row& row) const;
    void objectiveError(Row& objective, const Record& record, double weight) const;
    void rebuildObjective();

    std::map<std::uint64_t, Row> rows_;
    std::unique_ptr<Row> objective_;
    std::unique_ptr<Row> artificial_;
    std::vector<std::uint64_t> infeasible_;
    std::map<ConstraintId, Record> constraints_;
    std::unordered_map<std::uint64_t, const LinearConstraint*> owners_;  // by marker and other symbol
    std::unordered_map<const Variable::Data*, VariableEntry> variables_;
    std::unordered_map<const Variable::Data*, Edit> edits_;
    std::vector<Variable::Data*> externals_;  // by symbol number: the variable, if external
    // The weights of the optional constraints held, with how many of each: when the largest
    // falls far below objectiveScale_, the objective is built afresh.
    std::map<double, std::size_t> weights_;
    // The largest row constant and cost since they were last looked at, and what they were then.
    double highWater_ = 0, costHighWater_ = 0;
    double lastLargest_ = 1, lastLargestCost_ = 0;
    bool suspect_ = false;  // since the tableau was built: see refreshIfRoundingGrew
    // The constraint being added or given a new constant, with its constant before (none for
    // an add), while the tableau settles: a rebuild that cannot hold the rest undoes it.
    struct Change {
        ConstraintId id;
        std::optional<double> previous;
        bool undone;
    };
    struct ChangeScope {
        ChangeScope(std::optional<Change>& change, Change now) : change(change) { change = now; }
        ~ChangeScope() { change.reset(); }
        std::optional<Change>& change;
    };
    std::optional<Change> change_;
    double objectiveScale_ = 1.0;  // the largest weight the objective has held since it was built
    std::uint64_t nextSymbol_ = 1;
    ConstraintId nextId_ = 1;
};

}  // namespace vx::layout
