// Points of the model layer (the loaders, the statistics block, the basis
// files) for what is not built yet: each does nothing yet (or the least
// that keeps the load sound) and is replaced in model/ when its owner is
// built. The solve layer's places are in solve/hooks.h.
#pragma once
#include <cstdint>

#include "model/area.h"
#include "frame/linebuf.h"

namespace kz {

// ---- branch and bound ----
// Appends the strategy part of the statistics block ("  STRATEGY ...").
void appendStrategyText(ModelArea& a, LineBuffer& lb);

// ---- parallel solving ----
// Whether this load is a reload by a parallel-solve list (keeps the master's memory).
bool parallelListReload(const ModelArea& a);
// The memory check of parallel solving (may print the low-memory lines).
void checkParallelMemory(ModelArea& a);
// Concurrent solvers configured (statistics block).
int32_t concurrentSolvers(const ModelArea& a);

// ---- the triplet loader ----
// Whether the area holds a triplet-loaded model (name style 2).
bool tripletMode(const ModelArea& a);
// The triplet store's name blocks (style 2); false when there are none.
bool tripletNameBlocks(const ModelArea& a, const char** colBlock, const char** rowBlock);

// ---- listings and writers ----
// The equation and column listings of MatList (before the logicals exist).
void printModelListing(ModelArea& a);
// The equation listing of a model that is not the area's own (the arrays
// KZOK checked), read through a store view of them.
void printEquationListing(ModelArea& a, const ModelStore& view);
// TORCC: the model as a triplet file.
void writeTripletFile(ModelArea& a);

}  // namespace kz
