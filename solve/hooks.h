// The places where the solve sequence hands over to parts of the library
// that are not built yet. Each is one call from solve/ into a function
// here; the part that takes a place over replaces its body with a call down
// into its own layer (mip/, ipm/, prep/, ...), never a hook in a lower one.
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz {

// ---- the load ----
// Hands the loaded model to the interior-point set-up (ipm/); false when
// memory is short.
bool setUpInteriorPoint(ModelArea& a);
// Allocates the branch-and-bound header (mip/); false when memory is short.
bool allocateBranchHeader(ModelArea& a);

// ---- the solve ----
// The interior point (ipm/, solve/interior_step.cpp), when the load chose
// it: -1 the solve fails, 0 the solve ends with the interior point's
// result, 1 the simplex continues on the reloaded model (crossover).
int32_t runInteriorPoint(ModelArea& a);
// Branch and bound (mip/) after an optimal root LP of a model with integer
// items: 0 when the search ran, else the solve fails. Until it is built:
// the not-available outcome and 1 (the LP relaxation is no answer).
int runBranchAndBound(ModelArea& a);
// Postsolve (prep/) after the LP: true when the restored model needs another
// simplex run; *algorithm 1 runs the primal first.
bool runPostsolve(ModelArea& a, int* algorithm);
// Infeasibility analysis: true when it printed its own report.
bool runConflictAnalysis(ModelArea& a);
// MultiSolver race start and stop. raceStart is called with the LP
// prepared and its start basis built; raceBasis, after the simplex, installs
// the basis of a concurrent solver's copy that ended optimal first (true
// when it did: the simplex goes on from it). raceStop returns once no
// concurrent solver of the area runs any more; with none running it does
// nothing (the LP driver and the infeasibility analysis call it again
// before they read the area).
void raceStart(ModelArea& a);
bool raceBasis(ModelArea& a);
void raceStop(ModelArea& a);
// The incumbent check of ValMIPIncumbent T: 0 lets the LP driver run.
int checkIncumbent(ModelArea& a);
// The simplex hook (KZRT3) after an optimal LP outside branch and bound.
void simplexHook(ModelArea& a);
// The deferred load of run-flag 0x100: 0 success.
int deferredLoad(ModelArea& a);

}  // namespace kz
