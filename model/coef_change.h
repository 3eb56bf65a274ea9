// Changing a loaded model between solves (KZSETSC) and reading its stored
// coefficients back (KZGETSC).
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz {

// KZSETSC's work after the entry frame. Returns the function value; the
// old and new value (caller terms) for the trace.
int16_t setCoefficient(ModelArea& a, int32_t r, int32_t col, double amount, double* oldValue);
// KZGETSC's work; checks: the argument checks of a traced call.
int16_t getCoefficient(ModelArea& a, int32_t mode, int32_t* r, int32_t* col, double* value, bool checks);

}  // namespace kz
