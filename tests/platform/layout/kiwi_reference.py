#!/usr/bin/python3
"""The reference for the solver's differential test: Debian's kiwisolver, built afresh for every query.

Each line of stdin is one system: "<constraints> then, per constraint, <relation> <strength> <constant>
<terms> and <variable> <coefficient> per term", relation -1 (<=), 0 (==) or 1 (>=), strength "r" for
required or the weight of an optional one. The constraints are added in order to a new solver, so that
kiwisolver's own incremental removal and edits play no part. Each answer is one line: "unsat" when the
required constraints cannot hold together, "ok" and the weighted error of the optional ones, or "fail"
and why when kiwisolver cannot answer (it throws, or its solution misses a required constraint by more
than a billionth of that constraint's scale: its absolute tolerances let it drop small coefficients,
and an answer that leans on that is no reference). An optional first argument skips that many lines.
"""

import math
import sys

import kiwisolver


def value_and_scale(constant, terms):
    # The constraint's value, and what its terms add up from (at least one unit).
    parts = [constant] + [coefficient * variable.value() for variable, coefficient in terms]
    return sum(parts), max(1.0, sum(abs(part) for part in parts))


def answer(fields):
    count = int(fields[0])
    at = 1
    variables = {}
    constraints = []
    for _ in range(count):
        relation, strength, constant, terms = int(fields[at]), fields[at + 1], float(fields[at + 2]), int(fields[at + 3])
        at += 4
        expression = kiwisolver.Expression((), constant)
        plain = []
        for _ in range(terms):
            name, coefficient = fields[at], float(fields[at + 1])
            at += 2
            variable = variables.setdefault(name, kiwisolver.Variable(name))
            expression = expression + coefficient * variable
            plain.append((variable, coefficient))
        constraints.append((expression, relation, None if strength == "r" else float(strength), constant, plain))

    # kiwisolver's tolerances are absolute (1e-8): with weights of up to 1e10 the rounding of its
    # objective crosses them, and a weight near 1 times a small coefficient comes close. The
    # optimum does not change when every weight is scaled alike: about 1 in the middle of them.
    weights = [c[2] for c in constraints if c[2] is not None] or [1.0]
    factor = 1.0 / math.sqrt(min(weights) * max(weights))
    solver = kiwisolver.Solver()
    for expression, relation, weight, _, _ in constraints:
        constraint = expression <= 0 if relation < 0 else expression >= 0 if relation > 0 else expression == 0
        constraint = constraint | ("required" if weight is None else weight * factor)
        try:
            solver.addConstraint(constraint)
        except kiwisolver.UnsatisfiableConstraint:
            return "unsat"
    solver.updateVariables()
    error = 0.0
    for _, relation, weight, constant, terms in constraints:
        value, scale = value_and_scale(constant, terms)
        miss = abs(value) if relation == 0 else max(0.0, value) if relation < 0 else max(0.0, -value)
        if weight is None:
            if miss > 1e-9 * scale:
                return f"fail a required constraint misses by {miss!r}"
        else:
            error += weight * miss
    return f"ok {error!r}"


skip = int(sys.argv[1]) if len(sys.argv) > 1 else 0
for number, line in enumerate(sys.stdin):
    if number < skip:
        continue
    # Each answer is flushed as it is made: kiwisolver aborts the interpreter on some systems, and the
    # answers still in a buffer would go with it, whatever the environment says of buffering.
    try:
        print(answer(line.split()), flush=True)
    except Exception as e:  # kiwisolver's own failures ("the objective is unbounded", ...)
        print(f"fail {type(e).__name__}: {e}".replace("\n", " "), flush=True)
