// The load sequences of KZLOAD and KZLOADQP: the store steps of the model
// layer, then the internal form, analysis and scaling (prep/) and the LP
// engine's load steps (lp/).
#pragma once
#include <cstdint>

#include "model/load.h"

namespace kz {

// KZLOAD's work (steps after the entry frame). Sets the internal return
// code and the function value; returns the function value.
int16_t loadClassic(ModelArea& a, const LoadArgs& g);
// KZLOADQP's work.
int16_t loadQuadratic(ModelArea& a, const LoadArgs& g);
// The reload entry of the solve driver: loads the arrays of the last load
// again with the reload bit of the method set. Returns 1 when that fails.
int16_t reloadModel(ModelArea& a, const std::vector<CoefficientChange>* changes = nullptr);

}  // namespace kz
