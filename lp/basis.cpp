// The basis layer: working form set-up, basis header, factorization with
// the singular repair, basic values and the solve wrappers.
#include "lp/basis.h"
#include "lp/dual.h"

#include <algorithm>
#include <cmath>

#include "prep/presolve.h"
#include "prep/scale.h"
#include "model/settings.h"
#include "model/store_ops.h"

namespace kz {
namespace {

constexpr double kPivotRowTiny = 2.220446049250313e-16;  // pivot-row entries at most this are dropped

bool excludedFromList(const ModelStore& s, int32_t k) { return (s.kind[k] & kKindRemoved) != 0; }

}  // namespace

// Gives 12 slots per active nonzero and row, plus eta room that grows with the refactorization
// interval, plus 4096. For example, with ma = 100, reinvert = 50 and nnz = 1000 this is 12·1101 +
// 52·101/2 + 4096 = 13212 + 2626 + 4096 = 19934.
int64_t luWorkSize(const LpState& L, int64_t nnzActive) {
  const int64_t etaRoom = (int64_t{L.reinvert} + 2) * (int64_t{L.ma} + 1) / 2;
  return 12 * (nnzActive + L.ma + 1) + etaRoom + 4096;
}

// Creates the shared state on first use. Only then are its settings filled from the options.
LpState& lpState(ModelArea& a) {
  if (!a.lp) {
    a.lp = std::make_shared<LpState>();
    a.lp->settings = lpSettingsFrom(a.opt);
  }
  return *a.lp;
}

void tightenMarkowitz(ModelArea& a) {
  LpState& L = *a.lp;
  // Moves the threshold halfway toward 0.999; for example, 0.1 becomes 0.5495. A value above 1
  // reaches the LU as its reciprocal.
  L.settings.markowitz = (L.settings.markowitz + 0.999) / 2.0;
  lu::LuOptions o = L.lu.options();
  o.markowitz = L.settings.markowitz > 1.0 ? 1.0 / L.settings.markowitz : L.settings.markowitz;
  L.lu.setOptions(o);
}

// Leaves the LU options alone when the value is unchanged.
void restoreMarkowitz(ModelArea& a, double saved) {
  LpState& L = *a.lp;
  if (L.settings.markowitz == saved) return;
  L.settings.markowitz = saved;
  lu::LuOptions o = L.lu.options();
  o.markowitz = saved > 1.0 ? 1.0 / saved : saved;
  L.lu.setOptions(o);
}

LpState* lpStateIf(const ModelArea& a) { return a.lp.get(); }

// Builds everything the simplex needs from the store. It numbers the active rows compactly, builds
// the active matrix by column and by row, and sets the right-hand sides, bounds, start values,
// work vectors, pricing constants and LU work area. It sets refactor, rebuildList and firstFactor
// so that the next factorizeBasis sets up the LU and rebuilds the basis list.
bool prepareLp(ModelArea& a) {
  ModelStore& s = a.store;
  LpState& L = lpState(a);
  L.settings = lpSettingsFrom(a.opt);
  L.n = s.n;
  L.m = s.m;
  L.total = s.total;
  L.obj = s.obj;
  const int32_t N = s.total;

  // Active rows: the prefix of the row list without the objective and
  // without rows scheduled for deactivation.
  L.luRow.assign(static_cast<size_t>(s.m), 0);
  // rowOfLu[0] is a placeholder so that LU rows run 1..ma. luRow maps a model row to its LU row,
  // or 0 when the row is inactive.
  L.rowOfLu.assign(1, 0);
  for (int32_t k = 0; k < s.activeRows; ++k) {
    const int32_t i = s.rowList[k];
    if (i == s.obj || (s.kind[i] & kKindRemoved)) continue;
    if (s.flags2 && (s.flags2[i] & kFlag2Deactivate)) continue;
    const int32_t r = i - s.obj;
    L.rowOfLu.push_back(r);
    L.luRow[static_cast<size_t>(r)] = static_cast<int32_t>(L.rowOfLu.size()) - 1;
  }
  L.ma = static_cast<int32_t>(L.rowOfLu.size()) - 1;

  // The compact active matrix by variable.
  L.cStart.assign(static_cast<size_t>(N) + 2, 0);
  L.objCoef.assign(static_cast<size_t>(N) + 1, 0.0);
  L.cRow.clear();
  L.cVal.clear();
  L.cRow.reserve(static_cast<size_t>(s.entries > 0 ? s.entries : s.nonzeros + s.m));
  L.cVal.reserve(L.cRow.capacity());
  for (int32_t k = 1; k <= N; ++k) {
    L.cStart[static_cast<size_t>(k)] = static_cast<int32_t>(L.cRow.size());
    if (k == s.obj) continue;
    const int32_t end = s.colActiveEnd ? s.colActiveEnd[k] : colEnd(s, k);
    for (int32_t p = colBegin(s, k); p < end; ++p) {
      const int32_t r = s.rownos[p];
      // Row 0 is the objective, and only entries of structural columns reach objCoef.
      if (r < 0 || r >= s.m) continue;
      if (r == 0) {
        if (k <= s.n) L.objCoef[static_cast<size_t>(k)] += s.a[p];
        continue;
      }
      const int32_t lr = L.luRow[static_cast<size_t>(r)];
      // Entries in inactive rows and explicit zeros are dropped.
      if (lr == 0 || s.a[p] == 0.0) continue;
      L.cRow.push_back(lr);
      L.cVal.push_back(s.a[p]);
    }
  }
  L.cStart[static_cast<size_t>(N) + 1] = static_cast<int32_t>(L.cRow.size());
  addShiftedCosts(a, L.objCoef);

  // The same by LU row.
  const int64_t nnz = static_cast<int64_t>(L.cRow.size());
  L.rStart.assign(static_cast<size_t>(L.ma) + 2, 0);
  // This is a counting sort. Per-row counts go into rStart[r+1] and prefix sums turn them into
  // starts. at then hands out slots, and since k ascends each row lists its columns in ascending
  // order.
  for (int64_t p = 0; p < nnz; ++p) ++L.rStart[static_cast<size_t>(L.cRow[static_cast<size_t>(p)]) + 1];
  for (int32_t r = 1; r <= L.ma + 1; ++r) L.rStart[static_cast<size_t>(r)] += L.rStart[static_cast<size_t>(r) - 1];
  L.rCol.assign(static_cast<size_t>(nnz), 0);
  L.rVal.assign(static_cast<size_t>(nnz), 0.0);
  {
    std::vector<int32_t> at(L.rStart.begin(), L.rStart.end());
    for (int32_t k = 1; k <= N; ++k)
      for (int32_t p = L.cStart[static_cast<size_t>(k)]; p < L.cStart[static_cast<size_t>(k) + 1]; ++p) {
        const int32_t r = L.cRow[static_cast<size_t>(p)];
        const int32_t q = at[static_cast<size_t>(r)]++;
        L.rCol[static_cast<size_t>(q)] = k;
        L.rVal[static_cast<size_t>(q)] = L.cVal[static_cast<size_t>(p)];
      }
  }
  L.rhs.assign(static_cast<size_t>(L.ma) + 1, 0.0);
  for (int32_t r = 1; r <= L.ma; ++r) L.rhs[static_cast<size_t>(r)] = s.rhs[s.obj + L.rowOfLu[static_cast<size_t>(r)]];

  // Bounds and start values.
  L.lower.assign(static_cast<size_t>(N) + 1, 0.0);
  L.upper.assign(static_cast<size_t>(N) + 1, kInf);
  L.x.assign(static_cast<size_t>(N) + 1, 0.0);
  // The default is [0, ∞). Free items get -∞ below; upper, fixed and held items get an upper
  // bound, which is 0 for held ones.
  for (int32_t k = 1; k <= N; ++k) {
    const uint32_t kd = s.kind[k];
    if (k == s.obj) {
      L.lower[static_cast<size_t>(k)] = -kInf;
      continue;
    }
    if (kd & kKindFree) {
      L.lower[static_cast<size_t>(k)] = -kInf;
    } else if (kd & (kKindUpper | kKindFixed | kKindHeld)) {
      L.upper[static_cast<size_t>(k)] = (kd & kKindHeld) ? 0.0 : s.up[k];
    }
    // A nonbasic item marked at an upper bound starts there when that bound is finite. In every
    // other case the mark is cleared, including for basic items.
    if (!(kd & kKindBasic) && (kd & kKindAtUpper) && L.upper[static_cast<size_t>(k)] < kInf)
      L.x[static_cast<size_t>(k)] = L.upper[static_cast<size_t>(k)];
    else
      s.kind[k] &= ~kKindAtUpper;
  }

  // The variables that take part in pricing.
  L.vars.clear();
  for (int32_t t = 0; t < s.activeVars; ++t) {
    const int32_t k = s.varList[t];
    if (k == s.obj || excludedFromList(s, k)) continue;
    // Logicals of inactive rows do not take part in pricing.
    if (k > s.n && L.luRow[static_cast<size_t>(k - s.obj)] == 0) continue;
    L.vars.push_back(k);
  }

  // Work vectors, sized once.
  const size_t np = static_cast<size_t>(N) + 1, mp = static_cast<size_t>(L.ma) + 1;
  L.cost.assign(np, 0.0);
  L.flag.assign(np, 0);
  L.head.assign(mp, s.obj);
  L.posOf.assign(np, 0);
  L.y.assign(mp, 0.0);
  L.d.assign(np, 0.0);
  L.weight.assign(np, 1.0);
  // A reduced cost of the scaled model is reported multiplied by the item's
  // scale factor: with scaled tolerances on, the dual tolerance of an item
  // whose factor exceeds 1 is divided by it.
  L.dualTolMul.assign(np, 1.0);
  L.largeScale = false;
  for (int32_t k = 1; k <= N; ++k) {
    const double f = itemScale(s, k);
    if (f > 1.0) {
      L.dualTolMul[static_cast<size_t>(k)] = 1.0 / f;
      L.largeScale = true;
    }
  }
  L.scaledTols = false;
  L.col.assign(mp, 0.0);
  L.colIdx.assign(mp, 0);
  L.colN = 0;
  L.rho.assign(mp, 0.0);
  L.rhoIdx.assign(mp, 0);
  L.rhoN = 0;
  L.prow.assign(np, 0.0);
  L.prowIdx.assign(np, 0);
  L.prowN = 0;
  L.tmp.assign(mp, 0.0);
  L.tmp2.assign(mp, 0.0);
  L.ratioPos.assign(2 * mp, 0);
  L.ratioDist.assign(2 * mp, 0.0);
  L.ratioMove.assign(2 * mp, 0.0);
  L.ratioUpper.assign(2 * mp, 0);
  L.breakOrder.clear();
  L.breakOrder.reserve(mp);
  L.perturbed = false;

  // Pricing constants.
  const double Nd = static_cast<double>(N);
  // The default count is 1 + 3√N, raised to at least 5 and then capped at max(n,1), so tiny models
  // can end below 5. For example, N = 400 and n = 50 give 61, capped to 50.
  int32_t pm = a.lp->settings.mPrice > 0 ? a.lp->settings.mPrice : 1 + static_cast<int32_t>(3.0 * std::sqrt(Nd));
  pm = std::max(pm, 5);
  pm = std::min(pm, std::max(s.n, 1));
  L.pricedMax = pm;
  L.priceIncrement = std::max(s.n, L.ma) / pm + 1;
  L.cand.assign(static_cast<size_t>(pm) + 2, 0);
  L.candScore.assign(static_cast<size_t>(pm) + 2, 0.0);
  L.candN = 0;
  L.candLimit = pm;
  L.cursor = 0;

  // reinvert must be set before luWorkSize reads it on the next lines.
  L.reinvert = s.workReinvert > 0 ? s.workReinvert : 50;
  L.degenLimit = s.workDegenerate > 0 ? s.workDegenerate : 500;
  const int64_t work = luWorkSize(L, nnz);
  L.luVal.assign(static_cast<size_t>(work), 0.0);
  L.luIdx.assign(static_cast<size_t>(work), 0);
  L.refactor = true;
  L.rebuildList = true;
  L.firstFactor = true;
  L.factorizations = 0;
  L.yValid = L.dValid = false;
  return true;
}

// Marks k basic at position p, clears its at-upper mark and invalidates node prices. The previous
// occupant of p is not touched here.
void makeBasic(ModelArea& a, int32_t k, int32_t p) {
  LpState& L = *a.lp;
  forgetNodePrices(L);
  a.store.kind[k] = (a.store.kind[k] | kKindBasic) & ~kKindAtUpper;
  L.head[static_cast<size_t>(p)] = k;
  L.posOf[static_cast<size_t>(k)] = p;
}

// The value goes to the upper bound when that is asked for and finite. Otherwise it goes to the
// lower bound, or to 0 when the lower bound is infinite.
void makeNonbasic(ModelArea& a, int32_t k, bool atUpperBound) {
  LpState& L = *a.lp;
  forgetNodePrices(L);
  uint32_t& kd = a.store.kind[k];
  kd &= ~kKindBasic;
  L.posOf[static_cast<size_t>(k)] = 0;
  const size_t u = static_cast<size_t>(k);
  if (atUpperBound && L.upper[u] < kInf) {
    kd |= kKindAtUpper;
    L.x[u] = L.upper[u];
  } else {
    kd &= ~kKindAtUpper;
    L.x[u] = L.lower[u] > -kInf ? L.lower[u] : 0.0;
  }
}

// Every basic item except the objective leaves, then each active row's logical is marked basic.
// head and posOf are filled later by rebuildBasisList, which the flags trigger.
void slackBasis(ModelArea& a) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  for (int32_t k = 1; k <= L.total; ++k) {
    if (k == s.obj) continue;
    if (isBasic(s, k)) makeNonbasic(a, k, false);
  }
  for (int32_t r = 1; r <= L.ma; ++r) s.kind[s.obj + L.rowOfLu[static_cast<size_t>(r)]] |= kKindBasic;
  L.rebuildList = true;
  L.refactor = true;
}

// Fills positions 1..ma with the basic logicals first and then the basic columns. Removed columns,
// and columns beyond ma, become nonbasic at the lower bound. Unfilled positions keep s.obj.
void rebuildBasisList(ModelArea& a) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  std::fill(L.posOf.begin(), L.posOf.end(), 0);
  std::fill(L.head.begin(), L.head.end(), s.obj);
  s.kind[s.obj] |= kKindBasic;
  int32_t p = 0;
  // Logicals of the active rows in row-list order.
  for (int32_t r = 1; r <= L.ma; ++r) {
    const int32_t i = s.obj + L.rowOfLu[static_cast<size_t>(r)];
    if (isBasic(s, i)) makeBasic(a, i, ++p);
  }
  // Then the basic columns in column-list order, as many as fit.
  for (int32_t j = 1; j <= s.n; ++j) {
    if (!isBasic(s, j)) continue;
    if ((s.kind[j] & kKindRemoved) || p >= L.ma) {
      makeNonbasic(a, j, false);
      continue;
    }
    makeBasic(a, j, ++p);
  }
  // Basic logicals of inactive rows leave the basis.
  for (int32_t i = s.obj + 1; i <= L.total; ++i)
    if (isBasic(s, i) && L.posOf[static_cast<size_t>(i)] == 0) makeNonbasic(a, i, false);
  L.head[0] = s.obj;
  L.rebuildList = false;
}

// For each singular position the LU reports, the variable there leaves the basis unless it is the
// objective or that row's own logical. The row's logical then takes the position. Returns the
// count.
int32_t repairSingularBasis(ModelArea& a) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  const int32_t cnt = L.lu.singularCount();
  const int32_t* pos = L.lu.singularPositions();
  const int32_t* row = L.lu.singularRows();
  for (int32_t t = 0; t < cnt; ++t) {
    const int32_t p = pos[t];
    const int32_t k = L.head[static_cast<size_t>(p)];
    const int32_t logical = s.obj + L.rowOfLu[static_cast<size_t>(row[t])];
    if (k != s.obj && k != logical) makeNonbasic(a, k, false);
    if (L.posOf[static_cast<size_t>(logical)] != 0 && L.posOf[static_cast<size_t>(logical)] != p)
      continue;  // cannot happen: a logical is pivoted on its own row
    if (s.flags2) s.flags2[logical] &= ~0x10000000u;
    makeBasic(a, logical, p);
  }
  return cnt;
}

// Forms v = rhs - Σ a_k x_k over the nonbasic items, then ftran gives B⁻¹v, which is written to
// the basic variables by position. Clearing v afterwards leaves tmp zero for its other users.
void recomputeBasicValues(ModelArea& a) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  double* v = L.tmp.data();
  for (int32_t r = 1; r <= L.ma; ++r) v[r] = L.rhs[static_cast<size_t>(r)];
  for (int32_t k = 1; k <= L.total; ++k) {
    if (L.posOf[static_cast<size_t>(k)] != 0 || k == s.obj) continue;
    const double xk = L.x[static_cast<size_t>(k)];
    if (xk == 0.0) continue;
    for (int32_t p = L.cStart[static_cast<size_t>(k)]; p < L.cStart[static_cast<size_t>(k) + 1]; ++p)
      v[L.cRow[static_cast<size_t>(p)]] -= L.cVal[static_cast<size_t>(p)] * xk;
  }
  L.lu.ftran(v, a.lp->settings.simplexRefine, false);
  for (int32_t p = 1; p <= L.ma; ++p) {
    L.x[static_cast<size_t>(L.head[static_cast<size_t>(p)])] = v[p];
    v[p] = 0.0;
  }
}

// Sets up the LU options on the first call and rebuilds the basis list if needed, then makes up to
// 8 attempts. A singular result repairs the basis and retries; a memory shortage doubles the work
// area while it holds under 2^30 entries. On failure it sets refactor, sets irc to 412 when irc is
// below 100, and returns 1. On success it recomputes the basic values and invalidates y and d.
int16_t factorizeBasis(ModelArea& a) {
  LpState& L = *a.lp;
  ModelStore& s = a.store;
  ++L.factorizations;
  L.lastFactorIteration = L.iterations;
  L.forcedFactorIteration = L.iterations + 2 * L.reinvert;
  if (L.firstFactor) {
    lu::LuOptions o;
    o.tranEntry = tranEntry(a);
    double mk = a.lp->settings.markowitz;
    if (mk > 1.0) mk = 1.0 / mk;
    o.markowitz = mk;
    o.yPivot = a.lp->settings.yPivot;
    o.luMemory1 = a.opt.luFactor[0];
    o.luMemory2 = a.opt.luFactor[1];
    o.reInvert = L.reinvert;
    L.lu.setOptions(o);
    L.lu.startSolve();
    L.rebuildList = true;
    L.firstFactor = false;
  }
  if (L.rebuildList) rebuildBasisList(a);
  int rc = lu::kLuOk;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The work area is rebuilt each attempt because a retry may have reallocated luVal.
    lu::LuWorkArea w{L.luVal.data(), L.luIdx.data(), static_cast<int64_t>(L.luVal.size())};
    L.columns.start = L.cStart.data();
    L.columns.row = L.cRow.data();
    L.columns.val = L.cVal.data();
    L.columns.head = L.head.data();
    rc = L.lu.factorize(L.ma, L.columns, w);
    if (rc == lu::kLuSingular) {
      repairSingularBasis(a);
      continue;
    }
    if (rc == lu::kLuOutOfMemory && L.luVal.size() < (size_t{1} << 31) / 2) {
      // A larger work area before giving up.
      const size_t grown = L.luVal.size() * 2;
      L.luVal.assign(grown, 0.0);
      L.luIdx.assign(grown, 0);
      continue;
    }
    break;
  }
  if (rc != lu::kLuOk) {
    L.refactor = true;
    if (a.irc < 100) a.irc = 412;
    return 1;
  }
  L.suggestedLu[0] = std::max(L.suggestedLu[0], L.lu.f1());
  L.suggestedLu[1] = std::max(L.suggestedLu[1], L.lu.f2());
  // A basic variable is not at a bound mark.
  for (int32_t p = 1; p <= L.ma; ++p) s.kind[L.head[static_cast<size_t>(p)]] &= ~kKindAtUpper;
  recomputeBasicValues(a);
  L.refactor = false;
  L.yValid = false;
  L.dValid = false;
  return 0;
}

// When j ≥ 1, loads column j of A and solves with B. If v is L.col, the sparse path also returns
// the nonzero list in colIdx and colN; otherwise v is filled densely. When j < 1, v must already
// hold the right-hand side.
void ftran(ModelArea& a, int32_t j, double* v, int refine) {
  LpState& L = *a.lp;
  if (j >= 1) {
    // Old entries of col are cleared through its index list, so col stays zero outside the listed
    // positions.
    for (int32_t t = 0; t < L.colN; ++t) L.col[static_cast<size_t>(L.colIdx[static_cast<size_t>(t)])] = 0.0;
    L.colN = 0;
    const int32_t b = L.cStart[static_cast<size_t>(j)], e = L.cStart[static_cast<size_t>(j) + 1];
    if (v == L.col.data()) {
      int32_t cnt = 0;
      L.lu.ftranColumn(L.cRow.data() + b, L.cVal.data() + b, e - b, v, L.colIdx.data(), cnt, refine, true);
      L.colN = cnt;
      return;
    }
    std::fill(v, v + L.ma + 1, 0.0);
    for (int32_t p = b; p < e; ++p) v[L.cRow[static_cast<size_t>(p)]] += L.cVal[static_cast<size_t>(p)];
  }
  L.lu.ftran(v, refine, true);
}

void btran(ModelArea& a, double* v, int refine) { a.lp->lu.btran(v, refine); }

// Sets rho = e_r and runs a sparse btran, which leaves the nonzero list in rhoIdx and rhoN. rho is
// expected to be zero beforehand.
void btranUnit(ModelArea& a, int32_t r) {
  LpState& L = *a.lp;
  L.rho[static_cast<size_t>(r)] = 1.0;
  L.rhoIdx[0] = r;
  int32_t rn = 1;
  L.lu.btran(L.rho.data(), L.rhoIdx.data(), rn, a.lp->settings.simplexRefine);
  L.rhoN = rn;
}

int32_t pivotRow(ModelArea& a) {
  LpState& L = *a.lp;
  L.prowN = pivotRowFrom(L, L.rho.data(), L.rhoIdx.data(), L.rhoN, L.prow.data(), L.prowIdx.data());
  return L.prowN;
}

// Computes rho'a_j for the nonbasic variables. When the rows rho touches hold more than half of
// all nonzeros, it dots each nonbasic pricing variable's column with rho; otherwise it accumulates
// row by row. For example, rowWork = 600 against allWork = 1000 takes the column path. The row
// path needs prow to be zero on entry.
int32_t pivotRowFrom(const LpState& L, const double* rho, const int32_t* rhoIdx, int32_t rn, double* prow,
                     int32_t* prowIdx) {
  // The arrays as local pointers: the stores into prow cannot then make the
  // compiler load them again for every entry.
  const int32_t* __restrict rStart = L.rStart.data();
  const int32_t* __restrict rCol = L.rCol.data();
  const double* __restrict rVal = L.rVal.data();
  const int32_t* __restrict posOf = L.posOf.data();
  int64_t rowWork = 0;
  for (int32_t t = 0; t < rn; ++t) {
    const int32_t i = rhoIdx[t];
    rowWork += rStart[i + 1] - rStart[i];
  }
  int32_t pn = 0;
  const int64_t allWork = L.cStart[static_cast<size_t>(L.total) + 1];
  if (rowWork * 2 > allWork) {
    for (const int32_t j : L.vars) {
      if (posOf[j] != 0) continue;
      const double v = columnDot(L, j, rho);
      if (std::fabs(v) <= kPivotRowTiny) continue;
      prow[j] = v;
      prowIdx[pn++] = j;
    }
    return pn;
  }
  for (int32_t t = 0; t < rn; ++t) {
    const int32_t i = rhoIdx[t];
    const double ri = rho[i];
    if (ri == 0.0) continue;
    for (int32_t p = rStart[i], e = rStart[i + 1]; p < e; ++p) {
      const int32_t j = rCol[p];
      if (posOf[j] != 0) continue;
      const double old = prow[j];
      double v = old + ri * rVal[p];
      // A first visit is recognised by old == 0.0, so each j is listed once.
      if (old == 0.0) prowIdx[pn++] = j;
      if (v == 0.0) v = 1e-300;  // keep it listed
      prow[j] = v;
    }
  }
  // Tiny entries, including the 1e-300 placeholders, are unlisted and zeroed, so prow is clean for
  // the next call.
  int32_t keep = 0;
  for (int32_t t = 0; t < pn; ++t) {
    const int32_t j = prowIdx[t];
    if (std::fabs(prow[j]) <= kPivotRowTiny) {
      prow[j] = 0.0;
      continue;
    }
    prowIdx[keep++] = j;
  }
  return keep;
}

// Applies x_B -= step·col over the listed positions and snaps magnitudes below tolEntry to 0.
void stepBasicValues(LpState& L, double step) {
  const double drop = L.tolEntry;
  for (int32_t t = 0; t < L.colN; ++t) {
    const int32_t p = L.colIdx[static_cast<size_t>(t)];
    const size_t k = static_cast<size_t>(L.head[static_cast<size_t>(p)]);
    double v = L.x[k] - step * L.col[static_cast<size_t>(p)];
    if (std::fabs(v) < drop) v = 0.0;
    L.x[k] = v;
  }
}

// Any result other than kLuUpdated only asks for a refactorization before the next use.
void updateFactor(ModelArea& a, int32_t r) {
  LpState& L = *a.lp;
  const int rc = L.lu.update(r);
  if (rc != lu::kLuUpdated) L.refactor = true;
}

}  // namespace kz
