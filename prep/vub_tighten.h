// Variable-upper-bound rows of a model with integer columns: a row that
// lets a column F be positive only when a binary I is 1 (a F - b I <= 0)
// takes, as I's coefficient, the bound F cannot pass anyway.
#pragma once
#include <cstdint>

#include "model/area.h"
#include "prep/presolve.h"

namespace kz {

// Bounds implied by the rows that stay are propagated over the model (a
// few rounds); then each row a F - b I <= 0 (or b I - a F >= 0) over a
// binary I whose partner F can never exceed u with b > a u gets the
// coefficient -a u for I. Every integer point keeps its feasibility, the
// relaxation gets tighter. The changes are recorded so that the caller's
// values are reported and given back. Returns the number of changes.
int32_t tightenSwitchedBounds(ModelArea& a, PresolveState& st);

}  // namespace kz
