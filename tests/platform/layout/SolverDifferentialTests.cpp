// The solver against an independent one: seeded random sequences of adds, removes, constant
// edits, edit variables and suggestions over small systems, each step checked against Debian's
// kiwisolver (tests/platform/layout/kiwi_reference.py), which solves every state afresh from
// its constraints so that none of its own incremental steps play a part.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "layout/Solver.hpp"

namespace vx::layout {
namespace {

using R = Relation;

struct Plan {
    std::vector<std::pair<int, double>> terms;  // variable index, coefficient
    double constant = 0;
    Relation relation = R::equal;
    LayoutPriority priority = Priority::required;

    bool required() const { return priority >= Priority::required; }
};

// What one step asks of the reference, and what the solver did.
struct Step {
    std::string description;
    std::string query;         // the system the step leads to (or tried to)
    bool question = false;     // an add or a constant edit: the reference says whether it holds
    bool held = true;          // the solver's answer to the question
    double error = 0;          // the solver's weighted error of the optional constraints afterwards
    double worstRequired = 0;  // the largest miss of a required constraint afterwards
    double weights = 0;        // the sum of the optional constraints' weights
    std::string thrown;        // what the solver threw, if it did
};

double evaluate(const Plan& plan, const std::vector<Variable>& variables) {
    double value = plan.constant;
    for (const auto& [index, coefficient] : plan.terms) value += coefficient * variables[index].value();
    return value;
}

double miss(const Plan& plan, double value) {
    switch (plan.relation) {
        case R::equal: return std::fabs(value);
        case R::lessThanOrEqual: return std::max(0.0, value);
        case R::greaterThanOrEqual: return std::max(0.0, -value);
    }
    return 0;
}

LinearConstraint linear(const Plan& plan, const std::vector<Variable>& variables) {
    LinearConstraint c{Expression{{}, plan.constant}, plan.relation, plan.priority};
    for (const auto& [index, coefficient] : plan.terms) c.expression.terms.push_back(Term{variables[index], coefficient});
    return c;
}

// One small system: the solver, its held constraints in the order added, and its edit variables.
class RandomSystem {
public:
    explicit RandomSystem(std::mt19937_64& random) : random_(random) {
        // Some systems are required constraints through one point only, as a window's are:
        // many of them implied by the others, which is what removals get wrong.
        throughAPoint_ = pick(0, 3) == 0;
        const int count = pick(2, 4);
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
            return Step{doing_, query(), false, true, 0, 0, 0, e.what()};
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

    Plan makeSpec() {
        Plan plan;
        static constexpr double coefficients[] = {-2, -1, -0.5, 0.5, 1, 1, 2, 3, -1.5};
        const int terms = pick(1, std::min<int>(3, int(variables_.size())));
        std::vector<int> chosen;
        while (int(chosen.size()) < terms) {
            const int v = pick(0, int(variables_.size()) - 1);
            if (std::find(chosen.begin(), chosen.end(), v) == chosen.end()) chosen.push_back(v);
        }
        for (int v : chosen) plan.terms.emplace_back(v, coefficients[pick(0, 8)]);
        plan.relation = Relation(pick(-1, 1));
        // Many constraints hold at one hidden point, so that required ones pile up, implied by
        // each other; the rest are anywhere.
        if (throughAPoint_ || pick(0, 9) < 6) {
            double at = 0;
            for (const auto& [v, c] : plan.terms) at += c * point_[v];
            const double room = plan.relation == R::equal || pick(0, 1) ? 0 : pick(0, 30);
            plan.constant = -at + (plan.relation == R::lessThanOrEqual ? -room : room);
        } else {
            plan.constant = pick(-150, 150);
        }
        static constexpr LayoutPriority optional[] = {1, 100, 250, 251, 500, 750, 999};
        plan.priority = throughAPoint_ || pick(0, 1) ? Priority::required : optional[pick(0, 6)];
        return plan;
    }

    Step add() {
        Plan plan = makeSpec();
        const std::string what = doing_ = "add " + describe(plan);
        const auto id = solver_.add(linear(plan, variables_));
        held_.push_back(Held{plan, id.value_or(0)});
        const std::string asked = query();
        if (!id) held_.pop_back();
        return measure(what, asked, true, id.has_value());
    }

    Step remove() {
        const std::size_t at = std::size_t(pick(0, int(held_.size()) - 1));
        const std::string what = doing_ = "remove " + describe(held_[at].plan);
        solver_.remove(held_[at].id);
        held_.erase(held_.begin() + long(at));
        return measure(what, query(), false, true);
    }

    Step editConstant() {
        Held& held = held_[std::size_t(pick(0, int(held_.size()) - 1))];
        const double previous = held.plan.constant;
        held.plan.constant = pick(0, 1) ? previous + pick(-40, 40) : pick(-150, 150);
        const std::string what = doing_ = "constant of " + describe(held.plan) + " (was " + std::to_string(previous) + ")";
        const bool ok = solver_.setConstant(held.id, held.plan.constant);
        const std::string asked = query();
        if (!ok) held.plan.constant = previous;
        return measure(what, asked, true, ok);
    }

    Step toggleEdit() {
        const int v = pick(0, int(variables_.size()) - 1);
        doing_ = "edit or unedit v" + std::to_string(v);
        for (auto it = edits_.begin(); it != edits_.end(); ++it) {
            if (it->variable != v) continue;
            solver_.removeEditVariable(variables_[v]);
            edits_.erase(it);
            return measure("remove edit v" + std::to_string(v), query(), false, true);
        }
        // A required edit is held above every optional constraint, yet yields to required ones.
        static constexpr LayoutPriority priorities[] = {250, 500, 999, Priority::required};
        const LayoutPriority p = priorities[pick(0, 3)];
        solver_.addEditVariable(variables_[v], p);
        edits_.push_back(Edit{v, p, 0});
        return measure("edit v" + std::to_string(v) + " at " + std::to_string(p), query(), false, true);
    }

    Step suggest() {
        if (edits_.empty()) return toggleEdit();
        Edit& edit = edits_[std::size_t(pick(0, int(edits_.size()) - 1))];
        edit.value = pick(-50, 150);
        const std::string what = doing_ = "suggest v" + std::to_string(edit.variable) + " = " + std::to_string(edit.value);
        solver_.suggestValue(variables_[edit.variable], edit.value);
        return measure(what, query(), false, true);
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

    // What the solver holds after the step.
    Step measure(std::string description, std::string asked, bool question, bool held) {
        Step step{std::move(description), std::move(asked), question, held, 0, 0, 0, {}};
        solver_.updateVariables();
        for (const Plan& s : system()) {
            const double m = miss(s, evaluate(s, variables_));
            if (s.required()) {
                step.worstRequired = std::max(step.worstRequired, m);
            } else {
                step.error += Solver::weight(s.priority) * m;
                step.weights += Solver::weight(s.priority);
            }
        }
        return step;
    }

    std::string describe(const Plan& plan) const {
        std::ostringstream text;
        for (const auto& [v, c] : plan.terms) text << (c < 0 ? " - " : " + ") << std::fabs(c) << "·v" << v;
        text << (plan.constant < 0 ? " - " : " + ") << std::fabs(plan.constant)
             << (plan.relation == R::equal ? " == 0" : plan.relation == R::lessThanOrEqual ? " <= 0" : " >= 0") << " @"
             << plan.priority;
        return text.str();
    }

    std::mt19937_64& random_;
    Solver solver_;
    std::vector<Variable> variables_;
    std::vector<double> point_;
    std::vector<Held> held_;
    std::vector<Edit> edits_;
    std::string doing_;
    bool throughAPoint_ = false;
};

std::vector<std::string> askReference(const std::vector<Step>& steps) {
    char path[] = "/tmp/vx-layout-reference-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return {};
    ::close(fd);
    {
        std::ofstream out(path);
        for (const Step& step : steps) out << step.query << '\n';
    }
    const std::string command = std::string(VX_KIWI_PYTHON) + " " + VX_KIWI_REFERENCE + " < " + path;
    std::vector<std::string> answers;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            answers.push_back(text);
        }
        ::pclose(pipe);
    }
    ::unlink(path);
    return answers;
}

// Equal but for rounding: relative, and a billionth of a unit of miss at each weight.
bool sameError(double a, double b, double weights) {
    return std::fabs(a - b) <= 1e-7 * std::max(std::fabs(a), std::fabs(b)) + 1e-9 * weights;
}

// Runs `systems` sequences of `steps` steps each and reports the first disagreements.
void compareWithReference(std::uint64_t seed, int systems, int stepsPerSystem) {
    std::mt19937_64 random(seed);
    std::vector<Step> steps;
    std::vector<int> firstOfSystem;
    for (int s = 0; s < systems; ++s) {
        firstOfSystem.push_back(int(steps.size()));
        RandomSystem system(random);
        for (int i = 0; i < stepsPerSystem; ++i) steps.push_back(system.step());
    }
    const auto answers = askReference(steps);
    ASSERT_EQ(answers.size(), steps.size()) << "the reference (" << VX_KIWI_PYTHON << " with python3-kiwisolver) did not answer";

    int failures = 0;
    for (int s = 0; s < systems && failures < 5; ++s) {
        const int begin = firstOfSystem[std::size_t(s)];
        const int end = s + 1 < systems ? firstOfSystem[std::size_t(s) + 1] : int(steps.size());
        std::optional<double> stateError = 0.0;  // the reference's weighted error of the state the solver is in
        auto history = [&](int upTo) {
            std::string text;
            for (int i = begin; i <= upTo; ++i) text += "\n  " + steps[std::size_t(i)].description;
            return text;
        };
        for (int i = begin; i < end; ++i) {
            const Step& step = steps[std::size_t(i)];
            const std::string& answer = answers[std::size_t(i)];
            const bool feasible = answer != "unsat";
            const double referenceError = feasible ? std::strtod(answer.c_str() + 3, nullptr) : 0.0;
            std::string fault;
            if (!step.thrown.empty()) {
                fault = "the solver threw \"" + step.thrown + "\"";
            } else if (step.question && step.held != feasible) {
                fault = step.held ? "held what the reference refuses" : "refused what the reference holds";
            } else if (!step.question && !feasible) {
                fault = "the reference finds the held required constraints unsatisfiable";
            } else if (step.worstRequired > 1e-6) {
                fault = "a required constraint misses by " + std::to_string(step.worstRequired);
            } else {
                if (step.held) stateError = referenceError;
                if (!sameError(step.error, *stateError, step.weights)) {
                    std::ostringstream text;
                    text.precision(12);
                    text << "weighted error " << step.error << ", the reference's " << *stateError;
                    fault = text.str();
                }
            }
            if (fault.empty()) continue;
            ADD_FAILURE() << "seed " << seed << ", system " << s << ", step " << i - begin << ": " << fault
                          << "; the steps:" << history(i);
            ++failures;
            break;
        }
    }
}

std::uint64_t seedFromEnvironment(std::uint64_t fallback) {
    const char* text = std::getenv("VX_LAYOUT_SEED");
    return text ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(SolverAgainstReference, RandomSequencesAgreeAfterEveryStep) {
    compareWithReference(seedFromEnvironment(68), 100, 40);
}

// Many more steps, by hand: vx_layout_tests --gtest_also_run_disabled_tests
//   --gtest_filter='SolverAgainstReference.*Long*' (VX_LAYOUT_SEED picks another seed).
TEST(SolverAgainstReference, DISABLED_LongRandomSequencesAgreeAfterEveryStep) {
    const std::uint64_t seed = seedFromEnvironment(6868);
    // Longer sequences too, where rounding has more steps to pile up in.
    for (std::uint64_t round = 0; round < 50; ++round) compareWithReference(seed + round, 100, round % 2 ? 80 : 160);
}

}  // namespace
}  // namespace vx::layout
