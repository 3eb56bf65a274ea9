// The simplex engine's driver pieces: one run of the algorithms in the
// chosen order, row activation, and the final solution pass that results
// retrieval reads. The LP driver of a solve (solveLp) is in solve/.
#pragma once
#include <cstdint>

#include "lp/basis.h"
#include "model/area.h"

namespace kz {

// One run of the simplex algorithms: the dual first (then the primal when
// the dual hands over or, outside branch and bound, ends unbounded or
// infeasible), or the primal first (then the dual, then the primal again).
// Leaves the LP status.
void runSimplex(ModelArea& a, bool dualFirst);
// Row activation: deactivated rows that the current point violates (or all
// of them) are scheduled and the LP prepared again; returns whether any was.
bool activateRows(ModelArea& a, bool all, int round);
// The basis bits of the caller's status words: 1 basic (also every free
// row), 2 at upper bound.
void copyBasisBits(ModelArea& a);
// The final solution pass: reduced costs, activities in the caller's
// terms, the objective value.
void finalSolutionPass(ModelArea& a);

}  // namespace kz
