// The hand-over points of the load while their owners are not built: each
// does nothing and reports success.
#include "model/seams.h"

namespace kz {

// The solve driver's points are in lp/solve_driver.cpp.

bool allocateBranchHeader(ModelArea&) { return true; }
void appendStrategyText(ModelArea&, LineBuffer&) {}

bool parallelListReload(const ModelArea&) { return false; }
void checkParallelMemory(ModelArea&) {}
int32_t concurrentSolvers(const ModelArea&) { return 0; }

// The triplet loader's points are in model/triplet_load.cpp, the listing in model/listing.cpp.

bool interiorPointSetup(ModelArea&) { return true; }

}  // namespace kz
