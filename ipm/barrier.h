// The interior-point method for LP and convex QP: the entry from the solve
// driver.
#pragma once
#include <cstdint>
#include <vector>

#include "model/area.h"

namespace kz {

// BarrierSolve: solves the loaded model by the interior point and returns
// its result code (2 optimal, 1 non-optimal stop, 3 unbounded, 4
// infeasible, 6 numerical difficulties, 8 indefinite steps, 10 time limit,
// 12 iteration limit, 14 user break, 16 callback stop, negative: out of
// memory). Unless crossover follows (Set Barrier X) or the model was found
// infeasible, the primal values and duals are copied into the area's
// solution. values, when given, receives the primal values per combined
// index in the model's terms (columns, the objective row, rows) for a
// simplex solve started from them.
int32_t barrierSolve(ModelArea& a, std::vector<double>* values = nullptr);

}  // namespace kz
