// The values the retrieval routines return, for the reports and the
// sensitivity analysis: item numbers are combined indices 1..N.
#pragma once
#include <cstdint>

#include "frame/area.h"

namespace kz {

double resultActivity(const ModelArea& a, int32_t i);
double resultDual(const ModelArea& a, int32_t i);
uint32_t resultStatus(const ModelArea& a, int32_t i);
// The column's objective coefficient as loaded (0 for rows).
double resultObjective(const ModelArea& a, int32_t i);
// The item's bounds as the caller gave them, infinite ones as -/+1.0E23.
void resultBounds(const ModelArea& a, int32_t i, double* lower, double* upper);

}  // namespace kz
