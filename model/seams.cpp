// The hand-over points of the load while their owners are not built: each
// does nothing and reports success.
#include "model/seams.h"

namespace kz {

void appendStrategyText(ModelArea&, LineBuffer&) {}

bool parallelListReload(const ModelArea&) { return false; }
void checkParallelMemory(ModelArea&) {}
int32_t concurrentSolvers(const ModelArea&) { return 0; }

bool tripletMode(const ModelArea&) { return false; }
bool tripletNameBlocks(const ModelArea&, const char**, const char**) { return false; }

void printModelListing(ModelArea&) {}
void writeTripletFile(ModelArea&) {}

}  // namespace kz
