// The LP driver's side of the postsolve: the reduced solution handed to the
// presolve's replay, and the LP state prepared again for the whole model.
#include <vector>

#include "lp/basis.h"
#include "lp/internal_form.h"
#include "lp/status.h"
#include "prep/presolve.h"

namespace kz {

bool postsolveSeam(ModelArea& a, int* algorithm) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  if (!s.postsolvePending || s.loadInfeasible) return false;
  std::vector<double> values(static_cast<size_t>(s.n) + 1, 0.0);
  for (int32_t j = 1; j <= s.n; ++j)
    values[static_cast<size_t>(j)] = callerColumnValue(a, j, L.x[static_cast<size_t>(j)]);
  if (!postsolveModel(a, values.data())) return false;
  a.presolve->iterationsAtPostsolve = L.iterations;
  if (!prepareLp(a)) return false;
  L.refactor = true;
  L.rebuildList = true;
  const int16_t st = L.lpStatus;
  if (st == kLpOptimal) {
    // The restored point is primal feasible: the primal simplex finishes
    // from it (no iteration when the restored basis is optimal).
    *algorithm = 1;
    return true;
  }
  if (st == kLpInfeasible || st == kLpUnbounded) {
    *algorithm = a.opt.dualMode != 0 ? 2 : 1;
    return true;
  }
  // A limit or a stop: the values of the whole model without another solve.
  if (factorizeBasis(a) == 0) {
    recomputeBasicValues(a);
    L.refactor = false;
  }
  return false;
}

}  // namespace kz
