// The load a solve runs first: a model that lives in the triplet store, or
// a loaded model changed by KZSETSC since its load.
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz {

// Whether a solve must load the model first.
bool loadNeededBeforeSolve(const ModelArea& a);
// That load; 0, or 1 with the return code set.
int16_t loadBeforeSolve(ModelArea& a);
// The triplet model into the model store (the deferred load). Returns 0 or
// 1 (the return code set).
int16_t loadFromTriplets(ModelArea& a);

}  // namespace kz
