// The LP engine's settings: the option values the simplex reads, copied
// from the option record once per solve (prepareLp). Changes the engine
// makes during a solve (the tightened Markowitz threshold) live in this
// copy; the caller's option record is never written.
#pragma once
#include <cstdint>

#include "frame/options.h"

namespace kz {

struct LpSettings {
  double markowitz = 0.25;     // LU pivot threshold (tightened after a failed factorization)
  double xToZero = 1e-8;       // primal feasibility tolerance
  double reducedCost = -1e-7;  // minus the dual feasibility tolerance
  double rejPivot = 1e-6;      // pivot rejection threshold
  double yPivot = 1e-10;       // smallest pivot of a ratio test
  int32_t simplexRefine = 0;   // refinement steps of the solves with the factors
  int32_t iterations = 2147483647;  // iteration limit
  int16_t pricing = 3;
  int32_t mPrice = 0;
  double perturb = 0.0;
  int16_t perturbNonZero = 0;
  int16_t perturbSign = 0;
  int16_t dualMode = 0;        // the dual simplex first
  int16_t dualAllowed = 0;     // the dual simplex may be used at all
  int32_t feasFlip = 40;
};

inline LpSettings lpSettingsFrom(const Options& o) {
  LpSettings s;
  s.markowitz = o.markowitz;
  s.xToZero = o.xToZero;
  s.reducedCost = o.reducedCost;
  s.rejPivot = o.rejPivot;
  s.yPivot = o.yPivot;
  s.simplexRefine = o.simplexRefine;
  s.iterations = o.iterations;
  s.pricing = o.pricing;
  s.mPrice = o.mPrice;
  s.perturb = o.perturb;
  s.perturbNonZero = o.perturbNonZero;
  s.perturbSign = o.perturbSign;
  s.dualMode = o.dualMode;
  s.dualAllowed = o.dualAllowed;
  s.feasFlip = o.feasFlip;
  return s;
}

}  // namespace kz
