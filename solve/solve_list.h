// Solve lists: a caller groups model areas whose solves run on threads of
// their own (Set SimSolve) and collects them in the order they finish.
#pragma once
#include <cstdint>

#include "include/kz.h"
#include "model/area.h"
#include "solve/solve.h"

namespace kz {

// Called by a solve thread after its last use of its area: a caller waiting
// for a member of a solve list looks again.
void noteSolveThreadFinished();

// KZSOLVADDLIST's work on the list headed by head. add is the member's open
// area; add == &head makes head a list head (with no members yet).
// trace: whether the links walked are traced on head.
void solveListAdd(ModelArea& head, KZOSL* headBlock, int32_t refNum, KZOSL* addBlock, ModelArea& add, bool trace);

// KZSOLVLIST's work: waits until a member of head's list has finished a
// solve on its own thread that was not yet reported and returns it (refNum
// and block); starts queued members on threads when solve threads are free.
// Returns false, with refNum 0 and a null block, when no member is running
// and none has finished.
struct FinishedMember {
  int32_t refNum = 0;
  KZOSL* block = nullptr;
};
bool solveListNext(ModelArea& head, AfterSolve reports, FinishedMember& out);

}  // namespace kz
