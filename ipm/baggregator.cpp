// The dependent-row, aggregation and sparser steps of the aggregator stage.
//
// Dependent rows: the equality rows of the
// working problem are factorised through their normal matrix E E' (the
// normal-equations Cholesky with unit weights and no dense columns); a row
// that the factorization drops is a combination of the rows kept before it.
// Each such row is checked against the others: the combination is solved
// for, its residual must vanish (otherwise the row is kept), and the
// right-hand side it implies must match the row's own, else the model is
// infeasible.
//
// Sparser: a row whose columns include all columns of a short equality row
// takes a multiple of that row off, chosen to cancel as many of its entries
// as possible (no fill-in can arise). The row's bounds move by the multiple
// of the equality's right-hand side; postsolve moves the dual back
// (y_e -= alpha y_r) and the entries' old values are kept for it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame/pool.h"
#include "ipm/bpresolve.h"
#include "ipm/cholesky.h"
#include "ipm/ipm_internal.h"
#include "model/settings.h"

namespace kz::ipm {

namespace {

// An equality for this step: the bounds at most (|lower| + 1) * 1e-10 apart.
bool equalityRow(double lo, double up) {
  return lo > -0.9e23 && up < 0.9e23 && up - lo <= (std::fabs(lo) + 1.0) * 1e-10;
}

}  // namespace

// The stage's work arrays are one block of the area's work pool, taken
// when the stage starts and given back at its end; the aggregation and
// the sparser take blocks of their own above it.
bool BarrierPresolve::aggregatorStage() {
  WorkPool& pool = area.pool;
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) nnz += clen[static_cast<size_t>(j)];
  const int64_t N = n, M = m;
  const int64_t bytes = 8 * (2 * N + (nnz + 1) + N + (N + 2)) + 4 * (M + nnz + 1) + 16;
  char* block = pool.freeBytes >= 0 ? static_cast<char*>(poolOp(pool, kPoolAllocate, bytes)) : nullptr;
  if (!block) {
    solverLog(R, "Aggregator skipped due to memory limit");
    return false;
  }
  char* at = block;
  auto carve = [&at](int64_t count, int64_t size) {
    char* p = at;
    at += (count * size + 7) / 8 * 8;
    return p;
  };
  agg_.inE = reinterpret_cast<double*>(carve(N, 8));
  agg_.acc = reinterpret_cast<double*>(carve(N, 8));
  agg_.value = reinterpret_cast<double*>(carve(nnz + 1, 8));
  agg_.posR = reinterpret_cast<int64_t*>(carve(N, 8));
  agg_.start = reinterpret_cast<int64_t*>(carve(N + 2, 8));
  agg_.pos = reinterpret_cast<int32_t*>(carve(M, 4));
  agg_.index = reinterpret_cast<int32_t*>(carve(nnz + 1, 4));
  agg_.entries = nnz + 1;
  std::fill(agg_.inE, agg_.inE + N, 0.0);
  std::fill(agg_.acc, agg_.acc + N, 0.0);
  std::fill(agg_.posR, agg_.posR + N, int64_t{-1});
  std::fill(agg_.pos, agg_.pos + M, -1);
  // Dependent equality rows leave, free columns are aggregated out, then
  // the sparser.
  bool ran = true;
  [&] {
    if (word & kBpDependent) {
      const int32_t dep = dependentRows();
      if (dep < 0) {
        // The factorization's arrays could not be had: the rest of the
        // stage is skipped.
        solverLog(R, "Aggregator skipped due to memory limit");
        ran = false;
        return;
      }
      if (dep == 0) return;
    }
    if ((word & kBpAggregate) && !aggregate()) return;
    if (word & kBpSparser) sparser();
  }();
  agg_ = AggregatorWork{};
  // The block is the pool's last again, or the pool lost its order.
  if (pool.last + kPoolHeaderBytes != block || !poolOp(pool, kPoolRelease, 1)) {
    solverLog(R, "Memory error in aggregator");
    code = kIpmAggregatorMemory;
  }
  return ran;
}

// The equality rows are factorised through E E' with the factor's arrays
// in the work pool, above a block of this step's own arrays; both go back
// before the step ends. Returns 1, 0 for inconsistent rows (code set) or -1
// when the memory cannot be had (nothing was removed).
int32_t BarrierPresolve::dependentRows() {
  int32_t* pos = agg_.pos;
  int32_t me = 0;
  for (int32_t i = 0; i < m; ++i) {
    const size_t I = static_cast<size_t>(i);
    if (rowGone[I] != INT32_MAX || rlen[I] == 0 || !equalityRow(rl[I], ru[I])) continue;
    pos[I] = me++;
  }
  if (me < 2) {
    solverLog(R, "%7ld%s", 0L, " rows     dependent");
    return 1;
  }
  const int64_t N = n, ME = me;
  using WB = WorkBlock;
  WorkBlock w;
  if (!w.take(area.pool, WB::bytesFor(ME, 4) + WB::bytesFor(N, 4) + WB::bytesFor(N, 1) +
                             WB::bytesFor(N + 1, 8) + 2 * WB::bytesFor(ME + 1, 8)))
    return -1;
  PoolArray<int32_t> eq = w.carve<int32_t>(ME);       // equality rows in order
  PoolArray<int32_t> touched = w.carve<int32_t>(N);   // columns of a residual
  PoolArray<uint8_t> isTouched = w.carve<uint8_t>(N);
  PoolArray<double> d = w.carve<double>(N + 1);       // unit weights
  PoolArray<double> rhs = w.carve<double>(ME + 1), lam = w.carve<double>(ME + 1);
  for (int32_t i = 0; i < m; ++i)
    if (pos[static_cast<size_t>(i)] >= 0) eq[static_cast<size_t>(pos[static_cast<size_t>(i)])] = i;
  isTouched.fill(0);
  d.fill(1.0);
  int32_t removed = 0;
  // E by columns (1-based rows), over the active columns.
  int64_t* start = agg_.start;
  int32_t* index = agg_.index;
  double* value = agg_.value;
  int64_t used = 1;
  start[0] = 0;
  index[0] = 0;
  value[0] = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    start[J + 1] = used;
    for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) {
      const int32_t k = pos[static_cast<size_t>(cr[static_cast<size_t>(p)])];
      if (k < 0 || std::fabs(cv[static_cast<size_t>(p)]) <= 1e-35) continue;
      index[used] = k + 1;
      value[used] = cv[static_cast<size_t>(p)];
      ++used;
    }
  }
  start[static_cast<size_t>(n) + 1] = used;
  CholMatrix a;
  a.m = me;
  a.n = n;
  a.colStart = start;
  a.rowIndex = index;
  a.value = value;
  CholSettings s;
  s.density = -static_cast<double>(me) - 1.0;  // no column is dense
  s.refineSteps = 3;
  Cholesky ch;
  WorkPool* pool = area.pool.freeBytes >= 0 ? &area.pool : nullptr;
  const int32_t rcA = ch.analyse(a, s, pool);
  if (rcA == kCholOutOfMemory || rcA == kCholOrderNoMemory) {
    ch.release();
    return -1;
  }
  if (rcA != kCholOk || ch.factor(d.data()) != kCholOk) {
    ch.release();
    solverLog(R, "%7ld%s", 0L, " rows     dependent");
    return 1;
  }
  const int32_t nd = ch.droppedCount();
  const int32_t* drop = ch.droppedRows();
  double* acc = agg_.acc;
  bool inconsistent = false;
  for (int32_t t = 0; t < nd; ++t) {
    const int32_t q = drop[t];
    const int32_t i = eq[static_cast<size_t>(q) - 1];
    const size_t I = static_cast<size_t>(i);
    // rhs = E a_i, then E E' lam = rhs over the rows kept.
    rhs.fill(0.0);
    double amax = 0.0;
    for (int64_t p = rs[I]; p < rs[I] + rlen[I]; ++p) {
      const size_t J = static_cast<size_t>(rc[static_cast<size_t>(p)]);
      const double aij = rv[static_cast<size_t>(p)];
      amax = std::max(amax, std::fabs(aij));
      for (int64_t k = start[J + 1]; k < start[J + 2]; ++k)
        rhs[static_cast<size_t>(index[static_cast<size_t>(k)])] += value[static_cast<size_t>(k)] * aij;
    }
    ch.solveRefined(rhs.data(), lam.data(), 0.0);
    // The residual a_i - sum lam_k a_k must vanish.
    int32_t nt = 0;
    auto add = [&](int32_t j, double v) {
      if (!isTouched[static_cast<size_t>(j)]) {
        isTouched[static_cast<size_t>(j)] = 1;
        touched[static_cast<size_t>(nt++)] = j;
      }
      acc[static_cast<size_t>(j)] += v;
    };
    for (int64_t p = rs[I]; p < rs[I] + rlen[I]; ++p) add(rc[static_cast<size_t>(p)], rv[static_cast<size_t>(p)]);
    double expected = 0.0, magnitude = 0.0;
    for (int32_t k = 0; k < me; ++k) {
      const double l = lam[static_cast<size_t>(k) + 1];
      if (l == 0.0 || k == q - 1) continue;
      const size_t K = static_cast<size_t>(eq[static_cast<size_t>(k)]);
      expected += l * rl[K];
      magnitude += std::fabs(l * rl[K]);
      for (int64_t p = rs[K]; p < rs[K] + rlen[K]; ++p) add(rc[static_cast<size_t>(p)], -l * rv[static_cast<size_t>(p)]);
    }
    double res = 0.0;
    for (int32_t u = 0; u < nt; ++u) {
      const size_t J = static_cast<size_t>(touched[static_cast<size_t>(u)]);
      res = std::max(res, std::fabs(acc[J]));
      acc[J] = 0.0;
      isTouched[J] = 0;
    }
    if (res > 1e-9 * std::max(1.0, amax)) continue;  // not a combination after all
    const double b = rl[I];
    if (std::fabs(b - expected) > std::max(0.5e-12 * magnitude, tol(b))) {
      solverLog(R, "Inconsistent row: %8ld   RHS: %12.5e   Expected RHS: %12.5e", static_cast<long>(i + 1), b,
                expected);
      area.store.kind[area.store.obj + 1 + i] |= kKindPossiblyInfeasible;
      inconsistent = true;
      continue;
    }
    BpRecord r{BpOp::kRedundantRow};
    r.i = i;
    push(r);
    removeRow(i);
    ++removed;
  }
  ch.release();
  solverLog(R, "%7ld%s", static_cast<long>(removed), " rows     dependent");
  if (inconsistent) {
    solverLog(R, "Primal infeasibility detected");
    code = kIpmPrimalInfeasible;
    return 0;
  }
  return 1;
}

namespace {

// The record of row r taking alpha times the equality row e off, its lists
// starting at the given ends of the record lists.
BpRecord sparserRecord(int32_t r, int32_t e, double alpha, size_t listEnd, size_t dEnd) {
  BpRecord rec{BpOp::kSparser};
  rec.i = r;
  rec.k = e;
  rec.v = alpha;
  rec.listBegin = static_cast<int32_t>(listEnd);
  rec.dBegin = static_cast<int32_t>(dEnd);
  return rec;
}

}  // namespace

// Row r takes alpha times the equality row e off; every column of e is in
// r (posR gives r's entry positions by column, inE e's entries). Entries
// that cancel leave both lists. Returns their count.
int32_t BarrierPresolve::takeRowOff(int32_t r, int32_t e, double alpha, const int64_t* posR, const double* inE) {
  const size_t Rr = static_cast<size_t>(r), E = static_cast<size_t>(e);
  BpRecord rec = sparserRecord(r, e, alpha, listI.size(), listD.size());
  for (int64_t p = rs[E]; p < rs[E] + rlen[E]; ++p) {
    listI.push_back(rc[static_cast<size_t>(p)]);
    listD.push_back(rv[static_cast<size_t>(posR[static_cast<size_t>(rc[static_cast<size_t>(p)])])]);
  }
  rec.listEnd = static_cast<int32_t>(listI.size());
  push(rec);
  const double be = rl[E];
  if (!infL(rl[Rr])) rl[Rr] -= alpha * be;
  if (!infU(ru[Rr])) ru[Rr] -= alpha * be;
  int32_t zeroed = 0;
  for (int32_t t = rec.listBegin; t < rec.listEnd; ++t) {
    const int32_t j = listI[static_cast<size_t>(t)];
    const size_t J = static_cast<size_t>(j);
    const double old = listD[static_cast<size_t>(rec.dBegin + t - rec.listBegin)];
    double nv = old - alpha * inE[J];
    if (std::fabs(nv) <= 1e-12 * std::max(1.0, std::fabs(old))) nv = 0.0;
    rv[static_cast<size_t>(posR[J])] = nv;
    for (int64_t q = cs[J]; q < cs[J] + clen[J]; ++q)
      if (cr[static_cast<size_t>(q)] == r) cv[static_cast<size_t>(q)] = nv;
    if (nv == 0.0) ++zeroed;
  }
  // The entries that cancelled leave both lists (from the back: a removal
  // swaps in the last active entry, which was looked at already). The
  // caller's positions of row r are read before this.
  for (int64_t p = rs[Rr] + rlen[Rr] - 1; p >= rs[Rr] && zeroed > 0; --p) {
    if (rv[static_cast<size_t>(p)] != 0.0) continue;
    const int32_t j = rc[static_cast<size_t>(p)];
    removeEntryFromRow(r, j);
    removeEntryFromCol(j, r);
    queueCol(j);
  }
  queueRow(r);
  return zeroed;
}

int32_t BarrierPresolve::combineRows(int32_t r, int32_t e, double alpha, int64_t* posR, const double* inE) {
  const size_t Rr = static_cast<size_t>(r), E = static_cast<size_t>(e);
  auto markRow = [&](int64_t v) {
    for (int64_t p = rs[Rr]; p < rs[Rr] + rlen[Rr]; ++p) posR[static_cast<size_t>(rc[static_cast<size_t>(p)])] = v < 0 ? -1 : p;
  };
  // The fill-in and the room it needs, before anything changes; when the
  // free tails are short, the lists are compacted first.
  int32_t fill = 0;
  bool colsFit = true, rowFits = true;
  auto measure = [&] {
    markRow(0);
    fill = 0;
    int64_t colNeed = 0;
    for (int64_t p = rs[E]; p < rs[E] + rlen[E]; ++p) {
      const int32_t j = rc[static_cast<size_t>(p)];
      if (posR[static_cast<size_t>(j)] >= 0) continue;
      ++fill;
      colNeed += growth(ctot[static_cast<size_t>(j)], cend[static_cast<size_t>(j)] - cs[static_cast<size_t>(j)], 1);
    }
    colsFit = colTail + colNeed <= static_cast<int64_t>(cr.size());
    rowFits = rowTail + growth(rtot[Rr], rend[Rr] - rs[Rr], fill) <= static_cast<int64_t>(rc.size());
  };
  measure();
  if (fill > 0 && !(colsFit && rowFits)) {
    markRow(-1);
    if ((!colsFit && !compact(true)) || (!rowFits && !compact(false))) return -1;
    measure();
    if (!(colsFit && rowFits)) {
      markRow(-1);
      return -1;
    }
  }
  BpRecord rec = sparserRecord(r, e, alpha, listI.size(), listD.size());
  for (int64_t p = rs[E]; p < rs[E] + rlen[E]; ++p) {
    const int32_t j = rc[static_cast<size_t>(p)];
    const int64_t q = posR[static_cast<size_t>(j)];
    listI.push_back(j);
    listD.push_back(q >= 0 ? rv[static_cast<size_t>(q)] : 0.0);
  }
  rec.listEnd = static_cast<int32_t>(listI.size());
  push(rec);
  const double be = rl[E];
  if (!infL(rl[Rr])) rl[Rr] -= alpha * be;
  if (!infU(ru[Rr])) ru[Rr] -= alpha * be;
  if (fill > 0) {
    // The lists may move: positions are taken again after.
    markRow(-1);
    reserve(false, r, fill);
    for (int32_t t = rec.listBegin; t < rec.listEnd; ++t) {
      const int32_t j = listI[static_cast<size_t>(t)];
      if (listD[static_cast<size_t>(rec.dBegin + t - rec.listBegin)] == 0.0) reserve(true, j, 1);
    }
    markRow(0);
  }
  for (int32_t t = rec.listBegin; t < rec.listEnd; ++t) {
    const int32_t j = listI[static_cast<size_t>(t)];
    const size_t J = static_cast<size_t>(j);
    const double old = listD[static_cast<size_t>(rec.dBegin + t - rec.listBegin)];
    double nv = old - alpha * inE[J];
    if (std::fabs(nv) <= 1e-12 * std::max({1.0, std::fabs(old), std::fabs(alpha * inE[J])})) nv = 0.0;
    const int64_t q = posR[J];
    if (q >= 0) {
      rv[static_cast<size_t>(q)] = nv;
      for (int64_t k = cs[J]; k < cs[J] + clen[J]; ++k)
        if (cr[static_cast<size_t>(k)] == r) cv[static_cast<size_t>(k)] = nv;
    } else if (nv != 0.0) {
      addEntry(r, j, nv);
    }
  }
  markRow(-1);
  // Entries that cancelled leave both lists (from the back: a removal
  // swaps in the last active entry, which was looked at already).
  for (int64_t p = rs[Rr] + rlen[Rr] - 1; p >= rs[Rr]; --p) {
    if (rv[static_cast<size_t>(p)] != 0.0) continue;
    const int32_t j = rc[static_cast<size_t>(p)];
    removeEntryFromRow(r, j);
    removeEntryFromCol(j, r);
    queueCol(j);
  }
  for (int64_t p = rs[Rr]; p < rs[Rr] + rlen[Rr]; ++p) queueCol(rc[static_cast<size_t>(p)]);
  queueRow(r);
  return fill;
}

int32_t BarrierPresolve::eliminateThrough(int32_t j, int32_t e, int64_t* posR, double* inE, int32_t* others,
                                          int64_t& fill) {
  const size_t J = static_cast<size_t>(j), E = static_cast<size_t>(e);
  double aej = 0.0;
  for (int64_t q = rs[E]; q < rs[E] + rlen[E]; ++q) {
    inE[static_cast<size_t>(rc[static_cast<size_t>(q)])] = rv[static_cast<size_t>(q)];
    if (rc[static_cast<size_t>(q)] == j) aej = rv[static_cast<size_t>(q)];
  }
  // The other rows, from a snapshot: the row steps reorder the lists.
  int32_t count = 0;
  for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p)
    if (cr[static_cast<size_t>(p)] != e) others[count++] = cr[static_cast<size_t>(p)];
  for (int32_t t = 0; t < count && aej != 0.0; ++t) {
    const int32_t i = others[t];
    double aij = 0.0;
    for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p)
      if (cr[static_cast<size_t>(p)] == i) aij = cv[static_cast<size_t>(p)];
    if (aij == 0.0) continue;
    const int32_t f = combineRows(i, e, aij / aej, posR, inE);
    if (f < 0) break;
    fill += f;
  }
  for (int64_t q = rs[E]; q < rs[E] + rlen[E]; ++q) inE[static_cast<size_t>(rc[static_cast<size_t>(q)])] = 0.0;
  if (clen[J] != 1) return 0;  // out of room: the column stays
  const bool quiet = quietCounts_;
  quietCounts_ = true;
  BpStats st;
  const bool ok = colSingletons(IdList(&j, 1), &st);
  quietCounts_ = quiet;
  if (!ok) return -1;
  return st.cols > 0 ? 1 : 0;
}

// Aggregation: a column that is free, or whose bounds an equality row of
// it implies, is eliminated through that row: each other row of the column
// takes the multiple of the equality that cancels its entry (taking the
// equality's other columns as fill-in), then the column, a singleton of the
// equality, is substituted out with the row. The pivot must be at least
// 1e-4 of the equality's largest entry, and (column length - 1) times
// (row length - 1), which bounds the fill-in, at most kAggregateFill.
namespace {
constexpr int64_t kAggregateFill = 24;
constexpr double kAggregatePivot = 1e-4;
}

bool BarrierPresolve::aggregate() {
  double* inE = agg_.inE;
  int64_t* posR = agg_.posR;
  WorkPool& pool = area.pool;
  // The rows of the column being eliminated.
  WorkBlock w;
  if (!w.take(pool, WorkBlock::bytesFor(int64_t{m} + 1, 4))) {
    solverLog(R, "Ran out of REAL memory");
    return true;
  }
  PoolArray<int32_t> others = w.carve<int32_t>(int64_t{m} + 1);
  // Column j's bounds hold whatever the other columns of row e do.
  auto impliedFree = [&](int32_t j, int32_t e, double a) {
    const size_t J = static_cast<size_t>(j), E = static_cast<size_t>(e);
    const double l = cl[J], u = cu[J];
    if (infL(l) && infU(u)) return true;
    double lo, hi;
    int32_t loInf, hiInf;
    activity(e, j, lo, loInf, hi, hiInf);
    const double axLo = hiInf > 0 ? -kInfValue : rl[E] - hi;
    const double axUp = loInf > 0 ? kInfValue : ru[E] - lo;
    double iLo, iUp;
    dividedBounds(axLo, axUp, a, &iLo, &iUp);
    const bool lowerImplied = infL(l) || (!infL(iLo) && iLo >= l - tolP * (std::fabs(l) + 1.0));
    const bool upperImplied = infU(u) || (!infU(iUp) && iUp <= u + tolP * (std::fabs(u) + 1.0));
    return lowerImplied && upperImplied;
  };
  int32_t eliminated = 0;
  int64_t fill = 0;
  bool ok = true;
  for (int32_t j = 0; j < n && code == 0 && ok; ++j) {
    const size_t J = static_cast<size_t>(j);
    if (colGone[J] != INT32_MAX || quad[J] || clen[J] < 2) continue;
    // The shortest equality of the column with an acceptable pivot that
    // keeps the column within its bounds: the pivot at least the threshold
    // times the column's largest entry (which bounds the multiples the
    // other rows take) and times the equality's largest entry.
    double cmax = 0.0;
    for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) cmax = std::max(cmax, std::fabs(cv[static_cast<size_t>(p)]));
    int32_t pick = -1;
    for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) {
      const int32_t e = cr[static_cast<size_t>(p)];
      const size_t E = static_cast<size_t>(e);
      if (!equalityRow(rl[E], ru[E])) continue;
      if (int64_t{clen[J] - 1} * (rlen[E] - 1) > kAggregateFill) continue;
      if (pick >= 0 && rlen[E] >= rlen[static_cast<size_t>(pick)]) continue;
      double emax = 0.0;
      for (int64_t q = rs[E]; q < rs[E] + rlen[E]; ++q) emax = std::max(emax, std::fabs(rv[static_cast<size_t>(q)]));
      const double a = cv[static_cast<size_t>(p)];
      if (std::fabs(a) < kAggregatePivot * std::max(emax, cmax) || std::fabs(a) <= 1e-15) continue;
      if (!impliedFree(j, e, a)) continue;
      pick = e;
    }
    if (pick < 0) continue;
    const int32_t res = eliminateThrough(j, pick, posR, inE, others.data(), fill);
    if (res < 0) ok = false;
    if (res > 0) ++eliminated;
  }
  w.give();
  if (!ok) return false;
  solverLog(R, "%7ld%s%7ld%s", static_cast<long>(eliminated), " row/cols eliminated, ", static_cast<long>(fill),
            " fill-in created.");
  return true;
}

bool BarrierPresolve::sparser() {
  constexpr int32_t kPivotRowCap = 40;   // longest equality used as a pivot row
  constexpr int32_t kCandidateCap = 400; // rows looked at per pivot row
  WorkPool& pool = area.pool;
  // The pivot rows and the candidate rows of one of them.
  int32_t* eq = static_cast<int32_t*>(poolOp(pool, kPoolAllocate, (int64_t{m} + kCandidateCap) * 4 + 4));
  if (!eq) {
    solverLog(R, "Sparser skipped due to memory limit");
    return true;
  }
  int32_t* cand = eq + m;
  int32_t neq = 0;
  for (int32_t i = 0; i < m; ++i) {
    const size_t I = static_cast<size_t>(i);
    if (rowGone[I] == INT32_MAX && rlen[I] >= 2 && rlen[I] <= kPivotRowCap && equalityRow(rl[I], ru[I]))
      eq[neq++] = i;
  }
  std::stable_sort(eq, eq + neq, [&](int32_t x, int32_t y) { return rlen[static_cast<size_t>(x)] < rlen[static_cast<size_t>(y)]; });
  double* inE = agg_.inE;     // the pivot row's entries by column
  int64_t* posR = agg_.posR;  // the candidate row's positions by column
  int64_t eliminated = 0;
  for (int32_t t = 0; t < neq; ++t) {
    const int32_t e = eq[t];
    const size_t E = static_cast<size_t>(e);
    if (rowGone[E] != INT32_MAX || rlen[E] < 2 || !equalityRow(rl[E], ru[E])) continue;
    const int64_t eb = rs[E], ee = rs[E] + rlen[E];
    double emax = 0.0;
    int32_t j0 = -1;
    for (int64_t p = eb; p < ee; ++p) {
      const int32_t j = rc[static_cast<size_t>(p)];
      inE[static_cast<size_t>(j)] = rv[static_cast<size_t>(p)];
      emax = std::max(emax, std::fabs(rv[static_cast<size_t>(p)]));
      if (j0 < 0 || clen[static_cast<size_t>(j)] < clen[static_cast<size_t>(j0)]) j0 = j;
    }
    // Candidate rows: those of the pivot row's shortest column.
    int32_t ncand = 0;
    for (int64_t p = cs[static_cast<size_t>(j0)]; p < cs[static_cast<size_t>(j0)] + clen[static_cast<size_t>(j0)]; ++p) {
      const int32_t r = cr[static_cast<size_t>(p)];
      if (r != e && rlen[static_cast<size_t>(r)] >= rlen[E]) cand[ncand++] = r;
      if (ncand >= kCandidateCap) break;
    }
    for (int32_t c = 0; c < ncand; ++c) {
      const int32_t r = cand[c];
      const size_t Rr = static_cast<size_t>(r);
      if (rowGone[Rr] != INT32_MAX) continue;
      const int64_t rb = rs[Rr], re = rs[Rr] + rlen[Rr];
      for (int64_t p = rb; p < re; ++p) posR[static_cast<size_t>(rc[static_cast<size_t>(p)])] = p;
      bool subset = true;
      for (int64_t p = eb; p < ee && subset; ++p) subset = posR[static_cast<size_t>(rc[static_cast<size_t>(p)])] >= 0;
      double alpha = 0.0;
      int32_t best = 0;
      if (subset) {
        // The multiple that cancels the most entries, from pivots that are
        // not small in the equality.
        for (int64_t p = eb; p < ee; ++p) {
          const int32_t j = rc[static_cast<size_t>(p)];
          const double ae = rv[static_cast<size_t>(p)];
          if (std::fabs(ae) < 1e-3 * emax) continue;
          const double a = rv[static_cast<size_t>(posR[static_cast<size_t>(j)])] / ae;
          if (!(std::fabs(a) <= 1e3)) continue;
          int32_t cnt = 0;
          for (int64_t q = eb; q < ee; ++q) {
            const int32_t k = rc[static_cast<size_t>(q)];
            const double ar = rv[static_cast<size_t>(posR[static_cast<size_t>(k)])];
            if (std::fabs(ar - a * rv[static_cast<size_t>(q)]) <= 1e-12 * std::max(1.0, std::fabs(ar))) ++cnt;
          }
          if (cnt > best) {
            best = cnt;
            alpha = a;
          }
        }
      }
      if (subset && best > 0) eliminated += takeRowOff(r, e, alpha, posR, inE);
      for (int64_t p = rb; p < re; ++p) posR[static_cast<size_t>(rc[static_cast<size_t>(p)])] = -1;
    }
    for (int64_t p = eb; p < ee; ++p) inE[static_cast<size_t>(rc[static_cast<size_t>(p)])] = 0.0;
  }
  poolOp(pool, kPoolRelease, 1);
  solverLog(R, "%7ld%s", static_cast<long>(eliminated), " nonzeros eliminated");
  return true;
}

}  // namespace kz::ipm
