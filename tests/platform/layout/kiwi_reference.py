#!/usr/bin/python3
"""The reference for the solver's differential test: Debian's kiwisolver, built afresh for every query.

Each line of stdin is one system: "<constraints> then, per constraint, <relation> <strength> <constant>
<terms> and <variable> <coefficient> per term", relation -1 (<=), 0 (==) or 1 (>=), strength "r" for
required or the weight of an optional one. The constraints are added in order to a new solver, so that
kiwisolver's own incremental removal and edits play no part. Each answer is one line: "unsat" when the
required constraints cannot hold together, else "ok" and the weighted error of the optional ones.
"""

import math
import sys

import kiwisolver


def answer(fields):
    count = int(fields[0])
    at = 1
    variables = {}
    constraints = []
    for _ in range(count):
        relation, strength, constant, terms = int(fields[at]), fields[at + 1], float(fields[at + 2]), int(fields[at + 3])
        at += 4
        expression = constant
        for _ in range(terms):
            name, coefficient = fields[at], float(fields[at + 1])
            at += 2
            variable = variables.setdefault(name, kiwisolver.Variable(name))
            expression = expression + coefficient * variable
        constraints.append((expression, relation, None if strength == "r" else float(strength)))

    # kiwisolver's tolerances are absolute (1e-8): with weights of up to 1e10 the rounding of its
    # objective crosses them, and a weight near 1 times a small coefficient comes close. The
    # optimum does not change when every weight is scaled alike: about 1 in the middle of them.
    weights = [weight for _, _, weight in constraints if weight is not None] or [1.0]
    scale = 1.0 / math.sqrt(min(weights) * max(weights))
    solver = kiwisolver.Solver()
    for expression, relation, weight in constraints:
        constraint = expression <= 0 if relation < 0 else expression >= 0 if relation > 0 else expression == 0
        constraint = constraint | ("required" if weight is None else weight * scale)
        try:
            solver.addConstraint(constraint)
        except kiwisolver.UnsatisfiableConstraint:
            return "unsat"
    solver.updateVariables()
    error = 0.0
    for expression, relation, weight in constraints:
        if weight is None:
            continue
        value = expression.value()
        miss = abs(value) if relation == 0 else max(0.0, value) if relation < 0 else max(0.0, -value)
        error += weight * miss
    return f"ok {error!r}"


for line in sys.stdin:
    print(answer(line.split()))
