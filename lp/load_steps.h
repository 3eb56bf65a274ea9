// The LP engine's steps of a load, called by the load sequence
// (solve/load.cpp) in the order a load needs them.
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz {

// Zero the iteration count and the branch-and-bound state of the last solve.
void clearSolveCounters(ModelArea& a);
// Clear the result records of the previous solve; no unbounded item.
void clearSolveResults(ModelArea& a);
// Copy the limit and integer-search options into their working fields.
void copyWorkingSettings(ModelArea& a);
// Set up the simplex working arrays; false when memory is short.
bool setupSimplexArrays(ModelArea& a);
// Allocate the remaining LP working storage; false when memory is short.
bool allocateLpStorage(ModelArea& a);
// The LP engine's last step of a load.
void finishLpLoad(ModelArea& a);
// Whether row item i is active in the current solve (row activation).
bool rowActiveInSolve(const ModelArea& a, int32_t i);

}  // namespace kz
