// The presolve loop of the interior point: homogeneous rows, row and
// column singletons, row activity, the cheap dual check and the dual check.
#include <algorithm>
#include <climits>
#include <cmath>

#include "frame/pool.h"
#include "ipm/bpresolve.h"
#include "ipm/ipm_internal.h"

namespace kz::ipm {

namespace {
constexpr double kInfV = BarrierPresolve::kInfValue;
constexpr double kZeroDual = 1e-15;
}  // namespace

// Rows with zero bounds whose entries share one magnitude other than 1 get
// their entries replaced by the signs.
void BarrierPresolve::homogeneousRows() {
  for (int32_t i = 0; i < m; ++i) {
    const size_t I = static_cast<size_t>(i);
    if (rowGone[I] != INT32_MAX || keepScale[I] || rlen[I] < 2) continue;
    if (rl[I] != 0.0 || ru[I] != 0.0) continue;
    const int64_t b = rs[I], e = rs[I] + rtot[I];
    const double h = std::fabs(rv[static_cast<size_t>(b)]);
    if (std::fabs(h - 1.0) < tolP) continue;
    bool same = true;
    for (int64_t p = b; p < e && same; ++p) same = std::fabs(rv[static_cast<size_t>(p)]) == h;
    if (!same) continue;
    for (int64_t p = b; p < e; ++p) {
      rv[static_cast<size_t>(p)] = rv[static_cast<size_t>(p)] > 0.0 ? 1.0 : -1.0;
      const int32_t j = rc[static_cast<size_t>(p)];
      for (int64_t q = cs[static_cast<size_t>(j)]; q < cs[static_cast<size_t>(j)] + ctot[static_cast<size_t>(j)]; ++q)
        if (cr[static_cast<size_t>(q)] == i) cv[static_cast<size_t>(q)] = rv[static_cast<size_t>(p)];
    }
    homScale[I] *= h;
    rescaled = true;
  }
}

bool BarrierPresolve::loop(uint32_t bits) {
  // This pass's rows and columns and the dual check's bounds: a block above
  // the working copy while the loop runs.
  WorkBlock lw;
  const int64_t M = m, N = n;
  using WB = WorkBlock;
  if (!lw.take(area.pool, WB::bytesFor(M, 4) + WB::bytesFor(N, 4) + 2 * WB::bytesFor(M, 8) + WB::bytesFor(2 * M, 4) +
                              WB::bytesFor(M, 4) + WB::bytesFor(N + 1, 4) + WB::bytesFor(N, 1)))
    return false;
  passRows = lw.carve<int32_t>(M);
  passCols = lw.carve<int32_t>(N);
  dualLo = lw.carve<double>(M);
  dualUp = lw.carve<double>(M);
  singleRows = lw.carve<int32_t>(2 * M);
  touchedRows = lw.carve<int32_t>(M);
  dualQueue = lw.carve<int32_t>(N + 1);
  dualQueued = lw.carve<uint8_t>(N);
  struct Done {
    BarrierPresolve& b;
    ~Done() {
      b.passRows = b.passCols = b.singleRows = b.touchedRows = b.dualQueue = {};
      b.dualLo = b.dualUp = {};
      b.dualQueued = {};
    }
  } done{*this};
  homogeneousRows();
  rowQn = colQn = 0;
  rowMark.fill(0);
  colMark.fill(0);
  for (int32_t i = 0; i < m; ++i) queueRow(i);
  for (int32_t j = 0; j < n; ++j) queueCol(j);
  size_t nrows = 0, ncols = 0;
  // Moves the queue's live items into out; the marks are cleared.
  auto take = [](PoolArray<int32_t>& q, int32_t& qn, PoolArray<uint8_t>& mark, const PoolArray<int32_t>& gone,
                 PoolArray<int32_t>& out, size_t& count) {
    count = 0;
    for (int32_t t = 0; t < qn; ++t) {
      const int32_t k = q[static_cast<size_t>(t)];
      mark[static_cast<size_t>(k)] = 0;
      if (gone[static_cast<size_t>(k)] == INT32_MAX) out[count++] = k;
    }
    qn = 0;
  };
  for (int32_t pass = 0; pass < 100 && code == 0; ++pass) {
    take(rowQ, rowQn, rowMark, rowGone, passRows, nrows);
    take(colQ, colQn, colMark, colGone, passCols, ncols);
    const IdList rows(passRows.data(), nrows), cols(passCols.data(), ncols);
    if (rows.empty() && cols.empty()) break;
    if ((bits & kBpRowSingleton) && !rowSingletons(rows)) return true;
    if ((bits & kBpColSingleton) && !colSingletons(cols)) return true;
    if ((bits & kBpRowActivity) && !rowActivity(rows)) return true;
    if ((bits & kBpCheapDual) && !cheapDual(cols)) return true;
    if ((bits & kBpDualCheck) && !cols.empty() && !dualCheck(cols)) return true;
  }
  if (code != 0) return true;
  // The final stage.
  if (bits & kBpDuplicates) {
    if (!duplicateRows()) return true;
  }
  if ((bits & kBpBoundCheck) && !boundCheck()) return true;
  if ((bits & kBpDoubleton) && !doubletonRows()) return true;
  if ((bits & kBpDuplicates) && !duplicateCols()) return true;
  return true;
}

// ---- row singletons ----

bool BarrierPresolve::rowSingletons(IdList rows) {
  BpStats st;
  // The rows of this pass, then those that fixings leave with one entry
  // (each at most once: its count falls to one once).
  PoolArray<int32_t>& work = singleRows;
  size_t nwork = 0;
  for (int32_t i : rows) work[nwork++] = i;
  for (size_t w = 0; w < nwork; ++w) {
    const int32_t i = work[w];
    const size_t I = static_cast<size_t>(i);
    if (rowGone[I] != INT32_MAX || rlen[I] != 1) continue;
    const int32_t j = rc[static_cast<size_t>(rs[I])];
    const double a = rv[static_cast<size_t>(rs[I])];
    const size_t J = static_cast<size_t>(j);
    double lo, up;
    dividedBounds(rl[I], ru[I], a, &lo, &up);
    BpRecord r{BpOp::kRowSingleton};
    r.i = i;
    r.j = j;
    r.v = a;
    double nl = cl[J], nu = cu[J];
    tighten(lo, up, nl, nu, r.flags);
    push(r);
    removeRow(i);
    ++st.rows;
    if (!infL(nl) && !infU(nu) && nl > nu + tol(nl)) {
      countLine("ROWSNG:", st);
      infeasible(false, true, i, "Row singleton check");
      return false;
    }
    cl[J] = nl;
    cu[J] = nu;
    queueCol(j);
    if (!infL(nl) && !infU(nu) && nu - nl < meet(nl)) {
      const double v = nl <= nu ? nl : 0.5 * (nl + nu);
      cl[J] = cu[J] = v;
      size_t ntouched = 0;
      for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) touchedRows[ntouched++] = cr[static_cast<size_t>(p)];
      BpRecord f{BpOp::kFixColumn};
      f.j = j;
      f.v = v;
      push(f);
      fixColumn(j, v);
      ++st.cols;
      for (size_t t = 0; t < ntouched; ++t) {
        const int32_t k = touchedRows[t];
        if (rlen[static_cast<size_t>(k)] == 1 && nwork < work.size()) work[nwork++] = k;
      }
    }
  }
  countLine("ROWSNG:", st);
  return true;
}

// ---- column singletons ----

bool BarrierPresolve::colSingletons(IdList cols, BpStats* total) {
  BpStats st;
  const bool carry = (word & kBpDoubleton) != 0;
  for (int32_t j : cols) {
    const size_t J = static_cast<size_t>(j);
    if (colGone[J] != INT32_MAX || clen[J] != 1 || quad[J]) continue;
    const int64_t pe = cs[J];
    const int32_t i = cr[static_cast<size_t>(pe)];
    const size_t I = static_cast<size_t>(i);
    const double a = cv[static_cast<size_t>(pe)];
    double lo, hi;
    int32_t loInf, hiInf;
    activity(i, j, lo, loInf, hi, hiInf);
    const double L = rl[I], U = ru[I];
    // a x within [L - largest rest, U - smallest rest].
    const double axLo = (infL(L) || hiInf > 0) ? -kInfV : L - hi;
    const double axUp = (infU(U) || loInf > 0) ? kInfV : U - lo;
    double iLo, iUp;
    dividedBounds(axLo, axUp, a, &iLo, &iUp);
    const double l = cl[J], u = cu[J];
    const bool lowerImplied = infL(l) || (!infL(iLo) && iLo >= l - tolP * (std::fabs(l) + 1.0));
    const bool upperImplied = infU(u) || (!infU(iUp) && iUp <= u + tolP * (std::fabs(u) + 1.0));
    BpRecord r{BpOp::kColumnSubst};
    r.i = i;
    r.j = j;
    r.v = a;
    if (!(lowerImplied && upperImplied)) {
      // A doubleton equation carries the column's bounds onto its partner.
      if (!carry || rlen[I] != 2 || infL(L) || infU(U) || U - L > tol(L) || std::fabs(a) <= kZeroDual) continue;
      int32_t k = -1;
      double b = 0.0;
      for (int64_t p = rs[I]; p < rs[I] + 2; ++p)
        if (rc[static_cast<size_t>(p)] != j) {
          k = rc[static_cast<size_t>(p)];
          b = rv[static_cast<size_t>(p)];
        }
      if (k < 0 || std::fabs(b) <= kZeroDual) continue;
      const size_t K = static_cast<size_t>(k);
      // x_k = (L - a x_j) / b.
      double kLo, kUp;
      carriedBounds(L, a, b, l, u, &kLo, &kUp);
      double nl = cl[K], nu = cu[K];
      tighten(kLo, kUp, nl, nu, r.flags);
      if (!infL(nl) && !infU(nu) && nl > nu + tol(nl)) {
        countLine("COLSNG:", st);
        infeasible(false, true, i, "Column singleton check");
        return false;
      }
      if (!infL(nl) && !infU(nu) && nl > nu) nl = nu = 0.5 * (nl + nu);
      cl[K] = nl;
      cu[K] = nu;
      r.k = k;
    }
    // Substitution: the row's dual follows from the column.
    const double y = c[J] / a;
    double held;
    if (y > kZeroDual) {
      if (infL(L)) {
        countLine("COLSNG:", st);
        infeasible(true, false, j, "Column singleton check");
        return false;
      }
      held = L;
    } else if (y < -kZeroDual) {
      if (infU(U)) {
        countLine("COLSNG:", st);
        infeasible(true, false, j, "Column singleton check");
        return false;
      }
      held = U;
    } else {
      held = !infU(U) ? U : (!infL(L) ? L : 0.0);
    }
    r.w = y;
    r.z = held;
    push(r);
    constant_ += y * held;
    for (int64_t p = rs[I]; p < rs[I] + rlen[I]; ++p) {
      const int32_t k = rc[static_cast<size_t>(p)];
      if (k != j) c[static_cast<size_t>(k)] -= y * rv[static_cast<size_t>(p)];
    }
    removeColumn(j);
    removeRow(i);
    ++st.cols;
    ++st.rows;
  }
  countLine("COLSNG:", st);
  if (total) {
    total->cols += st.cols;
    total->rows += st.rows;
  }
  return true;
}

// ---- row activity ----

bool BarrierPresolve::rowActivity(IdList rows) {
  BpStats st;
  for (int32_t i : rows) {
    const size_t I = static_cast<size_t>(i);
    if (rowGone[I] != INT32_MAX) continue;
    double lo, hi;
    int32_t loInf, hiInf;
    activity(i, -1, lo, loInf, hi, hiInf);
    const double L = rl[I], U = ru[I];
    const bool minFinite = loInf == 0, maxFinite = hiInf == 0;
    if ((minFinite && !infU(U) && lo > U + tol(U)) || (maxFinite && !infL(L) && hi < L - tol(L))) {
      countLine("ROWACT:", st);
      infeasible(false, true, i, "Row activity check");
      return false;
    }
    int side = 0;  // 1: forcing at the upper bound, 2: at the lower bound
    if (minFinite && !infU(U) && U - lo < tol(U))
      side = 1;
    else if (maxFinite && !infL(L) && hi - L < tol(L))
      side = 2;
    if (side != 0) {
      BpRecord r{BpOp::kForcingRow};
      r.i = i;
      r.flags = side == 1 ? 1 : 0;
      r.listBegin = static_cast<int32_t>(listI.size());
      r.dBegin = static_cast<int32_t>(listD.size());
      for (int64_t p = rs[I]; p < rs[I] + rlen[I]; ++p) {
        const int32_t j = rc[static_cast<size_t>(p)];
        const double a = rv[static_cast<size_t>(p)];
        const bool toLower = (a > 0.0) == (side == 1);
        listI.push_back(j);
        listD.push_back(toLower ? cl[static_cast<size_t>(j)] : cu[static_cast<size_t>(j)]);
      }
      r.listEnd = static_cast<int32_t>(listI.size());
      push(r);
      removeRow(i);
      ++st.rows;
      for (int32_t k = r.listBegin; k < r.listEnd; ++k) {
        const int32_t j = listI[static_cast<size_t>(k)];
        fixColumn(j, listD[static_cast<size_t>(r.dBegin + k - r.listBegin)]);
        ++st.cols;
      }
      continue;
    }
    const bool lowOk = infL(L) || (minFinite && lo >= L - 1e-9 * (std::fabs(L) + 1.0));
    const bool upOk = infU(U) || (maxFinite && hi <= U + 1e-9 * (std::fabs(U) + 1.0));
    if (lowOk && upOk) {
      BpRecord r{BpOp::kRedundantRow};
      r.i = i;
      push(r);
      removeRow(i);
      ++st.rows;
    }
  }
  countLine("ROWACT:", st);
  return true;
}

// ---- cheap dual check ----

bool BarrierPresolve::cheapDual(IdList cols) {
  BpStats st;
  for (int32_t j : cols) {
    const size_t J = static_cast<size_t>(j);
    if (colGone[J] != INT32_MAX || quad[J]) continue;
    int sigma = 0;
    bool candidate = true;
    for (int64_t p = cs[J]; p < cs[J] + clen[J] && candidate; ++p) {
      const size_t i = static_cast<size_t>(cr[static_cast<size_t>(p)]);
      int s;
      if (infU(ru[i]))
        s = 1;
      else if (infL(rl[i]))
        s = -1;
      else {
        candidate = false;
        break;
      }
      const int dir = cv[static_cast<size_t>(p)] > 0.0 ? s : -s;
      if (sigma == 0)
        sigma = dir;
      else if (sigma != dir)
        candidate = false;
    }
    if (!candidate) continue;
    const double cj = c[J];
    const bool zeroCost = std::fabs(cj) <= kZeroDual;
    if (sigma != 0) {
      if (!zeroCost && (sigma > 0 ? cj > 0.0 : cj < 0.0)) continue;
    } else if (!zeroCost) {
      sigma = cj < 0.0 ? 1 : -1;
    } else {
      sigma = !infL(cl[J]) ? -1 : 1;
    }
    const double bound = sigma > 0 ? cu[J] : cl[J];
    if (!(sigma > 0 ? infU(bound) : infL(bound))) {
      BpRecord f{BpOp::kFixColumn};
      f.j = j;
      f.v = bound;
      push(f);
      fixColumn(j, bound);
      ++st.cols;
      continue;
    }
    if (!zeroCost) {
      countLine("CHEPDU:", st);
      infeasible(true, false, j, "Cheap dual check");
      return false;
    }
    if (clen[J] == 0) {
      BpRecord f{BpOp::kFixColumn};
      f.j = j;
      f.v = !infL(cl[J]) ? cl[J] : (!infU(cu[J]) ? cu[J] : 0.0);
      push(f);
      fixColumn(j, f.v);
      ++st.cols;
      continue;
    }
    // A free-moving column with no cost: it satisfies its rows whatever the
    // others do, which leave with it.
    removeWithRows(j, sigma > 0, st);
  }
  countLine("CHEPDU:", st);
  return true;
}

// Column j, without cost and free to move without limit (up or down),
// leaves with every row it has an entry in; postsolve moves it until those
// rows hold.
void BarrierPresolve::removeWithRows(int32_t j, bool up, BpStats& st) {
  const size_t J = static_cast<size_t>(j);
  BpRecord r{BpOp::kFreeColumn};
  r.j = j;
  r.flags = up ? 1 : 0;
  r.listBegin = static_cast<int32_t>(listI.size());
  r.dBegin = static_cast<int32_t>(listD.size());
  for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) {
    const size_t i = static_cast<size_t>(cr[static_cast<size_t>(p)]);
    listI.push_back(static_cast<int32_t>(i));
    listD.push_back(rl[i]);
    listD.push_back(ru[i]);
  }
  r.listEnd = static_cast<int32_t>(listI.size());
  push(r);
  for (int32_t k = r.listBegin; k < r.listEnd; ++k) {
    const int32_t i = listI[static_cast<size_t>(k)];
    const int64_t b = rs[static_cast<size_t>(i)];
    for (int64_t p = b; p < b + rlen[static_cast<size_t>(i)]; ++p) queueCol(rc[static_cast<size_t>(p)]);
    removeRow(i);
    ++st.rows;
  }
  removeColumn(j);
  ++st.cols;
}

// Every row of column j has a single finite side, and moving x_j up (or
// down) takes the row away from it: the column alone can satisfy them all.
bool BarrierPresolve::movesAwayFromAllRows(int32_t j, bool up) const {
  const size_t J = static_cast<size_t>(j);
  for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) {
    const size_t i = static_cast<size_t>(cr[static_cast<size_t>(p)]);
    const double a = cv[static_cast<size_t>(p)];
    if (std::fabs(a) <= 1e-35) continue;
    const bool hasL = !infL(rl[i]), hasU = !infU(ru[i]);
    if (hasL == hasU) return false;  // two finite sides, or a free row
    const bool raises = (a > 0.0) == up;
    if (raises != hasL) return false;
  }
  return true;
}

// ---- dual check ----

bool BarrierPresolve::dualCheck(IdList cols) {
  BpStats st;
  const bool dualRows = (word & kBpDualRows) != 0;
  PoolArray<double>& yl = dualLo;
  PoolArray<double>& yu = dualUp;
  yl.fill(0.0);
  yu.fill(0.0);
  for (int32_t i = 0; i < m; ++i) {
    const size_t I = static_cast<size_t>(i);
    if (rowGone[I] != INT32_MAX) continue;
    const bool hasL = !infL(rl[I]), hasU = !infU(ru[I]);
    yl[I] = hasL && !hasU ? 0.0 : (hasU ? -kInfV : 0.0);
    yu[I] = hasU && !hasL ? 0.0 : (hasL ? kInfV : 0.0);
  }
  // Singleton columns with an infinite bound bound the dual of their row.
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    if (colGone[J] != INT32_MAX || quad[J] || clen[J] != 1) continue;
    if (!(infL(cl[J]) || infU(cu[J]))) continue;
    const size_t i = static_cast<size_t>(cr[static_cast<size_t>(cs[J])]);
    const double a = cv[static_cast<size_t>(cs[J])];
    if (std::fabs(a) <= kZeroDual) continue;
    const double q = c[J] / a;
    if (infU(cu[J])) {  // d_j >= 0
      if (a > 0.0) yu[i] = std::min(yu[i], q); else yl[i] = std::max(yl[i], q);
    }
    if (infL(cl[J])) {  // d_j <= 0
      if (a > 0.0) yl[i] = std::max(yl[i], q); else yu[i] = std::min(yu[i], q);
    }
  }
  auto crossed = [&](size_t I) { return !infL(yl[I]) && !infU(yu[I]) && yl[I] - yu[I] > tol(yl[I]); };
  for (int32_t i = 0; i < m; ++i) {
    if (rowGone[static_cast<size_t>(i)] != INT32_MAX || !crossed(static_cast<size_t>(i))) continue;
    infeasible(true, true, i, "Dual check");
    return false;
  }
  // Range of sum_i a_ij y_i over the dual bounds: finite parts and counts
  // of infinite terms.
  auto range = [&](size_t J, double& lo, int32_t& loInf, double& hi, int32_t& hiInf) {
    lo = hi = 0.0;
    loInf = hiInf = 0;
    for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) {
      const size_t i = static_cast<size_t>(cr[static_cast<size_t>(p)]);
      const double a = cv[static_cast<size_t>(p)];
      const double l = a > 0.0 ? yl[i] : yu[i], u = a > 0.0 ? yu[i] : yl[i];
      if (std::fabs(l) >= 0.9e23) ++loInf; else lo += a * l;
      if (std::fabs(u) >= 0.9e23) ++hiInf; else hi += a * u;
    }
  };
  // Columns dominated for every dual solution sit at a bound.
  auto settle = [&](int32_t j, bool strict) -> int {
    const size_t J = static_cast<size_t>(j);
    double lo, hi;
    int32_t loInf, hiInf;
    range(J, lo, loInf, hi, hiInf);
    const double cj = c[J];
    int side = 0;  // 1 upper, 2 lower
    const double slack = strict ? -tol(cj) : meet(cj);
    if (loInf == 0 && cj - lo < slack)
      side = 1;
    else if (hiInf == 0 && cj - hi > -slack)
      side = 2;
    if (side == 0) return 0;
    const double bound = side == 1 ? cu[J] : cl[J];
    if (side == 1 ? infU(bound) : infL(bound)) {
      const bool certain = side == 1 ? cj - lo < -tol(cj) : cj - hi > tol(cj);
      if (certain && std::fabs(cj) > kZeroDual) return -1;
      if (std::fabs(cj) > kZeroDual) return 0;
      if (clen[J] != 0) {
        // Without cost and free to move on: it leaves with its rows, when
        // it alone can keep every one of them.
        if (strict || !dualRows || !movesAwayFromAllRows(j, side == 1)) return 0;
        const int32_t before = st.cols;
        removeWithRows(j, side == 1, st);
        return st.cols - before - 1;  // counted already
      }
      const double v = side == 1 ? cl[J] : cu[J];
      BpRecord f{BpOp::kFixColumn};
      f.j = j;
      f.v = std::fabs(v) < 0.9e23 ? v : 0.0;
      push(f);
      fixColumn(j, f.v);
      return 1;
    }
    BpRecord f{BpOp::kFixColumn};
    f.j = j;
    f.v = bound;
    push(f);
    fixColumn(j, bound);
    return 1;
  };
  for (int32_t j : cols) {
    const size_t J = static_cast<size_t>(j);
    if (colGone[J] != INT32_MAX || quad[J] || clen[J] < 2) continue;
    if (!(infL(cl[J]) || infU(cu[J]))) continue;
    const int res = settle(j, false);
    if (res < 0) {
      countLine("DUCHEK:", st);
      infeasible(true, false, j, "Dual check");
      return false;
    }
    st.cols += res;
  }

  // Tightening of the dual bounds through the columns with an infinite
  // bound: d_j >= 0 (x_j unbounded above) or d_j <= 0 (unbounded below)
  // limits each y_i of the column by the range of the others.
  {
    // A circular queue: a column is in it at most once (its mark).
    PoolArray<int32_t>& queue = dualQueue;
    PoolArray<uint8_t>& queued = dualQueued;
    queued.fill(0);
    const size_t cap = queue.size();
    size_t head = 0, tail = 0, inQueue = 0;
    auto enqueue = [&](int32_t k) {
      queue[tail] = k;
      tail = tail + 1 == cap ? 0 : tail + 1;
      ++inQueue;
      queued[static_cast<size_t>(k)] = 1;
    };
    auto eligible = [&](size_t J) {
      return colGone[J] == INT32_MAX && !quad[J] && clen[J] >= 2 && (infL(cl[J]) || infU(cu[J]));
    };
    for (int32_t j = 0; j < n; ++j)
      if (eligible(static_cast<size_t>(j))) enqueue(j);
    const size_t limit = 10 * inQueue;
    for (size_t visits = 0; inQueue > 0 && visits < limit; ++visits) {
      const int32_t j = queue[head];
      head = head + 1 == cap ? 0 : head + 1;
      --inQueue;
      const size_t J = static_cast<size_t>(j);
      queued[J] = 0;
      if (!eligible(J)) continue;
      const double cj = c[J];
      for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) {
        const size_t i = static_cast<size_t>(cr[static_cast<size_t>(p)]);
        const double a = cv[static_cast<size_t>(p)];
        if (std::fabs(a) <= kZeroDual) continue;
        double lo, hi;
        int32_t loInf, hiInf;
        range(J, lo, loInf, hi, hiInf);
        // y_i's own term in each sum: y_i's lower bound in the smallest sum
        // and its upper bound in the largest one for a > 0, the other way
        // round for a < 0.
        const bool ylInf = infL(yl[i]), yuInf = infU(yu[i]);
        const bool ownLoInf = a > 0.0 ? ylInf : yuInf, ownHiInf = a > 0.0 ? yuInf : ylInf;
        const bool loOk = loInf - (ownLoInf ? 1 : 0) == 0, hiOk = hiInf - (ownHiInf ? 1 : 0) == 0;
        bool changed = false;
        // New upper bound on y_i.
        {
          double cand = 0.0;
          bool have = false;
          if (infU(cu[J]) && a > 0.0 && loOk) {
            cand = (ylInf ? 0.0 : yl[i]) + (cj - lo) / a;
            have = true;
          } else if (infL(cl[J]) && a < 0.0 && hiOk) {
            cand = (ylInf ? 0.0 : yl[i]) + (cj - hi) / a;
            have = true;
          }
          if (have && std::fabs(cand) < 10000.0 && (yuInf || cand < yu[i] - tol(cand))) {
            yu[i] = cand;
            changed = true;
          }
        }
        // New lower bound on y_i (with the sums as they are now).
        if (changed) range(J, lo, loInf, hi, hiInf);
        {
          const bool ylInf2 = infL(yl[i]), yuInf2 = infU(yu[i]);
          const bool ownLo = a > 0.0 ? ylInf2 : yuInf2, ownHi = a > 0.0 ? yuInf2 : ylInf2;
          double cand = 0.0;
          bool have = false;
          if (infL(cl[J]) && a > 0.0 && hiInf - (ownHi ? 1 : 0) == 0) {
            cand = (yuInf2 ? 0.0 : yu[i]) + (cj - hi) / a;
            have = true;
          } else if (infU(cu[J]) && a < 0.0 && loInf - (ownLo ? 1 : 0) == 0) {
            cand = (yuInf2 ? 0.0 : yu[i]) + (cj - lo) / a;
            have = true;
          }
          if (have && std::fabs(cand) < 10000.0 && (ylInf2 || cand > yl[i] + tol(cand))) {
            yl[i] = cand;
            changed = true;
          }
        }
        if (!changed) continue;
        const int64_t b = rs[i];
        for (int64_t q = b; q < b + rlen[i]; ++q) {
          const int32_t k = rc[static_cast<size_t>(q)];
          const size_t K = static_cast<size_t>(k);
          if (k != j && !queued[K] && eligible(K)) enqueue(k);
        }
      }
    }
  }

  // Rows: crossing dual bounds are dual infeasibility; bounds that meet
  // settle the row's dual, which goes into the costs of its columns. The
  // row stays, held at the side that dual belongs to (its primal
  // constraint still binds there).
  for (int32_t i = 0; i < m; ++i) {
    const size_t I = static_cast<size_t>(i);
    if (rowGone[I] != INT32_MAX) continue;
    if (crossed(I)) {
      countLine("DUCHEK:", st);
      infeasible(true, true, i, "Dual check");
      return false;
    }
    if (!dualRows || infL(yl[I]) || infU(yu[I]) || yu[I] - yl[I] >= tol(yl[I])) continue;
    const double y = 0.5 * (yl[I] + yu[I]);
    if (std::fabs(y) <= kZeroDual) continue;
    const double held = y > 0.0 ? rl[I] : ru[I];
    if (y > 0.0 ? infL(held) : infU(held)) continue;
    BpRecord r{BpOp::kRowDual};
    r.i = i;
    r.v = y;
    r.w = rl[I];
    r.z = ru[I];
    push(r);
    rl[I] = ru[I] = held;
    constant_ += y * held;
    const int64_t b = rs[I];
    for (int64_t q = b; q < b + rlen[I]; ++q) {
      const int32_t k = rc[static_cast<size_t>(q)];
      c[static_cast<size_t>(k)] -= y * rv[static_cast<size_t>(q)];
      queueCol(k);
    }
    yl[I] -= y;
    yu[I] -= y;
  }

  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    if (colGone[J] != INT32_MAX || quad[J]) continue;
    const int res = settle(j, true);
    if (res < 0) {
      countLine("DUCHEK:", st);
      infeasible(true, false, j, "Dual check");
      return false;
    }
    st.cols += res;
  }
  countLine("DUCHEK:", st);
  return true;
}

}  // namespace kz::ipm
