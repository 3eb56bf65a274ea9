// SolveLp, the LP driver of a solve: the choice and alternation of the
// algorithms, the basis hand-over after the LP, row activation, postsolve,
// the infeasibility analysis and the summary.
#include "lp/primal.h"
#include "lp/solve.h"
#include "lp/status.h"
#include "model/load.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "solve/hooks.h"
#include "solve/solve.h"

namespace kz {

void solveLp(ModelArea& a) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  if (L.runFlags & kRunStop) return;
  L.lastFactorIteration -= 1;
  const bool bb = L.insideBranch;
  const bool resolve = (L.runFlags & kRunResolve) != 0;
  bool dualFirst = (!bb && !resolve) ? a.lp->settings.dualMode != 0 : a.lp->settings.dualAllowed != 0;
  if (bb && L.dualGiveUps > 1) dualFirst = false;

  bool firstPass = true;
  int round = 0;
  for (;;) {
    if (s.loadInfeasible) {
      if (!(L.runFlags & kRunCpxCall)) primalSimplex(a);
      L.lpStatus = kLpInfeasible;
    } else {
      runSimplex(a, dualFirst);
      // A racing copy ended optimal first: on from its basis.
      while (!bb && raceBasis(a)) runSimplex(a, dualFirst);
      if (L.lpStatus == kLpOptimal && !bb) simplexHook(a);
    }
    // 5. The basis after the LP.
    L.runFlags |= kRunLpSolved;
    if (firstPass && !bb) {
      if (basisSlotCount(a) > 0 || basisNamedSlots(a) > 0) basisMemorySave(a);
      writeBasisFile(a, nullptr, &L.luRow);
      copyBasisBits(a);
    }
    firstPass = false;
    // 6. Stopped.
    if (L.lpStatus == kLpUserStop || L.lpStatus == kLpLimit) {
      raceStop(a);
      break;
    }
    // 7. Row activation.
    if (!s.loadInfeasible && (L.lpStatus == kLpOptimal || L.lpStatus == kLpUnbounded ||
                              L.lpStatus == kLpInfeasible || L.lpStatus == kLpCutoff)) {
      ++round;
      const bool all = round > 2 || L.lpStatus != kLpOptimal;
      if (round < 50 && activateRows(a, all, round)) {
        L.refactor = true;
        continue;
      }
    }
    break;
  }
  // 8.
  if (L.lpStatus == kLpCutoff || L.lpStatus == kLpHandOver) L.lpStatus = kLpInfeasible;
  raceStop(a);
  // 9. Postsolve.
  if (!bb) {
    int algorithm = 1;
    if (runPostsolve(a, &algorithm)) {
      runSimplex(a, algorithm != 1);
      copyBasisBits(a);
      if (L.lpStatus == kLpOptimal) simplexHook(a);
    }
  }
  // 10. The unbounded variable in caller numbering.
  L.unboundedCaller = L.unboundedVar > 0 ? L.unboundedVar - 1 + s.indexBase : -1;
  // 11. Infeasibility analysis.
  const bool analyse = (L.runFlags & kRunForceConflict) ||
                       (!bb && a.opt.conflict != 0 &&
                        (L.lpStatus == kLpInfeasible || L.lpStatus == kLpUnbounded));
  if (analyse && runConflictAnalysis(a)) return;
  if (L.runFlags & kRunNoSummaryBb) return;
  // 12. Summary.
  printSummary(a);
  raceStop(a);
  if ((L.runFlags & kRunStop) && L.lpStatus != kLpUserStop) L.lpStatus = kLpLimit;
}

}  // namespace kz
