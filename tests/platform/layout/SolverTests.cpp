#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout/Solver.hpp"

namespace vx::layout {
namespace {

using R = Relation;

// a·x + b·y + c·z + k  relation  0, at a priority.
struct Row {
    double a, b, c, k;
    Relation relation;
    LayoutPriority priority;
};

struct Case {
    const char* name;
    std::vector<Row> rows;
    std::array<double, 3> expected;  // x, y, z
    std::vector<int> refused;        // indices of rows the solver turns down
};

class SolverCases : public ::testing::TestWithParam<Case> {};

TEST_P(SolverCases, SolvesAndRefusesAsExpected) {
    const Case& c = GetParam();
    Variable x("x"), y("y"), z("z");
    Solver solver;
    std::vector<int> refused;
    for (int i = 0; i < int(c.rows.size()); ++i) {
        const Row& r = c.rows[i];
        LinearConstraint constraint{Expression{{{x, r.a}, {y, r.b}, {z, r.c}}, r.k}, r.relation, r.priority};
        if (!solver.add(constraint)) refused.push_back(i);
    }
    solver.updateVariables();
    EXPECT_EQ(refused, c.refused);
    EXPECT_NEAR(x.value(), c.expected[0], 1e-6);
    EXPECT_NEAR(y.value(), c.expected[1], 1e-6);
    EXPECT_NEAR(z.value(), c.expected[2], 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SolverCases,
    ::testing::Values(
        Case{"RequiredEquality", {{1, 0, 0, -10, R::equal, 1000}}, {10, 0, 0}, {}},
        Case{"RequiredInequalityBeatsOptionalEquality",
             {{1, 0, 0, -5, R::equal, 500}, {1, 0, 0, -10, R::greaterThanOrEqual, 1000}},
             {10, 0, 0},
             {}},
        Case{"OptionalInequalityMetWhenItCanBe",
             {{1, 0, 0, -20, R::lessThanOrEqual, 250}, {1, 0, 0, -15, R::equal, 250}},
             {15, 0, 0},
             {}},
        Case{"HigherPriorityWins",
             {{1, 0, 0, -20, R::equal, 250}, {1, 0, 0, -10, R::equal, 750}},
             {10, 0, 0},
             {}},
        Case{"NeighbouringPrioritiesStillOrdered",
             {{1, 0, 0, -20, R::equal, 250}, {1, 0, 0, -10, R::equal, 251}},
             {10, 0, 0},
             {}},
        // y = x + 50, z = y + 50; z ≤ 100 required; x wants 40 at 500, y wants 60 at 250.
        Case{"ChainPushedBackByABound",
             {{-1, 1, 0, -50, R::equal, 1000},
              {0, -1, 1, -50, R::equal, 1000},
              {0, 0, 1, -100, R::lessThanOrEqual, 1000},
              {1, 0, 0, -40, R::equal, 500},
              {0, 1, 0, -60, R::equal, 250}},
             {0, 50, 100},
             {}},
        Case{"ConflictingRequiredEqualitiesKeepTheFirst",
             {{1, 0, 0, -10, R::equal, 1000}, {1, 0, 0, -20, R::equal, 1000}},
             {10, 0, 0},
             {1}},
        Case{"ConflictingRequiredInequalitiesKeepTheFirst",
             {{1, 0, 0, -10, R::greaterThanOrEqual, 1000},
              {1, 0, 0, -5, R::lessThanOrEqual, 1000},
              {1, 0, 0, -7, R::equal, 500}},
             {10, 0, 0},
             {1}},
        // x + y = 100 and x = 30 fixed; a third required y = 80 cannot hold; the solver
        // goes on as before: z = y at 500.
        Case{"RefusalLeavesTheRestIntact",
             {{1, 1, 0, -100, R::equal, 1000},
              {1, 0, 0, -30, R::equal, 1000},
              {0, 1, 0, -80, R::equal, 1000},
              {0, -1, 1, 0, R::equal, 500}},
             {30, 70, 70},
             {2}},
        Case{"ContradictionWithoutVariables", {{0, 0, 0, 1, R::equal, 1000}, {1, 0, 0, -3, R::equal, 1000}}, {3, 0, 0}, {0}},
        // Coefficients a trillion times apart in one system: values come out as exactly as
        // near-1 ones do.
        Case{"TrillionfoldCoefficientBesideOne",
             {{1e12, 0, 0, -7e12, R::equal, 1000}, {-1, 1, 0, -10, R::equal, 1000}, {0, 1, 0, 0, R::lessThanOrEqual, 500}},
             {7, 17, 0},
             {}},
        Case{"TrillionthCoefficientKeepsItsBound",
             {{1e-12, 0, 0, -1e-10, R::greaterThanOrEqual, 1000}, {1, 0, 0, -50, R::lessThanOrEqual, 500}},
             {100, 0, 0},
             {}},
        Case{"TrillionfoldTermsDefineASmallValue",
             {{1e12, -1, 0, 0, R::equal, 1000}, {0, 1, 0, -5, R::equal, 1000}, {0, 0, 1, -1e12, R::equal, 750}},
             {5e-12, 5, 1e12},
             {}},
        // Equal strengths in conflict: the sum of the misses is least at their median.
        Case{"FiveEqualStrengthConflicts",
             {{1, 0, 0, -10, R::equal, 500},
              {1, 0, 0, -50, R::equal, 500},
              {1, 0, 0, -20, R::equal, 500},
              {1, 0, 0, -40, R::equal, 500},
              {1, 0, 0, -30, R::equal, 500}},
             {30, 0, 0},
             {}},
        Case{"WidthSharedBetweenTwoByWeight",
             // x + y = 100; x wants 80 at 750, y wants 80 at 250.
             {{1, 1, 0, -100, R::equal, 1000}, {1, 0, 0, -80, R::equal, 750}, {0, 1, 0, -80, R::equal, 250}},
             {80, 20, 0},
             {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Solver, RemovingAConstraintRestoresWhatItOverrode) {
    Variable x("x");
    Solver solver;
    const auto low = solver.add({Expression{{{x, 1}}, -20}, R::equal, 250});
    const auto high = solver.add({Expression{{{x, 1}}, -10}, R::equal, 750});
    ASSERT_TRUE(low && high);
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 10, 1e-9);
    solver.remove(*high);
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 20, 1e-9);
    EXPECT_FALSE(solver.contains(*high));
    solver.remove(*high);  // twice: nothing
    solver.remove(*low);
    EXPECT_EQ(solver.size(), 0u);
    // Every variable is gone from the tableau: a new constraint starts afresh.
    ASSERT_TRUE(solver.add({Expression{{{x, 1}}, -5}, R::equal, 1000}));
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 5, 1e-9);
}

TEST(Solver, RemovingARequiredConstraintFreesItsVariables) {
    Variable x("x"), y("y");
    Solver solver;
    const auto tie = solver.add({Expression{{{x, 1}, {y, -1}}, 0}, R::equal, 1000});
    ASSERT_TRUE(solver.add({Expression{{{x, 1}}, -10}, R::equal, 1000}));
    ASSERT_TRUE(solver.add({Expression{{{y, 1}}, -40}, R::equal, 100}));
    solver.updateVariables();
    EXPECT_NEAR(y.value(), 10, 1e-9);
    solver.remove(*tie);
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 10, 1e-9);
    EXPECT_NEAR(y.value(), 40, 1e-9);
}

// A column as the window layer builds it: each item's top is the previous one's bottom,
// every left and right pinned to a container whose width is edited.
TEST(Solver, EditVariableMovesAPinnedColumn) {
    Solver solver;
    Variable width("width");
    solver.addEditVariable(width, Priority::required);
    solver.suggestValue(width, 300);
    constexpr int count = 50;
    std::vector<Variable> tops, lefts, widths;
    for (int i = 0; i < count; ++i) {
        tops.emplace_back();
        lefts.emplace_back();
        widths.emplace_back();
        ASSERT_TRUE(solver.add({Expression{{{lefts[i], 1}}, -8}, R::equal, 1000}));
        // left + width = container width - 8
        ASSERT_TRUE(solver.add({Expression{{{lefts[i], 1}, {widths[i], 1}, {width, -1}}, 8}, R::equal, 1000}));
        if (i == 0) {
            ASSERT_TRUE(solver.add({Expression{{{tops[i], 1}}, 0}, R::equal, 1000}));
        } else {
            ASSERT_TRUE(solver.add({Expression{{{tops[i], 1}, {tops[i - 1], -1}}, -20}, R::equal, 1000}));
        }
    }
    for (double w : {300.0, 500.0, 120.0, 16.0}) {
        solver.suggestValue(width, w);
        solver.updateVariables();
        EXPECT_NEAR(width.value(), w, 1e-9);
        EXPECT_NEAR(widths[count - 1].value(), w - 16, 1e-9);
        EXPECT_NEAR(lefts[17].value(), 8, 1e-9);
        EXPECT_NEAR(tops[count - 1].value(), 20.0 * (count - 1), 1e-9);
    }
    // The suggestion yields to a required bound, and is back when the bound goes.
    const auto atLeast = solver.add({Expression{{{width, 1}}, -200}, R::greaterThanOrEqual, 1000});
    ASSERT_TRUE(atLeast);
    solver.suggestValue(width, 150);
    solver.updateVariables();
    EXPECT_NEAR(width.value(), 200, 1e-9);
    solver.remove(*atLeast);
    solver.updateVariables();
    EXPECT_NEAR(width.value(), 150, 1e-9);
    solver.removeEditVariable(width);
    EXPECT_FALSE(solver.hasEditVariable(width));
}

// Moving constants in place, as a window resize does, for each kind of constraint.
TEST(Solver, ConstantsMoveInPlace) {
    Variable x("x"), y("y");
    Solver solver;
    const auto low = solver.add({Expression{{{x, 1}}, 0}, R::equal, 250});             // x wants 0
    const auto atLeast = solver.add({Expression{{{x, 1}}, -10}, R::greaterThanOrEqual, 1000});  // x ≥ 10
    const auto tie = solver.add({Expression{{{y, 1}, {x, -1}}, -5}, R::equal, 1000});   // y = x + 5
    const auto below = solver.add({Expression{{{y, 1}}, -100}, R::lessThanOrEqual, 1000});  // y ≤ 100
    ASSERT_TRUE(low && atLeast && tie && below);
    struct Step {
        Solver::ConstraintId id;
        double constant;
        bool held;
        double x, y;
    };
    const Step steps[] = {
        {*atLeast, -20, true, 20, 25},   // the bound moves up
        {*tie, 10, true, 20, 10},        // y = x - 10
        {*low, -60, true, 60, 50},       // the wish moves past the bound
        {*below, -40, true, 50, 40},     // y ≤ 40 now caps x through the tie
        {*atLeast, -70, false, 50, 40},  // x ≥ 70 contradicts y ≤ 40: refused, nothing changes
        {*below, -90, true, 60, 50},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(solver.setConstant(step.id, step.constant), step.held) << step.constant;
        solver.updateVariables();
        EXPECT_NEAR(x.value(), step.x, 1e-9) << step.constant;
        EXPECT_NEAR(y.value(), step.y, 1e-9) << step.constant;
    }
    EXPECT_EQ(solver.size(), 4u);
}

TEST(Solver, EditSurvivesARefusedConstraint) {
    Solver solver;
    Variable w("w"), x("x");
    solver.addEditVariable(w, 999);
    solver.suggestValue(w, 80);
    ASSERT_TRUE(solver.add({Expression{{{x, 1}, {w, -0.5}}, 0}, R::equal, 1000}));  // x = w / 2
    ASSERT_TRUE(solver.add({Expression{{{x, 1}}, -10}, R::greaterThanOrEqual, 1000}));
    // x ≤ 5 contradicts x ≥ 10 and is refused through the artificial pass.
    EXPECT_FALSE(solver.add({Expression{{{x, 1}}, -5}, R::lessThanOrEqual, 1000}));
    solver.suggestValue(w, 100);
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 50, 1e-9);
    solver.suggestValue(w, 4);
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 10, 1e-9);
    EXPECT_NEAR(w.value(), 20, 1e-9);
}

// A term with a zero or tiny coefficient is counted as a use of its variable both ways: taking
// the constraint away again leaves the variable to the constraints that hold it.
class NegligibleTerms : public ::testing::TestWithParam<double> {};

TEST_P(NegligibleTerms, RemovingTheirConstraintLeavesTheVariableHeld) {
    Variable width("width"), label("label");
    Solver solver;
    ASSERT_TRUE(solver.add({Expression{{{label, 1}}, -100}, R::equal, 1000}));  // label == 100
    // width >= coefficient × label + 10, and away again
    const auto loose = solver.add({Expression{{{width, 1}, {label, -GetParam()}}, -10}, R::greaterThanOrEqual, 1000});
    ASSERT_TRUE(loose);
    solver.remove(*loose);
    ASSERT_TRUE(solver.add({Expression{{{width, 1}, {label, -1}}, 0}, R::equal, 1000}));  // width == label
    solver.updateVariables();
    EXPECT_NEAR(label.value(), 100, 1e-9);
    EXPECT_NEAR(width.value(), 100, 1e-9);
    // The required label == 100 still holds: a constraint against it is turned down.
    EXPECT_FALSE(solver.add({Expression{{{label, 1}}, -50}, R::equal, 1000}));
}

INSTANTIATE_TEST_SUITE_P(Coefficients, NegligibleTerms, ::testing::Values(0.0, 1e-9, -1e-9, 1e-12));

// Terms of one variable that cancel each other count as uses too, both ways.
TEST(Solver, TermsThatCancelLeaveTheVariableHeld) {
    Variable x("x");
    Solver solver;
    ASSERT_TRUE(solver.add({Expression{{{x, 1}}, -30}, R::equal, 1000}));
    const auto cancelled = solver.add({Expression{{{x, 2}, {x, -2}}, 5}, R::greaterThanOrEqual, 1000});  // 5 >= 0
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(solver.add({Expression{{{x, 0.5}, {x, -0.5}}, 5}, R::lessThanOrEqual, 1000}));  // 5 <= 0
    solver.remove(*cancelled);
    solver.updateVariables();
    EXPECT_EQ(x.value(), 30);
    EXPECT_FALSE(solver.add({Expression{{{x, 1}}, -40}, R::equal, 1000}));
}

// Tolerances that follow the magnitudes: coefficients far from 1 keep what they mean.
TEST(Solver, SmallCoefficientsKeepTheirMeaning) {
    Solver solver;
    Variable a("a"), b("b"), c("c"), d("d"), x("x"), y("y");
    // a = 0.001·b, b = 0.001·c, c = 0.005·d, d = 1e7: a chain whose products pass 1e-8.
    ASSERT_TRUE(solver.add({Expression{{{a, 1}, {b, -0.001}}, 0}, R::equal, 1000}));
    ASSERT_TRUE(solver.add({Expression{{{b, 1}, {c, -0.001}}, 0}, R::equal, 1000}));
    ASSERT_TRUE(solver.add({Expression{{{c, 1}, {d, -0.005}}, 0}, R::equal, 1000}));
    ASSERT_TRUE(solver.add({Expression{{{d, 1}}, -1e7}, R::equal, 1000}));
    // 1e-9·x >= 7.2e-8, that is x >= 72, against a wish for x = 0.
    ASSERT_TRUE(solver.add({Expression{{{x, 1e-9}}, -7.2e-8}, R::greaterThanOrEqual, 1000}));
    ASSERT_TRUE(solver.add({Expression{{{x, 1}}, 0}, R::equal, 250}));
    // 1000·y == 1000.001 and y <= 1.0000005 cannot hold together.
    ASSERT_TRUE(solver.add({Expression{{{y, 1000}}, -1000.001}, R::equal, 1000}));
    EXPECT_FALSE(solver.add({Expression{{{y, 1}}, -1.0000005}, R::lessThanOrEqual, 1000}));
    solver.updateVariables();
    EXPECT_NEAR(a.value(), 0.05, 1e-12);
    EXPECT_NEAR(x.value(), 72, 1e-6);
    EXPECT_NEAR(y.value(), 1.000001, 1e-12);
}

// A required equality that the others imply is held, however large or small its coefficients,
// and one that contradicts them is turned down, by a 260th part or a 250-millionth.
TEST(Solver, ImpliedEqualitiesAreJudgedAtTheirOwnScale) {
    Solver solver;
    Variable x("x"), y("y");
    ASSERT_TRUE(solver.add({Expression{{{x, 1}, {y, -1}}, 0}, R::equal, 1000}));        // x == y
    ASSERT_TRUE(solver.add({Expression{{{y, 1000}}, -250000}, R::equal, 1000}));         // y == 250
    EXPECT_TRUE(solver.add({Expression{{{x, 0.0137}}, -0.0137 * 250}, R::equal, 1000}));  // implied
    EXPECT_TRUE(solver.add({Expression{{{x, 1e-9}}, -2.5e-7}, R::equal, 1000}));           // implied
    EXPECT_FALSE(solver.add({Expression{{{x, 1e-9}}, -2.6e-7}, R::equal, 1000}));          // x == 260
    EXPECT_FALSE(solver.add({Expression{{{x, 1}}, -250.000001}, R::equal, 1000}));
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 250, 1e-9);
}

// Coefficients, constants and priorities that are not numbers are turned down before they
// reach the tableau, which stays as it was.
TEST(Solver, NonFiniteConstraintsAreTurnedDown) {
    Solver solver;
    Variable x("x");
    ASSERT_TRUE(solver.add({Expression{{{x, 1}}, -10}, R::equal, 1000}));
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const LinearConstraint bad[] = {
        {Expression{{{x, 1}}, nan}, R::equal, 500},
        {Expression{{{x, inf}}, 0}, R::lessThanOrEqual, 500},
        {Expression{{{x, 1}}, 0}, R::equal, std::numeric_limits<LayoutPriority>::quiet_NaN()},
        {Expression{{{x, 1}}, 0}, R::equal, std::numeric_limits<LayoutPriority>::infinity()},
        {Expression{{{x, 1}}, 0}, R::equal, -std::numeric_limits<LayoutPriority>::infinity()},
    };
    for (const auto& constraint : bad) {
        EXPECT_FALSE(Solver::isFinite(constraint));
        EXPECT_THROW(solver.add(constraint), std::invalid_argument);
    }
    // Nor does an edit at such a priority, or a suggestion that is not a number.
    Variable y("y");
    for (const LayoutPriority p : {std::numeric_limits<LayoutPriority>::quiet_NaN(), std::numeric_limits<LayoutPriority>::infinity(),
                                   -std::numeric_limits<LayoutPriority>::infinity()}) {
        EXPECT_THROW(solver.addEditVariable(y, p), std::invalid_argument) << p;
        EXPECT_FALSE(solver.hasEditVariable(y)) << p;
    }
    solver.addEditVariable(x, 500);
    for (const double v : {nan, inf, -inf}) EXPECT_THROW(solver.suggestValue(x, v), std::invalid_argument) << v;
    solver.removeEditVariable(x);
    EXPECT_EQ(solver.size(), 1u);
    solver.updateVariables();
    EXPECT_EQ(x.value(), 10);
    // A suggestion turned down leaves the last one in force, and the next one moves it.
    solver.addEditVariable(y, 500);
    solver.suggestValue(y, 25);
    for (const double v : {nan, inf, -inf}) EXPECT_THROW(solver.suggestValue(y, v), std::invalid_argument) << v;
    solver.updateVariables();
    EXPECT_EQ(y.value(), 25);
    solver.suggestValue(y, 30);
    solver.updateVariables();
    EXPECT_EQ(y.value(), 30);
    EXPECT_EQ(x.value(), 10);
}

// The same constraint added again after its removal holds again; the id it had is spent.
TEST(Solver, AConstraintRemovedAndAddedAgainHoldsAndItsOldIdIsSpent) {
    Solver solver;
    Variable x("x"), y("y");
    const LinearConstraint tenWide{Expression{{{x, 1}}, -10}, R::equal, 1000};
    ASSERT_TRUE(solver.add({Expression{{{y, 1}, {x, -1}}, -5}, R::equal, 1000}));
    for (int round = 0; round < 3; ++round) {
        const auto first = solver.add(tenWide);
        ASSERT_TRUE(first);
        solver.remove(*first);
        const auto again = solver.add(tenWide);
        ASSERT_TRUE(again);
        EXPECT_NE(*again, *first);
        solver.remove(*first);  // spent: nothing
        EXPECT_TRUE(solver.contains(*again));
        EXPECT_FALSE(solver.add({Expression{{{x, 1}}, -20}, R::equal, 1000})) << "the constraint added again still holds";
        solver.updateVariables();
        EXPECT_EQ(x.value(), 10);
        EXPECT_EQ(y.value(), 15);
        solver.remove(*again);
    }
    const auto twenty = solver.add({Expression{{{x, 1}}, -20}, R::equal, 1000});
    ASSERT_TRUE(twenty);
    solver.updateVariables();
    EXPECT_EQ(y.value(), 25);
}

// Many optional constraints of one strength in conflict: the sum of their misses is least at
// the median of what they ask, however they come and go.
TEST(Solver, ManyEqualStrengthConflictsSettleAtTheirMedian) {
    Solver solver;
    Variable x("x");
    constexpr int count = 101;
    std::vector<Solver::ConstraintId> ids(count);
    for (int k = 0; k < count; ++k) {
        const int i = (k * 37) % count;  // out of order
        const auto id = solver.add({Expression{{{x, 1}}, -double(i)}, R::equal, 500});
        ASSERT_TRUE(id);
        ids[i] = *id;
    }
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 50, 1e-9);
    for (int i = 0; i < 40; ++i) solver.remove(ids[(i * 7) % 40]);  // 40…100 are left
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 70, 1e-9);
    // A required bound below the median holds; the rest still pull it up to the bound.
    const auto bound = solver.add({Expression{{{x, -1}}, 60}, R::greaterThanOrEqual, 1000});
    ASSERT_TRUE(bound);
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 60, 1e-9);
    solver.remove(*bound);
    for (int i = 0; i < 40; ++i) ids[i] = *solver.add({Expression{{{x, 1}}, -double(i)}, R::equal, 500});
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 50, 1e-9);
}

// Replays a sequence as the differential test reports it, one step a line ("add  - 2·v7 + 1·v4
// - 198 <= 0 @100", "remove  …", "constant of  … (was k)", "edit v3 at 500", "remove edit v3",
// "suggest v3 = 78"), and keeps what the solver holds.
class Replay {
public:
    struct Held {
        std::string terms;  // the plan without its constant, which names it
        double constant;
        Solver::ConstraintId id;
        bool required;
    };
    using Taken = std::pair<Held, LinearConstraint>;

    void run(const std::string& text) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.find_first_not_of(' ') == std::string::npos) continue;
            step(line.substr(line.find_first_not_of(' ')));
        }
    }

    Solver solver;
    std::vector<Taken> held;
    bool lastAddTaken = false;

private:
    Variable& variable(const std::string& name) {
        const auto index = std::size_t(std::stoi(name.substr(name.find('v') + 1)));
        while (variables_.size() <= index) variables_.emplace_back("v" + std::to_string(variables_.size()));
        return variables_[index];
    }

    // " - 2·v7 + 1·v4 - 198 <= 0 @100": the constraint, and its text without the constant.
    std::pair<LinearConstraint, std::string> parse(const std::string& text) {
        std::istringstream in(text);
        LinearConstraint c;
        std::string terms, sign, value;
        while (in >> sign >> value) {
            const double k = (sign == "-" ? -1 : 1) * std::stod(value);
            if (const auto dot = value.find("\u00b7v"); dot != std::string::npos) {
                c.expression.terms.push_back(Term{variable(value.substr(dot + 2)), k});
                terms += sign + value + " ";
                continue;
            }
            c.expression.constant = k;
            std::string relation, zero, priority;
            in >> relation >> zero >> priority;
            c.relation = relation == "==" ? R::equal : relation == "<=" ? R::lessThanOrEqual : R::greaterThanOrEqual;
            c.priority = std::stof(priority.substr(1));
            terms += relation + " " + priority;
            break;
        }
        return {c, terms};
    }

    Taken& find(const std::string& terms, double constant) {
        for (Taken& h : held) {
            if (h.first.terms == terms && h.first.constant == constant) return h;
        }
        throw std::runtime_error("replay: no such constraint held: " + terms);
    }

    void step(const std::string& line) {
        auto after = [&](const std::string& prefix) { return line.substr(prefix.size()); };
        if (line.rfind("add ", 0) == 0) {
            const auto [c, terms] = parse(after("add "));
            const auto id = solver.add(c);
            lastAddTaken = id.has_value();
            if (id) held.push_back({{terms, c.expression.constant, *id, c.priority >= Priority::required}, c});
        } else if (line.rfind("remove edit ", 0) == 0) {
            solver.removeEditVariable(variable(after("remove edit ")));
        } else if (line.rfind("remove ", 0) == 0) {
            const auto [c, terms] = parse(after("remove "));
            Taken& h = find(terms, c.expression.constant);
            solver.remove(h.first.id);
            held.erase(held.begin() + (&h - held.data()));
        } else if (line.rfind("constant of ", 0) == 0) {
            const auto was = line.rfind(" (was ");
            const auto [c, terms] = parse(line.substr(std::string("constant of ").size(), was - 12));
            Taken& h = find(terms, std::stod(line.substr(was + 6)));
            if (solver.setConstant(h.first.id, c.expression.constant)) h.first.constant = h.second.expression.constant = c.expression.constant;
        } else if (line.rfind("edit ", 0) == 0) {
            const auto at = line.find(" at ");
            solver.addEditVariable(variable(line.substr(5, at - 5)), std::stof(line.substr(at + 4)));
        } else if (line.rfind("suggest ", 0) == 0) {
            const auto is = line.find(" = ");
            solver.suggestValue(variable(line.substr(8, is - 8)), std::stod(line.substr(is + 3)));
        } else {
            throw std::runtime_error("replay: no such step: " + line);
        }
    }

    std::vector<Variable> variables_;
};

// Sequences the differential test found, each replayed from tests/platform/layout/sequences:
// afterwards the solver still holds every constraint it took, and meets every required one.
//  - a-constant-that-cannot-hold: a required equality's new constant that the others rule out
//    passes the tableau's check by rounding; the tableau built afresh then cannot hold another
//    required constraint, which was let go of to keep the new constant.
//  - a-feasible-equality-refused: the last add holds at a point where three inequalities meet;
//    the artificial objective reaches zero there with a rounding cost left, and a pivot on that
//    cost took it below zero again, so the add was refused. It must be taken.
TEST(SolverReplays, EveryConstraintTakenIsKept) {
    struct Sequence {
        const char* name;
        bool lastAddHolds;
    };
    for (const auto [name, lastAddHolds] : {Sequence{"a-constant-that-cannot-hold", false}, Sequence{"a-feasible-equality-refused", true}}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(VX_LAYOUT_SEQUENCES) + "/" + name + ".txt");
        ASSERT_TRUE(in);
        std::stringstream text;
        text << in.rdbuf();
        Replay replay;
        replay.run(text.str());
        if (lastAddHolds) {
            EXPECT_TRUE(replay.lastAddTaken);
        }
        replay.solver.updateVariables();
        for (const auto& [h, c] : replay.held) {
            EXPECT_TRUE(replay.solver.contains(h.id)) << h.terms << " " << h.constant;
            if (!h.required) continue;
            double value = c.expression.constant;
            for (const auto& t : c.expression.terms) value += t.coefficient * t.variable.value();
            const double miss = c.relation == R::equal ? std::fabs(value)
                                : c.relation == R::lessThanOrEqual ? std::max(0.0, value) : std::max(0.0, -value);
            EXPECT_LE(miss, 1e-6) << h.terms << " " << h.constant;
        }
    }
}

}  // namespace
}  // namespace vx::layout
