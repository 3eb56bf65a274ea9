/*
 * Turns the solver's reduced costs into duals in the caller's sense and hands them, with the
 * caller's bounds and an objective, to the host's simplex hook. callHook fills the reusable arrays
 * and makes the call. deliverSimplexHook reports the final solution, and only after
 * markSimplexHookDue has set the due flag, which it then clears. callSimplexHookNow reports the
 * running simplex's current prices instead.
 */
#include "lp/host_hook.h"

#include <cmath>

#include "lp/basis.h"
#include "lp/status.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "prep/internal_form.h"
#include "prep/scale.h"

namespace kz {
namespace {

// Fills the hook's arrays (the caller's bounds of every item, the duals
// dualOf(i) of the columns and the constraint rows) and calls the hook.
// Returns the stop word it left.
template <class DualOf>
int32_t callHook(ModelArea& a, SimplexHookArrays& h, double objective, DualOf dualOf) {
  const ModelStore& s = a.store;
  // s.m counts the objective row too. m and n are locals because the hook receives them by
  // address.
  int32_t m = s.m - 1;  // constraint rows
  int32_t n = s.n;
  const size_t total = static_cast<size_t>(s.total);
  h.lower.resize(total);
  h.upper.resize(total);
  h.colDual.resize(static_cast<size_t>(n) + 1);
  h.rowDual.resize(static_cast<size_t>(m) + 1);
  for (int32_t i = 1; i <= s.total; ++i) {
    // The objective row's logical keeps these open bounds.
    double lo = -1e200, up = 1e200;
    if (i <= s.n)
      callerColumnBounds(a, i, &lo, &up);
    else if (i != s.obj)
      callerRowBounds(a, i, &lo, &up);
    h.lower[static_cast<size_t>(i - 1)] = lo;
    h.upper[static_cast<size_t>(i - 1)] = up;
  }
  for (int32_t j = 1; j <= n; ++j) h.colDual[static_cast<size_t>(j - 1)] = dualOf(j);
  // Row r's logical is item obj + r.
  for (int32_t r = 1; r <= m; ++r) h.rowDual[static_cast<size_t>(r - 1)] = dualOf(s.obj + r);
  int32_t stop = 0;
  a.callbacks.simplexHook(&m, &n, h.lower.data(), h.upper.data(), h.colDual.data(), h.rowDual.data(), &objective,
                          &stop);
  return stop;
}

}  // namespace

double callerDual(const ModelArea& a, int32_t i, double raw) {
  const ModelStore& s = a.store;
  const double d = unscaleReducedCost(s, i, raw);
  const bool maximize = maximizing(a);
  bool plain;  // d as it is when minimising
  // Columns flip only when mirrored; the objective row always flips; other rows flip unless their
  // logical is marked minus.
  if (i <= s.n)
    plain = !(s.kind[i] & kKindMirrored);
  else  // the objective row keeps -d, whatever its logical's sign
    plain = i != s.obj && (s.kind[i] & kKindLogicalMinus) != 0;
  double v = plain ? d : -d;
  // Example: when minimising, a mirrored column with d = 2 gives -2, and maximising turns it back
  // into 2.
  if (maximize) v = -v;
  // Values smaller than the reducedCost option, then those below 1e-13, report as zero.
  if (std::fabs(v) < std::fabs(a.opt.reducedCost)) v = 0.0;
  if (std::fabs(v) < 1e-13) v = 0.0;
  return v;
}

double solutionDual(const ModelArea& a, int32_t i) {
  if (!a.solution.valid || static_cast<size_t>(i) >= a.solution.dual.size()) return 0.0;
  return callerDual(a, i, a.solution.dual[static_cast<size_t>(i)]);
}

void markSimplexHookDue(ModelArea& a) {
  if (a.callbacks.simplexHook) a.callbacks.simplexHookDue = true;
}

void deliverSimplexHook(ModelArea& a) {
  Callbacks& c = a.callbacks;
  const bool due = c.simplexHookDue;
  // The flag is cleared before the checks, so a due flag that finds no optimal solution is
  // dropped.
  c.simplexHookDue = false;
  const LpState* L = lpStateIf(a);
  if (!due || !c.simplexHook || !a.solution.valid || !L || L->lpStatus != kLpOptimal) return;
  SimplexHookArrays h;
  callHook(a, h, a.solution.act[static_cast<size_t>(a.store.obj)], [&](int32_t i) { return solutionDual(a, i); });
}

bool callSimplexHookNow(ModelArea& a, SimplexHookArrays& arrays) {
  const ModelStore& s = a.store;
  const LpState& L = *a.lp;
  auto dualOf = [&](int32_t i) {
    const size_t u = static_cast<size_t>(i);
    // Basic items, removed items and items past d all report zero.
    if (u >= L.d.size() || L.posOf[u] != 0 || (s.kind[i] & kKindRemoved)) return 0.0;
    // Rows outside the solve have no multiplier.
    if (i > s.obj && L.luRow[static_cast<size_t>(i - s.obj)] == 0) return 0.0;
    return callerDual(a, i, L.d[u]);
  };
  // Any nonzero stop word counts as a stop.
  return callHook(a, arrays, callerObjective(a), dualOf) != 0;
}

}  // namespace kz
