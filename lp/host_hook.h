// The simplex hook of the host (KZRT3) and the duals in the caller's sense
// that it and result retrieval hand out.
#pragma once
#include <cstdint>
#include <vector>

#include "model/area.h"

namespace kz {

// The dual of item i of the last solution as KZDUAL reports it: unscaled,
// unmirrored, in the caller's sense, tiny values as 0.
double solutionDual(const ModelArea& a, int32_t i);
// The same for a reduced cost d of item i in the solver's terms.
double callerDual(const ModelArea& a, int32_t i, double d);

// An LP outside branch and bound ended optimal: the hook is due once the
// solution is final.
void markSimplexHookDue(ModelArea& a);
// Calls the registered simplex hook with the final solution when one is
// due (the stop word it sets is not read here).
void deliverSimplexHook(ModelArea& a);

// The arrays the hook is handed during a simplex run, sized at its first
// call and reused by the later ones.
struct SimplexHookArrays {
  std::vector<double> lower, upper, colDual, rowDual;
};
// Calls the registered simplex hook with the simplex's current point: the
// reduced costs of its current prices and its objective. True when the
// hook set its stop word.
bool callSimplexHookNow(ModelArea& a, SimplexHookArrays& arrays);

}  // namespace kz
