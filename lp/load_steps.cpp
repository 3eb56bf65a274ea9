// The LP engine's steps of a load: the counters and results of the previous
// solve cleared, the working settings copied, the LP storage, and the last
// step that makes the next solve start from a fresh factorization.
#include "lp/load_steps.h"

#include "lp/basis.h"
#include "model/store_ops.h"

namespace kz {

void clearSolveCounters(ModelArea& a) {
  LpState& L = lpState(a);
  L.iterations = 0;
  L.insideBranch = false;
  L.dualGiveUps = 0;
}

void clearSolveResults(ModelArea& a) {
  LpState& L = lpState(a);
  L.unboundedVar = -1;
  L.unboundedCaller = -1;
  a.solution.clear();
  L.x.clear();
  L.lpStatus = kLpNotSolved;
}

void copyWorkingSettings(ModelArea& a) { lpState(a).workTimeLimit = a.opt.timeLimit; }

bool setupSimplexArrays(ModelArea& a) {
  lpState(a);
  return true;
}

bool allocateLpStorage(ModelArea&) { return true; }

void finishLpLoad(ModelArea& a) {
  LpState& L = lpState(a);
  L.refactor = true;
  L.rebuildList = true;
  L.firstFactor = true;
  L.luRow.clear();
  L.runFlags &= ~(kRunStop | kRunLpSolved);
  L.userBreak = false;
  if (a.store.loadInfeasible) L.runFlags |= kRunLoadInfeasible;
}

bool rowActiveInSolve(const ModelArea& a, int32_t i) {
  const ModelStore& s = a.store;
  const LpState* L = lpStateIf(a);
  const int32_t r = i - s.obj;
  if (L && r >= 0 && r < static_cast<int32_t>(L->luRow.size())) return r == 0 || L->luRow[static_cast<size_t>(r)] != 0;
  return !(s.flags2 && (s.flags2[i] & kFlag2Deactivate));
}

}  // namespace kz
