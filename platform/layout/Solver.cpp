#include "layout/Solver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vx::layout {

namespace {

// A symbol's kind lives in its two low bits; 0 is no symbol.
enum Kind : int { external = 0, slack = 1, error = 2, dummy = 3 };
constexpr std::uint64_t none = 0;

int kindOf(std::uint64_t symbol) { return int(symbol & 3); }
bool isPivotable(std::uint64_t symbol) { return kindOf(symbol) == slack || kindOf(symbol) == error; }
bool isRequired(LayoutPriority priority) { return priority >= Priority::required; }

// A sum below this share of the larger of its parts has cancelled, and what is left of it is
// rounding. Relative, because coefficients from 1e-9 to 1e3 meet in one row: an absolute bound
// drops real cells made from small coefficients and keeps the rounding of large ones.
constexpr double cancelled = 1.0e-12;
bool cancels(double sum, double a, double b) { return std::fabs(sum) <= cancelled * std::max(std::fabs(a), std::fabs(b)); }
// A constraint that misses by less than this share of its scale holds: the rest is rounding.
constexpr double holds = 1.0e-9;
// A row that sums several constraints carries this share of each one's magnitude as rounding.
constexpr double rounding = 1.0e-12;

// An objective's coefficients are sums of weights of up to 1e10 times row coefficients, so their
// rounding grows with the largest weight: a cost counts only above this share of it.
constexpr double costTolerance = 1.0e-15;
// The objective is built afresh once the heaviest weight it holds is under this share of the
// heaviest it has held.
constexpr double rebuildBelow = 1.0e-2;
// Pivots in a row that leave the objective as it was before the choice of pivots turns to one
// that cannot go round in a circle.
constexpr std::size_t stalledPivots = 8;
// The tableau is suspect once it has held values this many times larger than it holds now, or
// after a pivot on a coefficient this much smaller than the largest of its row; then its values are
// brought back onto the constraints, and it is built afresh if a required one still misses by this
// share of its scale.
constexpr double suspectAbove = 1.0e3;
constexpr double illConditioned = 1.0e-6;
constexpr double verified = 1.0e-8;
// No pass needs more pivots than this many per symbol in a tableau that is right; beyond it the
// arithmetic has gone round in a circle.
constexpr std::size_t pivotsPerSymbol = 64;

}  // namespace

bool Solver::isFinite(const LinearConstraint& constraint) {
    bool finite = std::isfinite(constraint.expression.constant) && std::isfinite(constraint.priority);
    for (const auto& term : constraint.expression.terms) finite = finite && std::isfinite(term.coefficient);
    return finite;
}

double Solver::weight(LayoutPriority priority) {
    // Edits sit between the strongest optional priority and required.
    if (priority > 999) return 1.0e10;
    const double p = std::max(double(priority), 1.0);
    return std::pow(10.0, p / 125.0);
}

double Solver::magnitudeOf(const LinearConstraint& constraint) const {
    // What its terms add up from at the values now: rounding grows with that, not with the result.
    double magnitude = std::fabs(constraint.expression.constant);
    for (const auto& term : constraint.expression.terms) magnitude += std::fabs(term.coefficient * valueOf(term.variable));
    return magnitude;
}

double Solver::scaleOf(const LinearConstraint& constraint) const { return std::max(1.0, magnitudeOf(constraint)); }

bool Solver::beyondRounding(const Row& row, const LinearConstraint* own) const {
    // A row is a sum of constraints, and its markers' coefficients say how much of each: its
    // constant carries their rounding in that measure, besides what its own may miss by.
    double others = 0;
    for (const auto& [s, c] : row.cells) {
        if (auto owner = owners_.find(s); owner != owners_.end()) others += std::fabs(c) * magnitudeOf(*owner->second);
    }
    return std::fabs(row.constant) > (own ? holds * scaleOf(*own) : 0) + rounding * others;
}

bool Solver::belowZero(std::uint64_t symbol, const Row& row) const {
    if (row.constant >= 0) return false;
    auto owner = owners_.find(symbol);
    return beyondRounding(row, owner == owners_.end() ? nullptr : owner->second);
}

// ---- Row ----

double Solver::Row::coefficientFor(std::uint64_t symbol) const {
    auto it = std::lower_bound(cells.begin(), cells.end(), symbol, [](const auto& cell, std::uint64_t s) { return cell.first < s; });
    return it != cells.end() && it->first == symbol ? it->second : 0.0;
}

void Solver::Row::insert(std::uint64_t symbol, double coefficient) {
    auto it = std::lower_bound(cells.begin(), cells.end(), symbol, [](const auto& cell, std::uint64_t s) { return cell.first < s; });
    if (it != cells.end() && it->first == symbol) {
        const double sum = it->second + coefficient;
        if (cancels(sum, it->second, coefficient)) {
            cells.erase(it);
        } else {
            it->second = sum;
        }
    } else if (coefficient != 0.0) {
        cells.insert(it, {symbol, coefficient});
    }
}

void Solver::Row::insert(const Row& other, double coefficient) {
    constant += other.constant * coefficient;
    if (other.cells.empty()) return;
    // Both are sorted: one merge instead of a search per cell.
    std::vector<std::pair<std::uint64_t, double>> merged;
    merged.reserve(cells.size() + other.cells.size());
    auto a = cells.begin();
    auto b = other.cells.begin();
    while (a != cells.end() || b != other.cells.end()) {
        if (b == other.cells.end() || (a != cells.end() && a->first < b->first)) {
            merged.push_back(*a++);
        } else if (a == cells.end() || b->first < a->first) {
            const double c = b->second * coefficient;
            if (c != 0.0) merged.emplace_back(b->first, c);
            ++b;
        } else {
            const double added = b->second * coefficient;
            const double c = a->second + added;
            if (!cancels(c, a->second, added)) merged.emplace_back(a->first, c);
            ++a;
            ++b;
        }
    }
    cells.swap(merged);
}

bool Solver::Row::negligible(double coefficient) const {
    if (coefficient == 0.0) return true;
    double largest = 0;
    for (const auto& cell : cells) largest = std::max(largest, std::fabs(cell.second));
    return std::fabs(coefficient) <= cancelled * largest;
}

void Solver::Row::remove(std::uint64_t symbol) {
    auto it = std::lower_bound(cells.begin(), cells.end(), symbol, [](const auto& cell, std::uint64_t s) { return cell.first < s; });
    if (it != cells.end() && it->first == symbol) cells.erase(it);
}

void Solver::Row::reverseSign() {
    constant = -constant;
    for (auto& cell : cells) cell.second = -cell.second;
}

// Turns "0 = constant + c·symbol + rest" into "symbol = -(constant + rest) / c".
bool Solver::Row::solveFor(std::uint64_t symbol) {
    auto it = std::lower_bound(cells.begin(), cells.end(), symbol, [](const auto& cell, std::uint64_t s) { return cell.first < s; });
    const double pivot = it->second;
    const double factor = -1.0 / pivot;
    cells.erase(it);
    constant *= factor;
    double largest = 0;
    for (auto& cell : cells) {
        largest = std::max(largest, std::fabs(cell.second));
        cell.second *= factor;
    }
    return std::fabs(pivot) < illConditioned * largest;
}

// This row is lhs's; it becomes rhs's.
bool Solver::Row::solveFor(std::uint64_t lhs, std::uint64_t rhs) {
    insert(lhs, -1.0);
    return solveFor(rhs);
}

bool Solver::Row::substitute(std::uint64_t symbol, const Row& row) {
    auto it = std::lower_bound(cells.begin(), cells.end(), symbol, [](const auto& cell, std::uint64_t s) { return cell.first < s; });
    if (it == cells.end() || it->first != symbol) return false;
    const double coefficient = it->second;
    cells.erase(it);
    insert(row, coefficient);
    return true;
}

// ---- Solver ----

Solver::Solver() : objective_(std::make_unique<Row>()) {}
Solver::~Solver() = default;

std::uint64_t Solver::symbol(int kind) { return (nextSymbol_++ << 2) | std::uint64_t(kind); }

std::uint64_t Solver::variableSymbol(const Variable& variable) {
    auto [it, added] = variables_.try_emplace(variable.data_.get());
    if (added) {
        it->second.variable = variable;
        it->second.symbol = symbol(external);
        const std::size_t index = it->second.symbol >> 2;
        if (externals_.size() <= index) externals_.resize(index + 1 + index / 2, nullptr);
        externals_[index] = variable.data_.get();
    }
    ++it->second.uses;
    return it->second.symbol;
}

bool Solver::releaseVariables(const LinearConstraint& constraint) {
    bool lost = false;
    for (const auto& term : constraint.expression.terms) {
        auto it = variables_.find(term.variable.data_.get());
        if (it == variables_.end() || --it->second.uses > 0) continue;
        // No constraint speaks of it any more: take it out of the tableau. In exact arithmetic
        // it is in no row then; a row of its own with others' symbols in it holds what rounding
        // put there instead of in theirs, and goes only with a tableau built afresh.
        const auto s = it->second.symbol;
        if (auto row = rows_.find(s); row != rows_.end()) {
            lost = lost || !row->second.cells.empty();
            rows_.erase(row);
        }
        for (auto& [_, row] : rows_) row.remove(s);
        objective_->remove(s);
        externals_[s >> 2] = nullptr;
        variables_.erase(it);
    }
    return lost;
}

std::optional<Solver::ConstraintId> Solver::add(const LinearConstraint& constraint) {
    // One infinity or NaN would spread through every row it meets and stay there.
    if (!isFinite(constraint)) {
        throw std::invalid_argument("layout solver: a constraint with a coefficient, constant or priority that is not finite");
    }
    const ConstraintId id = nextId_++;
    Record record{constraint, {}};
    if (!insert(record)) {
        // A suspect tableau may turn down what holds: once more on a fresh one.
        if (!suspect_) return std::nullopt;
        rebuild();
        record.tag = {};
        if (!insert(record)) return std::nullopt;
    }
    own(constraints_.emplace(id, std::move(record)).first->second);
    const ChangeScope scope(change_, Change{id, std::nullopt, false});
    refreshIfRoundingGrew();
    return contains(id) ? std::optional(id) : std::nullopt;
}

bool Solver::insert(Record& record) {
    Row row = makeRow(record.constraint, record.tag);
    std::uint64_t subject = chooseSubject(row, record.tag);
    if (subject == none) {
        const bool allDummies =
            std::all_of(row.cells.begin(), row.cells.end(), [](const auto& cell) { return kindOf(cell.first) == dummy; });
        if (allDummies) {
            if (beyondRounding(row, &record.constraint)) {
                // Only required equalities end here; nothing of them is in the tableau yet.
                releaseVariables(record.constraint);
                return false;
            }
            // Implied by the required equalities there: what is left of the constant is rounding.
            row.constant = 0;
            subject = record.tag.marker;
        }
    }
    if (subject == none) {
        // A failed artificial pass leaves the tableau changed: keep a copy to go back to.
        const auto rows = rows_;
        const Row objective = *objective_;
        if (!addWithArtificialVariable(row, record.constraint)) {
            rows_ = rows;
            *objective_ = objective;
            infeasible_.clear();
            releaseVariables(record.constraint);
            return false;
        }
    } else {
        suspect_ = row.solveFor(subject) || suspect_;
        substitute(subject, row);
        rows_[subject] = std::move(row);
    }
    optimize(*objective_, objectiveScale_);
    return true;
}

void Solver::reset() {
    rows_.clear();
    highWater_ = costHighWater_ = 0;
    lastLargest_ = 1;
    lastLargestCost_ = 0;
    suspect_ = false;
    objective_ = std::make_unique<Row>();
    artificial_.reset();
    infeasible_.clear();
    weights_.clear();
    objectiveScale_ = 1.0;
    variables_.clear();
    std::fill(externals_.begin(), externals_.end(), nullptr);
}

void Solver::rebuild() {
    reset();
    // Edits come back with their last suggestion: it is their constraint's constant.
    owners_.clear();
    // The required ones first: the optional ones then move within what they allow, instead of
    // taking values far out that a later required one brings back.
    std::vector<ConstraintId> turnedDown;
    for (const bool requiredPass : {true, false}) {
        for (auto& [id, record] : constraints_) {
            if (isRequired(record.constraint.priority) != requiredPass) continue;
            record.tag = {};
            if (insert(record)) {
                own(record);
            } else {
                turnedDown.push_back(id);
            }
        }
    }
    // Held before, so only rounding turns one down: after the others it may hold. What still
    // cannot is the change being made, if it let the tableau take it (its rounding judged a
    // real miss as none): the change is undone, and the rest built again. Without one, the
    // solver can no longer keep it.
    for (const ConstraintId id : turnedDown) {
        Record& record = constraints_.at(id);
        record.tag = {};
        if (insert(record)) {
            own(record);
            continue;
        }
        if (change_ && !change_->undone) {
            change_->undone = true;
            if (auto changed = constraints_.find(change_->id); changed != constraints_.end()) {
                if (change_->previous) {
                    changed->second.constraint.expression.constant = *change_->previous;
                } else {
                    constraints_.erase(changed);
                }
            }
            rebuild();
            return;
        }
        constraints_.erase(id);
    }
    // What the tableau holds now is what later values are measured against.
    lastLargest_ = highWater_ = 1.0;
    for (const auto& [_, row] : rows_) lastLargest_ = highWater_ = std::max(highWater_, std::fabs(row.constant));
    lastLargestCost_ = costHighWater_ = 0;
    for (const auto& cell : objective_->cells) lastLargestCost_ = costHighWater_ = std::max(costHighWater_, std::fabs(cell.second));
}

void Solver::remove(ConstraintId id) {
    auto found = constraints_.find(id);
    if (found == constraints_.end()) return;
    Record record = std::move(found->second);
    constraints_.erase(found);
    owners_.erase(record.tag.marker);
    owners_.erase(record.tag.other);
    // Exact in exact arithmetic, and what rounding leaves of the error terms cancels away.
    removeFromObjective(record);

    // The marker is free from now on: make it basic and drop its row, which leaves the rest
    // of the tableau exactly the remaining constraints. A marker in no row (its column lost to
    // rounding) has nothing to take with it.
    const auto marker = record.tag.marker;
    if (rows_.erase(marker) == 0) {
        const auto leaving = markerLeavingRow(marker);
        if (leaving != none) pivot(leaving, marker);
        dropSymbol(marker);
    }
    // The other error variable is free too, and in exact arithmetic already in no row: drop
    // what rounding left of it.
    if (record.tag.other != none) dropSymbol(record.tag.other);
    infeasible_.clear();
    optimize(*objective_, objectiveScale_);
    if (releaseVariables(record.constraint)) {
        rebuild();
        return;
    }
    refreshIfRoundingGrew();
}

void Solver::own(const Record& record) {
    for (const auto s : {record.tag.marker, record.tag.other}) {
        if (s != none) owners_[s] = &record.constraint;
    }
}

void Solver::dropSymbol(std::uint64_t s) {
    rows_.erase(s);
    for (auto& [_, row] : rows_) row.remove(s);
    objective_->remove(s);
}

void Solver::removeFromObjective(const Record& record) {
    if (isRequired(record.constraint.priority)) return;
    const double w = weight(record.constraint.priority);
    if (auto it = weights_.find(w); it != weights_.end() && --it->second == 0) weights_.erase(it);
    const double largest = weights_.empty() ? 1.0 : weights_.rbegin()->first;
    if (largest < objectiveScale_ * rebuildBelow) {
        // The objective's costs carry rounding of the heaviest weight it held, which would
        // swamp the lighter ones left: build it afresh from them. Between bands of weight this
        // happens a few times at most, however many constraints go.
        rebuildObjective();
        objectiveScale_ = largest;
        return;
    }
    objectiveError(*objective_, record, -w);
}

// Adds weight × each error variable of the constraint, as the rows have it now.
void Solver::objectiveError(Row& objective, const Record& record, double w) const {
    for (const auto s : {record.tag.marker, record.tag.other}) {
        if (kindOf(s) != error) continue;
        if (auto basic = rows_.find(s); basic != rows_.end()) {
            objective.insert(basic->second, w);
        } else {
            objective.insert(s, w);
        }
    }
}

void Solver::rebuildObjective() {
    // The record being removed is no longer among the constraints.
    Row objective;
    for (const auto& [_, record] : constraints_) {
        if (!isRequired(record.constraint.priority)) objectiveError(objective, record, weight(record.constraint.priority));
    }
    *objective_ = std::move(objective);
}

Solver::Row Solver::makeRow(const LinearConstraint& constraint, Tag& tag) {
    Row row;
    row.constant = constraint.expression.constant;
    for (const auto& term : constraint.expression.terms) {
        // Every term is counted, as releaseVariables un-counts every term: a variable that
        // only a zero speaks of is no reason to take it from the constraints that hold it.
        const auto s = variableSymbol(term.variable);
        if (term.coefficient == 0.0) continue;
        auto basic = rows_.find(s);
        if (basic != rows_.end()) {
            row.insert(basic->second, term.coefficient);
        } else {
            row.insert(s, term.coefficient);
        }
    }
    const bool required = isRequired(constraint.priority);
    const double w = required ? 0 : weight(constraint.priority);
    if (!required) {
        ++weights_[w];
        objectiveScale_ = std::max(objectiveScale_, w);
    }
    if (constraint.relation == Relation::equal) {
        if (required) {
            tag.marker = symbol(dummy);
            row.insert(tag.marker, 1.0);
        } else {
            tag.marker = symbol(error);
            tag.other = symbol(error);
            tag.markerCoefficient = -1.0;
            tag.otherCoefficient = 1.0;
            row.insert(tag.marker, -1.0);
            row.insert(tag.other, 1.0);
            objective_->insert(tag.marker, w);
            objective_->insert(tag.other, w);
        }
    } else {
        // expression + slack = 0 for ≤, expression - slack = 0 for ≥, slack ≥ 0.
        const double c = constraint.relation == Relation::lessThanOrEqual ? 1.0 : -1.0;
        tag.marker = symbol(slack);
        tag.markerCoefficient = c;
        row.insert(tag.marker, c);
        if (!required) {
            tag.other = symbol(error);
            tag.otherCoefficient = -c;
            row.insert(tag.other, -c);
            objective_->insert(tag.other, w);
        }
    }
    if (row.constant < 0) row.reverseSign();
    return row;
}

std::uint64_t Solver::chooseSubject(const Row& row, const Tag& tag) const {
    // A variable when there is one, so that none is left at zero in the objective: of them the
    // one with the largest coefficient, since dividing by a small one blows the row's others up.
    std::uint64_t subject = none;
    double largest = 0;
    for (const auto& cell : row.cells) {
        if (kindOf(cell.first) == external && std::fabs(cell.second) > largest) {
            subject = cell.first;
            largest = std::fabs(cell.second);
        }
    }
    if (subject != none) return subject;
    if (isPivotable(tag.marker) && row.coefficientFor(tag.marker) < 0) return tag.marker;
    if (isPivotable(tag.other) && row.coefficientFor(tag.other) < 0) return tag.other;
    return none;
}

bool Solver::addWithArtificialVariable(const Row& row, const LinearConstraint& constraint) {
    // What is left of the artificial objective is rounding of the values the row started from
    // as much as of those it ends at.
    const double before = scaleOf(constraint);
    const auto art = symbol(slack);
    rows_[art] = row;
    artificial_ = std::make_unique<Row>(row);
    // Done once it is zero: what costs are left then are rounding, and a pivot on one moves the
    // other symbols of the row far enough to take it below zero again, past where it holds.
    optimize(*artificial_, 1.0, holds * before);
    const bool success = std::fabs(artificial_->constant) <= holds * before || !beyondRounding(*artificial_, &constraint);
    artificial_.reset();

    auto it = rows_.find(art);
    if (it != rows_.end()) {
        Row basic = std::move(it->second);
        rows_.erase(it);
        if (basic.cells.empty()) return success;
        if (!success) return false;
        // art = 0 must hold through another symbol of its row, the one with the largest
        // coefficient. With only dummies left the constraint is implied by required equalities:
        // a dummy becomes basic, so that it takes over when one of those goes. What is left of
        // art is rounding: dropped, so that this pivot moves no value (divided by a small
        // coefficient, it would move them far, past other constraints).
        basic.constant = 0;
        std::uint64_t entering = none;
        double largest = 0;
        for (const bool pivotable : {true, false}) {
            for (const auto& cell : basic.cells) {
                if (isPivotable(cell.first) == pivotable && std::fabs(cell.second) > largest) {
                    entering = cell.first;
                    largest = std::fabs(cell.second);
                }
            }
            if (entering != none) break;
        }
        suspect_ = basic.solveFor(art, entering) || suspect_;
        substitute(entering, basic);
        rows_[entering] = std::move(basic);
    }
    for (auto& [_, r] : rows_) r.remove(art);
    objective_->remove(art);
    return success;
}

void Solver::substitute(std::uint64_t s, const Row& row) {
    for (auto& [basic, r] : rows_) {
        if (!r.substitute(s, row)) continue;
        highWater_ = std::max(highWater_, std::fabs(r.constant));
        if (kindOf(basic) != external && r.constant < 0) infeasible_.push_back(basic);
    }
    if (objective_->substitute(s, row)) {
        for (const auto& cell : objective_->cells) costHighWater_ = std::max(costHighWater_, std::fabs(cell.second));
    }
    if (artificial_) artificial_->substitute(s, row);
}

void Solver::pivot(std::uint64_t leaving, std::uint64_t entering) {
    auto it = rows_.find(leaving);
    Row row = std::move(it->second);
    rows_.erase(it);
    suspect_ = row.solveFor(leaving, entering) || suspect_;
    highWater_ = std::max(highWater_, std::fabs(row.constant));
    substitute(entering, row);
    rows_[entering] = std::move(row);
}

void Solver::refreshIfRoundingGrew() {
    // Nothing to look at unless the tableau is suspect or a pivot since the last look took a
    // value or a cost far past the largest there were then: a window's resize costs no more.
    if (!suspect_ && highWater_ <= suspectAbove * lastLargest_ && costHighWater_ <= suspectAbove * lastLargestCost_) return;
    // Costs far larger than the objective holds now leave rounding that swamps the light
    // weights' costs: it is built afresh from the rows and lowered again.
    auto largestCost = [&] {
        double largest = 0;
        for (const auto& cell : objective_->cells) largest = std::max(largest, std::fabs(cell.second));
        return largest;
    };
    if (costHighWater_ > suspectAbove * largestCost()) {
        rebuildObjective();
        optimize(*objective_, objectiveScale_);
    }
    lastLargestCost_ = costHighWater_ = largestCost();
    // After values far larger than the tableau holds now, or a pivot on a coefficient far
    // smaller than its neighbours, rounding may swamp what is left: the values are brought back
    // onto the constraints, and if a required one still misses, the tableau is built afresh.
    // A tableau with such a pivot stays suspect until then: the coefficients it left may drop
    // a cell to rounding later on.
    double largest = 1.0;
    for (const auto& [_, row] : rows_) largest = std::max(largest, std::fabs(row.constant));
    if (highWater_ > suspectAbove * largest) suspect_ = true;
    lastLargest_ = highWater_ = largest;
    if (!suspect_) return;
    refine();
    if (!requiredHold()) rebuild();
}

bool Solver::requiredHold() const {
    for (const auto& [_, record] : constraints_) {
        const LinearConstraint& c = record.constraint;
        if (!isRequired(c.priority)) continue;
        double value = c.expression.constant;
        for (const auto& term : c.expression.terms) value += term.coefficient * valueOf(term.variable);
        const double miss = c.relation == Relation::equal ? value
                            : c.relation == Relation::lessThanOrEqual ? std::max(0.0, value)
                                                                      : std::min(0.0, value);
        if (std::fabs(miss) > verified * scaleOf(c)) return false;
    }
    return true;
}

double Solver::valueOf(const Variable& variable) const {
    if (auto v = variables_.find(variable.data_.get()); v != variables_.end()) {
        if (auto row = rows_.find(v->second.symbol); row != rows_.end()) return row->second.constant;
    }
    return 0;
}

void Solver::optimize(Row& objective, double scale, double enough) {
    const double tolerance = costTolerance * scale;
    const std::size_t limit = pivotsPerSymbol * (rows_.size() + objective.cells.size() + 1);
    // The steepest cost first: the lowest symbol instead would as soon take one whose tiny
    // coefficient moves it by millions and the rest of the tableau with it. Pivots that leave
    // the objective where it was may go round in a circle, though: after a few of them the
    // lowest symbol that lowers the cost, and on ties the lowest row (Bland), which cannot.
    std::size_t stalled = 0;
    // Every error is at least zero, so the objective cannot fall without end: a cost that no
    // row limits is what rounding left of one that cancelled, and it is passed over.
    std::vector<std::uint64_t> unlimited;
    for (std::size_t pivots = 0;; ++pivots) {
        if (objective.constant <= enough) return;
        const bool bland = stalled >= stalledPivots;
        std::uint64_t entering = none;
        double steepest = -tolerance;
        for (const auto& cell : objective.cells) {
            if (kindOf(cell.first) == dummy || cell.second >= steepest) continue;
            if (std::find(unlimited.begin(), unlimited.end(), cell.first) != unlimited.end()) continue;
            entering = cell.first;
            if (bland) break;
            steepest = cell.second;
        }
        if (entering == none) return;
        const auto leaving = leavingRowFor(entering);
        if (leaving == none) {
            unlimited.push_back(entering);
            continue;
        }
        if (pivots == limit) throw std::logic_error("layout solver: the optimisation does not end");
        const double before = objective.constant;
        pivot(leaving, entering);
        unlimited.clear();
        stalled = objective.constant < before ? 0 : stalled + 1;
    }
}

std::uint64_t Solver::leavingRowFor(std::uint64_t entering) const {
    double best = std::numeric_limits<double>::max();
    std::uint64_t found = none;
    for (const auto& [basic, row] : rows_) {
        if (kindOf(basic) == external) continue;
        const double c = row.coefficientFor(entering);
        if (c == 0.0 || (kindOf(basic) != dummy && c > 0)) continue;
        // A basic dummy is held at zero: it stops the entering symbol where it is.
        if (kindOf(basic) == dummy) {
            if (row.negligible(c)) continue;
            return basic;
        }
        const double ratio = std::max(0.0, -row.constant / c);
        if (ratio < best && !row.negligible(c)) {
            best = ratio;
            found = basic;
        }
    }
    return found;
}

bool Solver::dualOptimize() {
    const std::size_t limit = pivotsPerSymbol * (rows_.size() + objective_->cells.size() + 1);
    for (std::size_t pivots = 0; !infeasible_.empty(); ++pivots) {
        const auto leaving = infeasible_.back();
        infeasible_.pop_back();
        auto it = rows_.find(leaving);
        if (it == rows_.end() || kindOf(leaving) == external || !belowZero(leaving, it->second)) continue;
        // The entering symbol keeps the costs non-negative: the least cost per unit that
        // brings the row back, the lowest symbol on ties.
        std::uint64_t entering = none;
        double best = std::numeric_limits<double>::max();
        for (const auto& [s, c] : it->second.cells) {
            if (c > 0 && kindOf(s) != dummy && !it->second.negligible(c)) {
                const double ratio = std::max(0.0, objective_->coefficientFor(s)) / c;
                if (ratio < best) {
                    best = ratio;
                    entering = s;
                }
            }
        }
        if (entering == none) {
            // No way back to feasible: a required constraint cannot hold any more.
            infeasible_.clear();
            return false;
        }
        if (pivots == limit) throw std::logic_error("layout solver: the dual optimisation does not end");
        pivot(leaving, entering);
    }
    return true;
}

std::uint64_t Solver::markerLeavingRow(std::uint64_t marker) const {
    const double max = std::numeric_limits<double>::max();
    double r1 = max, r2 = max;
    std::uint64_t first = none, second = none, third = none;
    for (const auto& [basic, row] : rows_) {
        const double c = row.coefficientFor(marker);
        if (c == 0.0 || row.negligible(c)) continue;
        // A basic dummy must stay at zero whichever way the marker moves.
        if (kindOf(basic) == dummy) return basic;
        if (kindOf(basic) == external) {
            third = basic;
        } else if (c < 0) {
            const double r = -row.constant / c;
            if (r < r1) {
                r1 = r;
                first = basic;
            }
        } else {
            const double r = row.constant / c;
            if (r < r2) {
                r2 = r;
                second = basic;
            }
        }
    }
    return first != none ? first : second != none ? second : third;
}

void Solver::addEditVariable(const Variable& variable, LayoutPriority priority) {
    if (hasEditVariable(variable)) return;
    // Checked before the clamp, which would make infinity the strongest edit.
    if (!std::isfinite(priority)) throw std::invalid_argument("layout solver: an edit priority that is not finite");
    // An edit cannot be required: a suggestion has to be able to lose.
    const LayoutPriority p = std::min(priority, LayoutPriority(999.5));
    LinearConstraint constraint{Expression{{Term{variable, 1.0}}, 0.0}, Relation::equal, p};
    const auto id = add(constraint);
    if (id) edits_.emplace(variable.data_.get(), Edit{variable, *id});
}

void Solver::removeEditVariable(const Variable& variable) {
    auto it = edits_.find(variable.data_.get());
    if (it == edits_.end()) return;
    const auto id = it->second.constraint;
    edits_.erase(it);
    remove(id);
}

void Solver::suggestValue(const Variable& variable, double value) {
    auto it = edits_.find(variable.data_.get());
    // The edit constraint reads "variable - value = 0".
    if (it != edits_.end()) setConstant(it->second.constraint, -value);
}

bool Solver::setConstant(ConstraintId id, double constant) {
    if (!std::isfinite(constant)) throw std::invalid_argument("layout solver: a constant that is not finite");
    auto found = constraints_.find(id);
    if (found == constraints_.end()) return false;
    const ChangeScope scope(change_, Change{id, found->second.constraint.expression.constant, false});
    const bool moved = [&] {
        if (!moveConstant(found->second, constant)) {
            // A suspect tableau may turn down what holds: once more on a fresh one.
            if (!suspect_) return false;
            rebuild();
            found = constraints_.find(id);
            if (found == constraints_.end() || !moveConstant(found->second, constant)) return false;
        }
        refreshIfRoundingGrew();
        return true;
    }();
    return moved && !change_->undone;
}

bool Solver::shiftMarker(std::uint64_t marker, double by) {
    // A basic dummy's row holds only dummies: the required equalities it stands for are tied,
    // and moving one of them alone cannot hold.
    bool tied = false;
    auto moved = [&](std::uint64_t s, const Row& row) {
        if (kindOf(s) == dummy) {
            tied = tied || beyondRounding(row, owners_.at(s));
        } else if (kindOf(s) != external && row.constant < 0) {
            infeasible_.push_back(s);
        }
    };
    if (auto basic = rows_.find(marker); basic != rows_.end()) {
        basic->second.add(-by);
        moved(marker, basic->second);
        return !tied;
    }
    for (auto& [s, row] : rows_) {
        const double c = row.coefficientFor(marker);
        if (c == 0.0) continue;
        row.add(c * by);
        moved(s, row);
    }
    return !tied;
}

void Solver::refine() {
    // Each constraint's residual at the values now, from its own coefficients, moves its
    // marker as a change of its constant would: the values come back onto the constraints,
    // whatever rounding the tableau's history left in its constants.
    auto symbolValue = [&](std::uint64_t s) {
        auto row = rows_.find(s);
        return row == rows_.end() ? 0.0 : row->second.constant;
    };
    for (const auto& [_, record] : constraints_) {
        const LinearConstraint& c = record.constraint;
        const Tag& tag = record.tag;
        double residual = c.expression.constant + tag.markerCoefficient * symbolValue(tag.marker);
        if (tag.other != none) residual += tag.otherCoefficient * symbolValue(tag.other);
        for (const auto& term : c.expression.terms) residual += term.coefficient * valueOf(term.variable);
        if (residual != 0.0) shiftMarker(tag.marker, residual / tag.markerCoefficient);
    }
    // Implied equalities hold exactly, and what rounding left below zero goes back.
    for (auto& [s, row] : rows_) {
        if (kindOf(s) == dummy) row.constant = 0;
    }
    if (!dualOptimize()) {
        rebuild();
        return;
    }
    optimize(*objective_, objectiveScale_);
}

bool Solver::moveConstant(Record& record, double constant) {
    const Tag& tag = record.tag;
    // With constant k + δ the row reads as before with the marker m = m' + δ / c, m' the
    // marker from now on: shift m's appearances by that much.
    const double previous = record.constraint.expression.constant;
    const double shift = (constant - previous) / tag.markerCoefficient;
    if (shift == 0.0) {
        record.constraint.expression.constant = constant;
        return true;
    }
    if (!shiftMarker(tag.marker, shift)) {
        shiftMarker(tag.marker, -shift);
        infeasible_.clear();
        return false;
    }
    record.constraint.expression.constant = constant;
    if (dualOptimize()) {
        optimize(*objective_, objectiveScale_);
        return true;
    }
    // The tableau is left half-way: build it again as it was.
    record.constraint.expression.constant = previous;
    rebuild();
    return false;
}

void Solver::updateVariables() {
    // Two straight walks instead of a tree search per variable: every variable to 0, then
    // the basic ones to their rows' constants.
    for (auto& [_, entry] : variables_) entry.variable.data_->value = 0.0;
    for (const auto& [s, row] : rows_) {
        if (kindOf(s) != external) continue;
        if (Variable::Data* data = externals_[s >> 2]) data->value = row.constant;
    }
}

}  // namespace vx::layout
