// The solver against an independent one and against the constraints themselves: seeded random
// sequences of adds, removes, constant edits, edit variables and suggestions. After every step
//  - the solver has thrown nothing nor let go of a constraint it took, every required one it
//    holds is met within a millionth of that constraint's scale, and it has refused nothing that
//    holds at the point that the system's required constraints were made through (feasible,
//    whatever any solver says);
//  - Debian's kiwisolver (tests/platform/layout/kiwi_reference.py), which solves every state afresh
//    from its constraints, agrees on what holds and on the weighted error of the optional ones,
//    wherever it can answer: it has absolute tolerances of its own and fails on some systems with
//    coefficients far from 1. A step it fails on is judged by the constraints alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "layout/Solver.hpp"

namespace vx::layout {
namespace {

using R = Relation;

// What the random systems are made of.
struct Shape {
    std::vector<double> coefficients;
    int fewestVariables, mostVariables;
    int fewestSteps, mostSteps;
    // Whether the reference's own tolerances are far below these systems' rounding, so that it
    // is right whenever it answers. Otherwise it may call a feasible system unsatisfiable or miss
    // the optimum, which the solver's own state then shows: its required constraints hold, and
    // its error is lower. Such steps are judged by the constraints alone, and errors are compared
    // at the scale of each optional constraint, since that is where the rounding is.
    bool exactReference;
};

// The coefficients of a window's constraints: attributes, centres, multipliers near 1.
const std::vector<double> projectCoefficients{-2, -1, -0.5, 0.5, 1, 1, 2, 3, -1.5};

// Besides, zero and small and large ones of either sign, so that one row holds coefficients six
// orders of magnitude apart. (1e-9 among these spans more orders than a double carries once
// weights of up to 1e10 multiply them: SolverTests check it in systems of its own.)
std::vector<double> wideCoefficients() {
    std::vector<double> all = projectCoefficients;
    all.push_back(0);
    for (double c : {0.001, 0.0137, 37.5, 250.0, 1000.0}) {
        all.push_back(c);
        all.push_back(-c);
    }
    return all;
}

struct Plan {
    std::vector<std::pair<int, double>> terms;  // variable index, coefficient
    double constant = 0;
    Relation relation = R::equal;
    LayoutPriority priority = Priority::required;

    bool required() const { return priority >= Priority::required; }
};

double miss(const Plan& plan, double value) {
    switch (plan.relation) {
        case R::equal: return std::fabs(value);
        case R::lessThanOrEqual: return std::max(0.0, value);
        case R::greaterThanOrEqual: return std::max(0.0, -value);
    }
    return 0;
}

// How far the plan misses at these values, as a share of its scale: rounding grows with that,
// not with the result.
struct Evaluation {
    double miss, scale;
};
// The scale: what the terms add up from, and one unit at least.
Evaluation evaluate(const Plan& plan, const std::vector<double>& values) {
    double value = plan.constant, scale = std::fabs(plan.constant);
    for (const auto& [index, coefficient] : plan.terms) {
        value += coefficient * values[std::size_t(index)];
        scale += std::fabs(coefficient * values[std::size_t(index)]);
    }
    return {miss(plan, value), std::max(1.0, scale)};
}
double relativeMiss(const Plan& plan, const std::vector<double>& values) {
    const Evaluation e = evaluate(plan, values);
    return e.miss / e.scale;
}

// What one step did, for the judgement after the reference has answered.
struct Step {
    std::string description;
    bool question = false;        // an add or a constant edit: the reference says whether it holds
    bool held = true;             // the solver's answer to the question
    bool feasible = false;        // the system asked about holds at the hidden point
    double error = 0;             // the solver's weighted error of the optional constraints afterwards
    double worstRequired = 0;     // the largest relative miss of a required constraint afterwards
    double weights = 0;           // the sum of the optional constraints' weights
    double scaledWeights = 0;     // the same, each times its constraint's scale (at least one unit)
    std::string thrown;           // what the solver threw, if it did
    std::size_t lost = 0;         // constraints it held before and has let go of since
};

// The shortest text that reads back as the same number, so that a reported sequence replays.
std::string exact(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

LinearConstraint linear(const Plan& plan, const std::vector<Variable>& variables) {
    LinearConstraint c{Expression{{}, plan.constant}, plan.relation, plan.priority};
    for (const auto& [index, coefficient] : plan.terms) c.expression.terms.push_back(Term{variables[index], coefficient});
    return c;
}

// One system: the solver, its held constraints in the order added, and its edit variables. Each
// step's system goes to `queries`, one line each, for the reference.
class RandomSystem {
public:
    RandomSystem(std::mt19937_64& random, const Shape& shape, std::ostream& queries)
        : random_(random), coefficients_(shape.coefficients), queries_(queries) {
        // Some systems are required constraints through one point only, as a window's are:
        // many of them implied by the others, which is what removals get wrong.
        throughAPoint_ = pick(0, 3) == 0;
        const int count = pick(shape.fewestVariables, shape.mostVariables);
        for (int i = 0; i < count; ++i) {
            variables_.emplace_back("v" + std::to_string(i));
            point_.push_back(pick(-20, 120));
        }
    }

    Step step() {
        const int roll = pick(0, 99);
        try {
            if (roll < 45 || held_.empty()) return add();
            if (roll < 65) return remove();
            if (roll < 78) return editConstant();
            if (roll < 84) return toggleEdit();
            return suggest();
        } catch (const std::exception& e) {
            Step step{doing_, false, true, false, 0, 0, 0, 0, e.what()};
            queries_ << query() << '\n';
            return step;
        }
    }

private:
    struct Held {
        Plan plan;
        Solver::ConstraintId id;
    };
    struct Edit {
        int variable;
        LayoutPriority priority;
        double value;
    };

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // Random constants are in the units of the terms, as a window's are: a constant of 100
    // against a coefficient of 0.001 alone asks for values of 1e5, and their products with the
    // other coefficients and the weights pass the digits a double keeps.
    static double unit(const Plan& plan) {
        double largest = 0;
        for (const auto& [v, c] : plan.terms) largest = std::max(largest, std::fabs(c));
        return largest > 0 ? largest : 1.0;
    }

    Plan makePlan() {
        Plan plan;
        const int terms = pick(1, std::min<int>(3, int(variables_.size())));
        std::vector<int> chosen;
        while (int(chosen.size()) < terms) {
            const int v = pick(0, int(variables_.size()) - 1);
            if (std::find(chosen.begin(), chosen.end(), v) == chosen.end()) chosen.push_back(v);
        }
        for (int v : chosen) plan.terms.emplace_back(v, coefficients_[std::size_t(pick(0, int(coefficients_.size()) - 1))]);
        plan.relation = Relation(pick(-1, 1));
        // Many constraints hold at one hidden point, so that required ones pile up, implied by
        // each other; the rest are anywhere.
        if (throughAPoint_ || pick(0, 9) < 6) {
            double at = 0;
            for (const auto& [v, c] : plan.terms) at += c * point_[std::size_t(v)];
            const double room = plan.relation == R::equal || pick(0, 1) ? 0 : pick(0, 30);
            plan.constant = -at + (plan.relation == R::lessThanOrEqual ? -room : room);
        } else {
            plan.constant = pick(-150, 150) * unit(plan);
        }
        static constexpr LayoutPriority optional[] = {1, 100, 250, 251, 500, 750, 999};
        plan.priority = throughAPoint_ || pick(0, 1) ? Priority::required : optional[pick(0, 6)];
        return plan;
    }

    Step add() {
        Plan plan = makePlan();
        doing_ = "add " + describe(plan);
        const auto id = solver_.add(linear(plan, variables_));
        held_.push_back(Held{plan, id.value_or(0)});
        Step step = ask(true, id.has_value());
        if (!id) held_.pop_back();
        return measure(std::move(step));
    }

    Step remove() {
        const std::size_t at = std::size_t(pick(0, int(held_.size()) - 1));
        doing_ = "remove " + describe(held_[at].plan);
        solver_.remove(held_[at].id);
        held_.erase(held_.begin() + long(at));
        return measure(ask(false, true));
    }

    Step editConstant() {
        Held& held = held_[std::size_t(pick(0, int(held_.size()) - 1))];
        const double previous = held.plan.constant;
        held.plan.constant = pick(0, 1) ? previous + pick(-40, 40) * unit(held.plan) : pick(-150, 150) * unit(held.plan);
        doing_ = "constant of " + describe(held.plan) + " (was " + exact(previous) + ")";
        const bool ok = solver_.setConstant(held.id, held.plan.constant);
        Step step = ask(true, ok);
        if (!ok) held.plan.constant = previous;
        return measure(std::move(step));
    }

    Step toggleEdit() {
        const int v = pick(0, int(variables_.size()) - 1);
        doing_ = "edit or unedit v" + std::to_string(v);
        for (auto it = edits_.begin(); it != edits_.end(); ++it) {
            if (it->variable != v) continue;
            doing_ = "remove edit v" + std::to_string(v);
            solver_.removeEditVariable(variables_[std::size_t(v)]);
            edits_.erase(it);
            return measure(ask(false, true));
        }
        // A required edit is held above every optional constraint, yet yields to required ones.
        static constexpr LayoutPriority priorities[] = {250, 500, 999, Priority::required};
        const LayoutPriority p = priorities[pick(0, 3)];
        doing_ = "edit v" + std::to_string(v) + " at " + exact(p);
        solver_.addEditVariable(variables_[std::size_t(v)], p);
        edits_.push_back(Edit{v, p, 0});
        return measure(ask(false, true));
    }

    Step suggest() {
        if (edits_.empty()) return toggleEdit();
        Edit& edit = edits_[std::size_t(pick(0, int(edits_.size()) - 1))];
        edit.value = pick(-50, 150);
        doing_ = "suggest v" + std::to_string(edit.variable) + " = " + exact(edit.value);
        solver_.suggestValue(variables_[std::size_t(edit.variable)], edit.value);
        return measure(ask(false, true));
    }

    // The held constraints and the edits as the reference sees them.
    std::vector<Plan> system() const {
        std::vector<Plan> all;
        for (const Held& h : held_) all.push_back(h.plan);
        // An edit is never required: the solver holds a required one just below.
        for (const Edit& e : edits_) {
            all.push_back(Plan{{{e.variable, 1}}, -e.value, R::equal, std::min(e.priority, LayoutPriority(999.5))});
        }
        return all;
    }

    std::string query() const {
        std::ostringstream text;
        text.precision(17);
        const auto all = system();
        text << all.size();
        for (const Plan& s : all) {
            text << ' ' << int(s.relation) << ' ';
            if (s.required()) {
                text << 'r';
            } else {
                text << Solver::weight(s.priority);
            }
            text << ' ' << s.constant << ' ' << s.terms.size();
            for (const auto& [v, c] : s.terms) text << " v" << v << ' ' << c;
        }
        return text.str();
    }

    // The system the step leads to (or tried to) goes to the reference; whether it is feasible
    // is known without one when its required constraints hold at the hidden point.
    Step ask(bool question, bool held) {
        queries_ << query() << '\n';
        Step step{doing_, question, held, true, 0, 0, 0, 0, {}};
        for (const Plan& plan : system()) {
            if (plan.required() && relativeMiss(plan, point_) > 1e-12) step.feasible = false;
        }
        return step;
    }

    // What the solver holds after the step.
    Step measure(Step step) {
        for (const Held& h : held_) step.lost += !solver_.contains(h.id);
        solver_.updateVariables();
        std::vector<double> values;
        for (const Variable& v : variables_) values.push_back(v.value());
        for (const Plan& s : system()) {
            if (s.required()) {
                step.worstRequired = std::max(step.worstRequired, relativeMiss(s, values));
            } else {
                const Evaluation e = evaluate(s, values);
                step.error += Solver::weight(s.priority) * e.miss;
                step.weights += Solver::weight(s.priority);
                step.scaledWeights += Solver::weight(s.priority) * e.scale;
            }
        }
        return step;
    }

    std::string describe(const Plan& plan) const {
        std::ostringstream text;
        for (const auto& [v, c] : plan.terms) text << (c < 0 ? " - " : " + ") << exact(std::fabs(c)) << "·v" << v;
        text << (plan.constant < 0 ? " - " : " + ") << exact(std::fabs(plan.constant))
             << (plan.relation == R::equal ? " == 0" : plan.relation == R::lessThanOrEqual ? " <= 0" : " >= 0") << " @"
             << plan.priority;
        return text.str();
    }

    std::mt19937_64& random_;
    const std::vector<double>& coefficients_;
    std::ostream& queries_;
    Solver solver_;
    std::vector<Variable> variables_;
    std::vector<double> point_;
    std::vector<Held> held_;
    std::vector<Edit> edits_;
    std::string doing_;
    bool throughAPoint_ = false;
};

// The reference's answer to every line of the file. Should the interpreter die on a line, that
// line's answer is a failure and it starts again after it.
std::vector<std::string> askReference(const std::string& path, std::size_t lines) {
    std::vector<std::string> answers;
    while (answers.size() < lines) {
        // kiwisolver's own aborts print on stderr: the answers say what happened.
        // Appended in place: GCC 12 warns falsely (-Warray-bounds) on a temporary string plus a literal.
        std::string command(VX_KIWI_PYTHON);
        command += ' ';
        command += VX_KIWI_REFERENCE;
        command += ' ';
        command += std::to_string(answers.size());
        command += " < ";
        command += path;
        command += " 2>/dev/null";
        const std::size_t before = answers.size();
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, pipe)) {
                std::string text(line);
                if (!text.empty() && text.back() == '\n') text.pop_back();
                answers.push_back(text);
            }
            ::pclose(pipe);
        }
        if (answers.size() == before && before == 0) return answers;  // no reference at all
        if (answers.size() < lines) answers.push_back("fail the reference died");
    }
    return answers;
}

// How far two weighted errors may be apart by rounding: relative, and at each weight a billionth
// of a unit of miss where the reference is exact, else the millionth of the constraint's scale
// that a required constraint may miss by.
double errorTolerance(double a, double b, const Step& step, const Shape& shape) {
    return 1e-7 * std::max(std::fabs(a), std::fabs(b)) + (shape.exactReference ? 1e-9 * step.weights : 1e-6 * step.scaledWeights);
}

// What went wrong in the step, if anything. The constraints judge first; the reference then,
// unless it cannot answer or is shown wrong, which `referenceFailed` tells.
// The reference's weighted error of the state the solver is in, while it is known.
struct StateError {
    bool known = true;
    double error = 0;
};

std::string judge(const Step& step, const std::string& answer, const Shape& shape, StateError& state,
                  bool& referenceFailed) {
    if (!step.thrown.empty()) return "the solver threw \"" + step.thrown + "\"";
    if (step.lost > 0) return "let go of " + std::to_string(step.lost) + " constraint(s) it held";
    if (step.worstRequired > 1e-6) return "a required constraint misses by " + std::to_string(step.worstRequired) + " of its scale";
    if (step.question && !step.held && step.feasible) return "refused a system that holds at its hidden point";
    // From here the solver's state meets every required constraint: the system it holds is
    // feasible, and its error one that can be reached.
    const bool holds = !step.question || step.held;
    const bool unsat = answer == "unsat";
    referenceFailed = answer.rfind("fail", 0) == 0 || (unsat && (step.feasible || (holds && !shape.exactReference)));
    if (referenceFailed) {
        if (holds) state.known = false;
        return {};
    }
    if (step.question && step.held == unsat) return step.held ? "held what the reference refuses" : "refused what the reference holds";
    if (!step.question && unsat) return "the reference finds the held required constraints unsatisfiable";
    if (step.held) state = {true, std::strtod(answer.c_str() + 3, nullptr)};
    if (!state.known) return {};
    const double reference = state.error;
    const double tolerance = errorTolerance(step.error, reference, step, shape);
    if (!shape.exactReference && step.error < reference - tolerance) {
        // A better state than the reference's optimum: the reference missed it.
        referenceFailed = true;
        state.known = false;
        return {};
    }
    if (std::fabs(step.error - reference) <= tolerance) return {};
    std::ostringstream text;
    text.precision(12);
    text << "weighted error " << step.error << ", the reference's " << reference;
    return text.str();
}

// Runs `systems` random sequences and reports every step that goes wrong (the first few in full).
void compareWithReference(std::uint64_t seed, int systems, const Shape& shape) {
    std::mt19937_64 random(seed);
    std::vector<Step> steps;
    std::vector<std::size_t> firstOfSystem;
    char path[] = "/tmp/vx-layout-reference-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        std::ofstream queries(path);
        for (int s = 0; s < systems; ++s) {
            firstOfSystem.push_back(steps.size());
            RandomSystem system(random, shape, queries);
            const int count = std::uniform_int_distribution<int>(shape.fewestSteps, shape.mostSteps)(random);
            for (int i = 0; i < count; ++i) steps.push_back(system.step());
        }
    }
    const auto answers = askReference(path, steps.size());
    ::unlink(path);
    ASSERT_EQ(answers.size(), steps.size()) << "the reference (" << VX_KIWI_PYTHON << " with python3-kiwisolver) did not answer";
    firstOfSystem.push_back(steps.size());

    int faults = 0, referenceFailures = 0;
    for (std::size_t s = 0; s + 1 < firstOfSystem.size(); ++s) {
        const std::size_t begin = firstOfSystem[s], end = firstOfSystem[s + 1];
        StateError state;
        for (std::size_t i = begin; i < end; ++i) {
            bool referenceFailed = false;
            const std::string fault = judge(steps[i], answers[i], shape, state, referenceFailed);
            referenceFailures += referenceFailed;
            if (fault.empty()) continue;
            if (++faults <= 5) {
                std::string history;
                const std::size_t from = i - begin > 60 ? i - 60 : begin;
                if (from > begin) history += "\n  (" + std::to_string(from - begin) + " steps before)";
                for (std::size_t j = from; j <= i; ++j) history += "\n  " + steps[j].description;
                ADD_FAILURE() << "seed " << seed << ", system " << s << ", step " << i - begin << ": " << fault
                              << "; the steps:" << history;
            }
        }
    }
    EXPECT_EQ(faults, 0) << "steps that went wrong of " << steps.size();
    // The reference may fail now and then on wide coefficients, but not so often that it
    // judges nothing.
    EXPECT_LT(referenceFailures, int(steps.size() / 10)) << "steps the reference could not answer";
}

std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(SolverAgainstReference, RandomSequencesAgreeAfterEveryStep) {
    const std::uint64_t seed = fromEnvironment("VX_LAYOUT_SEED", 68);
    compareWithReference(seed, 100, Shape{projectCoefficients, 2, 4, 40, 40, true});
    compareWithReference(seed + 1, 100, Shape{wideCoefficients(), 2, 4, 40, 40, false});
}

// Longer sequences on bigger systems, where rounding has more steps to pile up in: its own
// ctest entry (vx_layout_tests.long), which runs VX_LAYOUT_LONG_SYSTEMS of them; 60 by hand.
// VX_LAYOUT_SEED picks other sequences.
TEST(SolverAgainstReference, LongSequencesOnBiggerSystems) {
    const std::uint64_t seed = fromEnvironment("VX_LAYOUT_SEED", 6868);
    const int systems = int(fromEnvironment("VX_LAYOUT_LONG_SYSTEMS", 60));
    compareWithReference(seed, systems, Shape{projectCoefficients, 10, 14, 400, 500, true});
}

}  // namespace
}  // namespace vx::layout
