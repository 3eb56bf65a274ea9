#include "lp/host_hook.h"

#include <cmath>
#include <vector>

#include "lp/basis.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "prep/internal_form.h"
#include "prep/scale.h"

namespace kz {

double solutionDual(const ModelArea& a, int32_t i) {
  const ModelStore& s = a.store;
  if (!a.solution.valid || static_cast<size_t>(i) >= a.solution.dual.size()) return 0.0;
  const double d = unscaleReducedCost(s, i, a.solution.dual[static_cast<size_t>(i)]);
  const bool maximize = maximizing(a);
  bool plain;  // d as it is when minimising
  if (i <= s.n)
    plain = !(s.kind[i] & kKindMirrored);
  else  // the objective row keeps -d, whatever its logical's sign
    plain = i != s.obj && (s.kind[i] & kKindLogicalMinus) != 0;
  double v = plain ? d : -d;
  if (maximize) v = -v;
  if (std::fabs(v) < std::fabs(a.opt.reducedCost)) v = 0.0;
  if (std::fabs(v) < 1e-13) v = 0.0;
  return v;
}

void markSimplexHookDue(ModelArea& a) {
  if (a.callbacks.simplexHook) a.callbacks.simplexHookDue = true;
}

void deliverSimplexHook(ModelArea& a) {
  Callbacks& c = a.callbacks;
  const bool due = c.simplexHookDue;
  c.simplexHookDue = false;
  const LpState* L = lpStateIf(a);
  if (!due || !c.simplexHook || !a.solution.valid || !L || L->lpStatus != kLpOptimal) return;
  const ModelStore& s = a.store;
  int32_t m = s.m - 1;  // constraint rows
  int32_t n = s.n;
  const size_t total = static_cast<size_t>(s.total);
  std::vector<double> lower(total), upper(total), colDual(static_cast<size_t>(n) + 1), rowDual(static_cast<size_t>(m) + 1);
  for (int32_t i = 1; i <= s.total; ++i) {
    double lo = -1e200, up = 1e200;
    if (i <= s.n)
      callerColumnBounds(a, i, &lo, &up);
    else if (i != s.obj)
      callerRowBounds(a, i, &lo, &up);
    lower[static_cast<size_t>(i - 1)] = lo;
    upper[static_cast<size_t>(i - 1)] = up;
  }
  for (int32_t j = 1; j <= n; ++j) colDual[static_cast<size_t>(j - 1)] = solutionDual(a, j);
  for (int32_t r = 1; r <= m; ++r) rowDual[static_cast<size_t>(r - 1)] = solutionDual(a, s.obj + r);
  double objective = a.solution.act[static_cast<size_t>(s.obj)];
  int32_t stop = 0;
  c.simplexHook(&m, &n, lower.data(), upper.data(), colDual.data(), rowDual.data(), &objective, &stop);
}

}  // namespace kz
