// The parts that are not built yet: each place does nothing (or the least
// that keeps the solve sound) until its owner replaces the body.
#include "solve/hooks.h"

#include "lp/host_hook.h"
#include "mip/concurrent_solver.h"
#include "mip/search.h"
#include "solve/conflict.h"
#include "solve/model_load.h"

namespace kz {

bool setUpInteriorPoint(ModelArea&) { return true; }
bool allocateBranchHeader(ModelArea&) { return true; }

// Branch and bound after an optimal root LP; the search leaves its own
// status pair.
int runBranchAndBound(ModelArea& a) {
  runMipSearch(a);
  return 0;
}
bool runConflictAnalysis(ModelArea& a) { return conflictAnalysis(a) != 0; }
void raceStart(ModelArea& a) { startLpRace(a); }
bool raceBasis(ModelArea& a) { return takeLpRaceBasis(a); }
void raceStop(ModelArea& a) { stopLpRace(a); }
int checkIncumbent(ModelArea& a) {
  validateBeforeSolve(a);
  return 0;
}
void simplexHook(ModelArea& a) { markSimplexHookDue(a); }
int deferredLoad(ModelArea& a) { return loadNeededBeforeSolve(a) ? loadBeforeSolve(a) : 0; }

}  // namespace kz
