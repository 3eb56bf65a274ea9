// The simplex hook of the host (KZRT3) and the duals in the caller's sense
// that it and result retrieval hand out.
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz {

// The dual of item i of the last solution as KZDUAL reports it: unscaled,
// unmirrored, in the caller's sense, tiny values as 0.
double solutionDual(const ModelArea& a, int32_t i);

// An LP outside branch and bound ended optimal: the hook is due once the
// solution is final.
void markSimplexHookDue(ModelArea& a);
// Calls the registered simplex hook with the final solution when one is
// due (the stop word it sets is not read here).
void deliverSimplexHook(ModelArea& a);

}  // namespace kz
