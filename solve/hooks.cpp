// The parts that are not built yet: each place does nothing (or the least
// that keeps the solve sound) until its owner replaces the body.
#include "solve/hooks.h"

namespace kz {

bool setUpInteriorPoint(ModelArea&) { return true; }
bool allocateBranchHeader(ModelArea&) { return true; }

int32_t runInteriorPoint(ModelArea&) { return 0; }
void runBranchAndBound(ModelArea&) {}
bool runConflictAnalysis(ModelArea&) { return false; }
void runSolutionReports(ModelArea&) {}
void raceStart(ModelArea&) {}
void raceStop(ModelArea&) {}
int checkIncumbent(ModelArea&) { return 0; }
void simplexHook(ModelArea&) {}
int deferredLoad(ModelArea&) { return 0; }

}  // namespace kz
