// Changing a loaded model between solves (KZSETSC), reading its stored
// coefficients back (KZGETSC), and the load a solve runs first when the
// model changed or lives in the triplet store.
#pragma once
#include <cstdint>

#include "frame/area.h"

namespace kz {

// KZSETSC's work after the entry frame. Returns the function value; the
// old and new value (caller terms) for the trace.
int16_t setCoefficient(ModelArea& a, int32_t r, int32_t col, double amount, double* oldValue);
// KZGETSC's work; checks: the argument checks of a traced call.
int16_t getCoefficient(ModelArea& a, int32_t mode, int32_t* r, int32_t* col, double* value, bool checks);

// Whether a solve must load the model first (a triplet model, or a model
// changed by KZSETSC).
bool loadNeededBeforeSolve(const ModelArea& a);
// That load; 0, or 1 with the return code set.
int16_t loadBeforeSolve(ModelArea& a);

}  // namespace kz
