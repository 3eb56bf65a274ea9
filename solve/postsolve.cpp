// The solve's side of the postsolve: the reduced solution handed to the
// presolve's replay (prep/), and the LP state prepared again for the whole
// model, with the duals of the forcing rows settled on its factors.
#include <cmath>
#include <vector>

#include "lp/basis.h"
#include "prep/internal_form.h"
#include "prep/presolve.h"
#include "solve/hooks.h"

namespace kz {
namespace {

// The entry of item k in LU row lr, 0 when it has none.
double entryIn(const LpState& L, int32_t k, int32_t lr) {
  for (int32_t p = L.cStart[static_cast<size_t>(k)]; p < L.cStart[static_cast<size_t>(k) + 1]; ++p)
    if (L.cRow[static_cast<size_t>(p)] == lr) return L.cVal[static_cast<size_t>(p)];
  return 0.0;
}

// A forcing row comes back with its logical basic and its columns at the
// bounds it forced them to. When a column's reduced cost then has the wrong
// sign, one forced column takes the logical's place in the basis and the
// row's dual moves so that every forced column is dual feasible; the last
// removed row first, each on the reduced costs the later ones left.
// Returns whether the basis changed.
bool settleForcingRows(ModelArea& a, const PresolveState& st) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  if (st.forcing.empty() || factorizeBasis(a) != 0) return false;
  recomputeBasicValues(a);
  const size_t np = static_cast<size_t>(s.total) + 1;
  const double sigma = a.opt.maximize ? -1.0 : 1.0;
  std::vector<double> y(static_cast<size_t>(L.ma) + 1, 0.0), d(np, 0.0);
  for (int32_t p = 1; p <= L.ma; ++p) y[static_cast<size_t>(p)] = sigma * L.objCoef[static_cast<size_t>(L.head[static_cast<size_t>(p)])];
  btran(a, y.data(), 1);
  for (size_t k = 1; k < np; ++k) {
    if (static_cast<int32_t>(k) == s.obj || L.posOf[k] != 0) continue;
    double dk = sigma * L.objCoef[k];
    for (int32_t p = L.cStart[k]; p < L.cStart[k + 1]; ++p)
      dk -= y[static_cast<size_t>(L.cRow[static_cast<size_t>(p)])] * L.cVal[static_cast<size_t>(p)];
    d[k] = dk;
  }
  const double tol = L.tolDual > 0.0 ? L.tolDual : 1e-7;
  // Whether nonbasic item k may keep reduced cost v.
  auto feasible = [&](int32_t k, double v) {
    const uint32_t kd = s.kind[k];
    if (kd & (kKindFixed | kKindHeld)) return true;
    if (kd & kKindFree) return std::fabs(v) <= tol;
    return (kd & kKindAtUpper) ? v <= tol : v >= -tol;
  };
  bool changed = false;
  for (const PresolveState::ForcingRow& f : st.forcing) {
    const int32_t i = f.row, r = i - s.obj;
    const int32_t lr = L.luRow[static_cast<size_t>(r)];
    if (lr == 0 || !isBasic(s, i)) continue;
    bool allFeasible = true;
    for (int32_t j : f.columns)
      if (!isBasic(s, j) && !feasible(j, d[static_cast<size_t>(j)])) allFeasible = false;
    if (allFeasible) continue;
    const double coefLogical = entryIn(L, i, lr);
    // The logical leaves at the bound its value sits on.
    const double xl = L.x[static_cast<size_t>(i)];
    const bool logicalUp = (s.kind[i] & kKindUpper) && L.upper[static_cast<size_t>(i)] < 1e299 &&
                           std::fabs(xl - L.upper[static_cast<size_t>(i)]) < std::fabs(xl);
    for (int32_t k : f.columns) {
      if (isBasic(s, k) || (s.kind[k] & (kKindFixed | kKindHeld))) continue;
      const double ak = entryIn(L, k, lr);
      if (std::fabs(ak) < 1e-9) continue;
      const double theta = d[static_cast<size_t>(k)] / ak;
      bool ok = true;
      for (int32_t j : f.columns)
        if (j != k && !isBasic(s, j) && !feasible(j, d[static_cast<size_t>(j)] - theta * entryIn(L, j, lr))) ok = false;
      const double dl = -theta * coefLogical;
      if (ok && (logicalUp ? dl > tol : dl < -tol)) ok = false;
      if (!ok) continue;
      for (int32_t p = L.rStart[static_cast<size_t>(lr)]; p < L.rStart[static_cast<size_t>(lr) + 1]; ++p) {
        const int32_t j = L.rCol[static_cast<size_t>(p)];
        d[static_cast<size_t>(j)] -= theta * L.rVal[static_cast<size_t>(p)];
      }
      d[static_cast<size_t>(k)] = 0.0;
      s.kind[k] = (s.kind[k] | kKindBasic) & ~kKindAtUpper;
      s.kind[i] = (s.kind[i] & ~kKindBasic) | (logicalUp ? kKindAtUpper : 0);
      d[static_cast<size_t>(i)] = dl;
      changed = true;
      break;
    }
  }
  return changed;
}

}  // namespace

bool runPostsolve(ModelArea& a, int* algorithm) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  if (!s.postsolvePending || s.loadInfeasible) return false;
  // A model with integer columns keeps its reductions until its search ends.
  if (a.presolve && a.presolve->integersKept) return false;
  std::vector<double> values(static_cast<size_t>(s.n) + 1, 0.0);
  for (int32_t j = 1; j <= s.n; ++j)
    values[static_cast<size_t>(j)] = callerColumnValue(a, j, L.x[static_cast<size_t>(j)]);
  if (!postsolveModel(a, values.data())) return false;
  a.presolve->iterationsAtPostsolve = L.iterations;
  if (!prepareLp(a)) return false;
  L.refactor = true;
  L.rebuildList = true;
  if (L.lpStatus == kLpOptimal && settleForcingRows(a, *a.presolve)) {
    if (!prepareLp(a)) return false;
    L.refactor = true;
    L.rebuildList = true;
  }
  const int16_t st = L.lpStatus;
  if (st == kLpOptimal) {
    // The restored point is primal feasible: the primal simplex finishes
    // from it (no iteration when the restored basis is optimal).
    *algorithm = 1;
    return true;
  }
  if (st == kLpInfeasible || st == kLpUnbounded) {
    *algorithm = a.opt.dualMode != 0 ? 2 : 1;
    return true;
  }
  // A limit or a stop: the values of the whole model without another solve.
  if (factorizeBasis(a) == 0) {
    recomputeBasicValues(a);
    L.refactor = false;
  }
  return false;
}

}  // namespace kz
