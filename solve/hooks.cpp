// The parts that are not built yet: each place does nothing (or the least
// that keeps the solve sound) until its owner replaces the body.
#include "solve/hooks.h"

#include "solve/not_available.h"

namespace kz {

bool setUpInteriorPoint(ModelArea&) { return true; }
bool allocateBranchHeader(ModelArea&) { return true; }


int runBranchAndBound(ModelArea& a) {
  methodNotAvailable(a, "BRANCH AND BOUND NOT AVAILABLE - NO INTEGER SOLUTION");
  return 1;
}
bool runPostsolve(ModelArea&, int*) { return false; }
bool runConflictAnalysis(ModelArea&) { return false; }
void raceStart(ModelArea&) {}
void raceStop(ModelArea&) {}
int checkIncumbent(ModelArea&) { return 0; }
void simplexHook(ModelArea&) {}
int deferredLoad(ModelArea&) { return 0; }

}  // namespace kz
