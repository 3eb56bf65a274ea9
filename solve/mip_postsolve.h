// The end of a solve of a model that kept its integer columns through the
// presolve: the whole model given back, and the incumbent (or the
// relaxation) solved again on it.
#pragma once
#include "model/area.h"

namespace kz {

// After the search (or after an LP that ended the solve): when the load's
// reductions are still in place, the caller's model is restored with the
// basis of the reduced one, the incumbent's integer columns are held at
// their values and the LP over the continuous columns is solved again,
// so that values, activities and duals describe the caller's model. The
// search's status pair stays.
void finishIntegerPresolve(ModelArea& a);

}  // namespace kz
