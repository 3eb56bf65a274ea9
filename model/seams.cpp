// The hand-over points of the load while their owners are not built: each
// does nothing and reports success.
#include "model/seams.h"

namespace kz {

void appendStrategyText(ModelArea&, LineBuffer&) {}

bool parallelListReload(const ModelArea&) { return false; }
void checkParallelMemory(ModelArea&) {}
int32_t concurrentSolvers(const ModelArea& a) { return a.subAreas; }

// The triplet loader's points are in model/triplet_load.cpp, the listing in model/listing.cpp.

}  // namespace kz
