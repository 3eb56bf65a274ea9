// The objective's granularity in models with integer columns: when every
// objective term is a whole multiple of one step over integer columns,
// every integer solution's objective is too, and the search may demand at
// least that step of each new incumbent.
#include <cmath>
#include <cstdint>
#include <numeric>

#include "model/settings.h"
#include "model/store_ops.h"
#include "prep/internal_form.h"
#include "prep/presolve.h"

namespace kz {
namespace {

bool gone(const ModelStore& s, int32_t i) { return (s.kind[i] & kKindRemoved) != 0; }

// The step of the terms of row r (row copy numbering, 0 the objective) over
// its columns other than `skip`: the greatest common divisor of the
// magnitudes on a binary grid fine enough for the largest one. 0 when a
// column is not integer or the magnitudes are not on such a grid.
double rowStep(const ModelStore& s, int32_t r, int32_t skip) {
  double big = 0.0;
  for (int32_t p = s.rowStart[r]; p < s.rowStart[r + 1]; ++p) {
    const int32_t j = s.rowCol[p];
    const double v = s.rowVal[p];
    if (j > s.n || j == skip || v == 0.0) continue;
    const uint32_t k = s.kind[j];
    if ((k & (kKindRemoved | kKindFixed | kKindHeld)) || s.lo[j] == s.up[j]) continue;
    if (!(k & kKindIntegral)) return 0.0;
    big = std::max(big, std::fabs(v));
  }
  if (big == 0.0) return 0.0;
  int b = 0;
  std::frexp(big, &b);
  if (b < 0 || b > 29) return 0.0;
  const double c = std::ldexp(1.0, 30 - b);
  int64_t g = 0;
  for (int32_t p = s.rowStart[r]; p < s.rowStart[r + 1]; ++p) {
    const int32_t j = s.rowCol[p];
    const double v = s.rowVal[p];
    if (j > s.n || j == skip || v == 0.0) continue;
    if ((s.kind[j] & (kKindRemoved | kKindFixed | kKindHeld)) || s.lo[j] == s.up[j]) continue;
    const double scaled = c * std::fabs(v);
    const double k = std::floor(scaled + 1e-10);
    if (std::fabs(scaled - k) > 1e-9) return 0.0;
    g = std::gcd(g, static_cast<int64_t>(k));
  }
  return g > 0 ? static_cast<double>(g) / c : 0.0;
}

}  // namespace

void objectiveGranularity(ModelArea& a) {
  ModelStore& s = a.store;
  PresolveState* st = a.presolve.get();
  if (!st || st->restoring || !s.rowStart) return;
  // A step derived at an earlier load gives way to the caller's own value.
  if (st->gapFromObjective) {
    if (a.opt.intGap == st->derivedGap) a.opt.intGap = st->callerGap;
    st->gapFromObjective = false;
  }
  // The objective's entries; a single one on a column whose only other
  // entry lies in an equality row: that row's other terms carry the step.
  int32_t entries = 0, single = 0;
  double cost = 0.0;
  for (int32_t p = s.rowStart[0]; p < s.rowStart[1]; ++p) {
    const int32_t j = s.rowCol[p];
    if (j > s.n || s.rowVal[p] == 0.0 || gone(s, j)) continue;
    ++entries;
    single = j;
    cost = s.rowVal[p];
  }
  if (entries == 0) return;
  double step = 0.0;
  if (entries == 1) {
    int32_t row = 0, others = 0;
    double coef = 0.0;
    for (int32_t p = colBegin(s, single); p < colEnd(s, single); ++p) {
      const int32_t r = s.rownos[p];
      if (r <= 0 || r >= s.m || s.a[p] == 0.0 || gone(s, s.obj + r)) continue;
      ++others;
      row = r;
      coef = s.a[p];
    }
    const bool equality = others == 1 && (s.kind[s.obj + row] & (kKindBinary | kKindHeld));
    if (equality) {
      step = rowStep(s, row, single) * std::fabs(cost / coef);
    } else {
      step = rowStep(s, 0, 0);
    }
  } else {
    step = rowStep(s, 0, 0);
  }
  if (step <= 0.0) return;
  const double gap = step * 0.99995;
  if (gap <= a.opt.intGap) return;
  st->callerGap = a.opt.intGap;
  st->derivedGap = gap;
  st->gapFromObjective = true;
  a.opt.intGap = gap;
}

}  // namespace kz
