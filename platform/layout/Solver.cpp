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
bool nearZero(double value) { return std::fabs(value) < 1.0e-8; }
bool isRequired(LayoutPriority priority) { return priority >= Priority::required; }

// An objective's coefficients are sums of weights of up to 1e10 times row coefficients, so their
// rounding grows with the largest weight: a cost counts only above this share of it.
constexpr double costTolerance = 1.0e-13;
// No pass needs more pivots than this many per symbol in a tableau that is right; beyond it the
// arithmetic has gone round in a circle.
constexpr std::size_t pivotsPerSymbol = 64;

}  // namespace

double Solver::weight(LayoutPriority priority) {
    // Edits sit between the strongest optional priority and required.
    if (priority > 999) return 1.0e10;
    const double p = std::max(double(priority), 1.0);
    return std::pow(10.0, p / 125.0);
}

// ---- Row ----

double Solver::Row::coefficientFor(std::uint64_t symbol) const {
    auto it = std::lower_bound(cells.begin(), cells.end(), symbol, [](const auto& cell, std::uint64_t s) { return cell.first < s; });
    return it != cells.end() && it->first == symbol ? it->second : 0.0;
}

void Solver::Row::insert(std::uint64_t symbol, double coefficient) {
    auto it = std::lower_bound(cells.begin(), cells.end(), symbol, [](const auto& cell, std::uint64_t s) { return cell.first < s; });
    if (it != cells.end() && it->first == symbol) {
        it->second += coefficient;
        if (nearZero(it->second)) cells.erase(it);
    } else if (!nearZero(coefficient)) {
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
            if (!nearZero(c)) merged.emplace_back(b->first, c);
            ++b;
        } else {
            const double c = a->second + b->second * coefficient;
            if (!nearZero(c)) merged.emplace_back(a->first, c);
            ++a;
            ++b;
        }
    }
    cells.swap(merged);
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
void Solver::Row::solveFor(std::uint64_t symbol) {
    auto it = std::lower_bound(cells.begin(), cells.end(), symbol, [](const auto& cell, std::uint64_t s) { return cell.first < s; });
    const double factor = -1.0 / it->second;
    cells.erase(it);
    constant *= factor;
    for (auto& cell : cells) cell.second *= factor;
}

// This row is lhs's; it becomes rhs's.
void Solver::Row::solveFor(std::uint64_t lhs, std::uint64_t rhs) {
    insert(lhs, -1.0);
    solveFor(rhs);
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

void Solver::releaseVariables(const LinearConstraint& constraint) {
    for (const auto& term : constraint.expression.terms) {
        auto it = variables_.find(term.variable.data_.get());
        if (it == variables_.end() || --it->second.uses > 0) continue;
        // No constraint speaks of it any more: take it out of the tableau.
        const auto s = it->second.symbol;
        rows_.erase(s);
        for (auto& [_, row] : rows_) row.remove(s);
        objective_->remove(s);
        externals_[s >> 2] = nullptr;
        variables_.erase(it);
    }
}

std::optional<Solver::ConstraintId> Solver::add(const LinearConstraint& constraint) {
    // One infinity or NaN would spread through every row it meets and stay there.
    bool finite = std::isfinite(constraint.expression.constant);
    for (const auto& term : constraint.expression.terms) finite = finite && std::isfinite(term.coefficient);
    if (!finite) throw std::invalid_argument("layout solver: a constraint with a coefficient or constant that is not finite");
    const ConstraintId id = nextId_++;
    Record record{constraint, {}};
    if (!insert(record)) return std::nullopt;
    constraints_.emplace(id, std::move(record));
    return id;
}

bool Solver::insert(Record& record) {
    Row row = makeRow(record.constraint, record.tag);
    std::uint64_t subject = chooseSubject(row, record.tag);
    if (subject == none) {
        const bool allDummies =
            std::all_of(row.cells.begin(), row.cells.end(), [](const auto& cell) { return kindOf(cell.first) == dummy; });
        if (allDummies) {
            if (!nearZero(row.constant)) {
                // Only required equalities end here; nothing of them is in the tableau yet.
                releaseVariables(record.constraint);
                return false;
            }
            subject = record.tag.marker;
        }
    }
    if (subject == none) {
        // A failed artificial pass leaves the tableau changed: keep a copy to go back to.
        const auto rows = rows_;
        const Row objective = *objective_;
        if (!addWithArtificialVariable(row)) {
            rows_ = rows;
            *objective_ = objective;
            infeasible_.clear();
            releaseVariables(record.constraint);
            return false;
        }
    } else {
        row.solveFor(subject);
        substitute(subject, row);
        rows_[subject] = std::move(row);
    }
    optimize(*objective_, objectiveScale_);
    return true;
}

void Solver::reset() {
    rows_.clear();
    objective_ = std::make_unique<Row>();
    artificial_.reset();
    infeasible_.clear();
    objectiveScale_ = 1.0;
    variables_.clear();
    std::fill(externals_.begin(), externals_.end(), nullptr);
}

void Solver::rebuild() {
    reset();
    // Edits come back with their last suggestion: it is their constraint's constant.
    for (auto& [_, record] : constraints_) {
        record.tag = {};
        insert(record);
    }
}

void Solver::remove(ConstraintId id) {
    auto found = constraints_.find(id);
    if (found == constraints_.end()) return;
    Record record = std::move(found->second);
    constraints_.erase(found);

    // The marker is free from now on: make it basic and drop its row, which leaves the rest
    // of the tableau exactly the remaining constraints. A marker in no row (its column lost to
    // rounding) has nothing to take with it.
    const auto marker = record.tag.marker;
    if (rows_.erase(marker) == 0) {
        const auto leaving = markerLeavingRow(marker);
        if (leaving != none) {
            pivot(leaving, marker);
            rows_.erase(marker);
        }
    }
    // The other error variable is free too, and in exact arithmetic already in no row: drop
    // what rounding left of it.
    if (record.tag.other != none) dropSymbol(record.tag.other);
    infeasible_.clear();
    rebuildObjective();
    optimize(*objective_, objectiveScale_);
    releaseVariables(record.constraint);
}

void Solver::dropSymbol(std::uint64_t s) {
    rows_.erase(s);
    for (auto& [_, row] : rows_) row.remove(s);
    objective_->remove(s);
}

void Solver::rebuildObjective() {
    // Σ weight × error of the optional constraints, from the rows as they are: exact, where
    // taking each removed constraint's share away would leave its rounding behind.
    Row objective;
    for (const auto& [_, record] : constraints_) {
        if (isRequired(record.constraint.priority)) continue;
        const double w = weight(record.constraint.priority);
        for (const auto s : {record.tag.marker, record.tag.other}) {
            if (kindOf(s) != error) continue;
            if (auto basic = rows_.find(s); basic != rows_.end()) {
                objective.insert(basic->second, w);
            } else {
                objective.insert(s, w);
            }
        }
    }
    *objective_ = std::move(objective);
}

Solver::Row Solver::makeRow(const LinearConstraint& constraint, Tag& tag) {
    Row row;
    row.constant = constraint.expression.constant;
    for (const auto& term : constraint.expression.terms) {
        if (nearZero(term.coefficient)) continue;
        const auto s = variableSymbol(term.variable);
        auto basic = rows_.find(s);
        if (basic != rows_.end()) {
            row.insert(basic->second, term.coefficient);
        } else {
            row.insert(s, term.coefficient);
        }
    }
    const bool required = isRequired(constraint.priority);
    const double w = required ? 0 : weight(constraint.priority);
    objectiveScale_ = std::max(objectiveScale_, w);
    if (constraint.relation == Relation::equal) {
        if (required) {
            tag.marker = symbol(dummy);
            row.insert(tag.marker, 1.0);
        } else {
            tag.marker = symbol(error);
            tag.other = symbol(error);
            tag.markerCoefficient = -1.0;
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
            row.insert(tag.other, -c);
            objective_->insert(tag.other, w);
        }
    }
    if (row.constant < 0) row.reverseSign();
    return row;
}

std::uint64_t Solver::chooseSubject(const Row& row, const Tag& tag) const {
    for (const auto& cell : row.cells) {
        if (kindOf(cell.first) == external) return cell.first;
    }
    if (isPivotable(tag.marker) && row.coefficientFor(tag.marker) < 0) return tag.marker;
    if (isPivotable(tag.other) && row.coefficientFor(tag.other) < 0) return tag.other;
    return none;
}

bool Solver::addWithArtificialVariable(const Row& row) {
    const auto art = symbol(slack);
    rows_[art] = row;
    artificial_ = std::make_unique<Row>(row);
    optimize(*artificial_, 1.0);
    const bool success = nearZero(artificial_->constant);
    artificial_.reset();

    auto it = rows_.find(art);
    if (it != rows_.end()) {
        Row basic = std::move(it->second);
        rows_.erase(it);
        if (basic.cells.empty()) return success;
        if (!success) return false;
        // art = 0 must hold through another symbol of its row. With only dummies left the
        // constraint is implied by required equalities: a dummy becomes basic, so that it
        // takes over when one of those goes.
        std::uint64_t entering = none;
        for (const auto& cell : basic.cells) {
            if (isPivotable(cell.first)) {
                entering = cell.first;
                break;
            }
        }
        if (entering == none) entering = basic.cells.front().first;
        basic.solveFor(art, entering);
        substitute(entering, basic);
        rows_[entering] = std::move(basic);
    }
    for (auto& [_, r] : rows_) r.remove(art);
    objective_->remove(art);
    return success;
}

void Solver::substitute(std::uint64_t s, const Row& row) {
    for (auto& [basic, r] : rows_) {
        if (r.substitute(s, row) && kindOf(basic) != external && r.constant < 0) infeasible_.push_back(basic);
    }
    objective_->substitute(s, row);
    if (artificial_) artificial_->substitute(s, row);
}

void Solver::pivot(std::uint64_t leaving, std::uint64_t entering) {
    auto it = rows_.find(leaving);
    Row row = std::move(it->second);
    rows_.erase(it);
    row.solveFor(leaving, entering);
    substitute(entering, row);
    rows_[entering] = std::move(row);
}

void Solver::optimize(Row& objective, double scale) {
    const double tolerance = costTolerance * scale;
    const std::size_t limit = pivotsPerSymbol * (rows_.size() + objective.cells.size() + 1);
    for (std::size_t pivots = 0;; ++pivots) {
        // The lowest symbol that lowers the cost, and on ties the lowest row (Bland): no cycles.
        std::uint64_t entering = none;
        for (const auto& cell : objective.cells) {
            if (kindOf(cell.first) != dummy && cell.second < -tolerance) {
                entering = cell.first;
                break;
            }
        }
        if (entering == none) return;
        const auto leaving = leavingRowFor(entering);
        if (leaving == none) throw std::logic_error("layout solver: the objective is unbounded");
        if (pivots == limit) throw std::logic_error("layout solver: the optimisation does not end");
        pivot(leaving, entering);
    }
}

std::uint64_t Solver::leavingRowFor(std::uint64_t entering) const {
    double best = std::numeric_limits<double>::max();
    std::uint64_t found = none;
    for (const auto& [basic, row] : rows_) {
        if (kindOf(basic) == external) continue;
        const double c = row.coefficientFor(entering);
        if (c == 0.0) continue;
        // A basic dummy is held at zero: it stops the entering symbol where it is.
        if (kindOf(basic) == dummy) return basic;
        if (c < 0) {
            const double ratio = std::max(0.0, -row.constant / c);
            if (ratio < best) {
                best = ratio;
                found = basic;
            }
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
        if (it == rows_.end() || kindOf(leaving) == external || it->second.constant >= -1.0e-8) continue;
        // The entering symbol keeps the costs non-negative: the least cost per unit that
        // brings the row back, the lowest symbol on ties.
        std::uint64_t entering = none;
        double best = std::numeric_limits<double>::max();
        for (const auto& [s, c] : it->second.cells) {
            if (c > 0 && kindOf(s) != dummy) {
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
        if (c == 0.0) continue;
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
    // An edit cannot be required: a suggestion has to be able to lose.
    const LayoutPriority p = std::min(priority, LayoutPriority(999.5));
    LinearConstraint constraint{Expression{{Term{variable, 1.0}}, 0.0}, Relation::equal, p};
    const auto id = add(constraint);
    edits_.emplace(variable.data_.get(), Edit{variable, *id});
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
    Record& record = found->second;
    const Tag& tag = record.tag;
    // With constant k + δ the row reads as before with the marker m = m' + δ / c, m' the
    // marker from now on: shift m's appearances by that much.
    const double previous = record.constraint.expression.constant;
    const double shift = (constant - previous) / tag.markerCoefficient;
    if (shift == 0.0) {
        record.constraint.expression.constant = constant;
        return true;
    }
    // A basic dummy's row holds only dummies: the required equalities it stands for are tied,
    // and moving one of them alone cannot hold.
    bool tiedEqualityMoved = false;
    auto move = [&](double by) {
        tiedEqualityMoved = false;
        auto moved = [&](std::uint64_t s, const Row& row) {
            if (kindOf(s) == dummy) {
                tiedEqualityMoved = tiedEqualityMoved || !nearZero(row.constant);
            } else if (kindOf(s) != external && row.constant < 0) {
                infeasible_.push_back(s);
            }
        };
        if (auto basic = rows_.find(tag.marker); basic != rows_.end()) {
            basic->second.add(-by);
            moved(tag.marker, basic->second);
            return;
        }
        for (auto& [s, row] : rows_) {
            const double c = row.coefficientFor(tag.marker);
            if (c == 0.0) continue;
            row.add(c * by);
            moved(s, row);
        }
    };
    move(shift);
    if (tiedEqualityMoved) {
        move(-shift);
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
