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

bool BarrierPresolve::dependentRows() {
  std::vector<int32_t> eq, pos(static_cast<size_t>(m), -1);
  for (int32_t i = 0; i < m; ++i) {
    const size_t I = static_cast<size_t>(i);
    if (rowGone[I] != INT32_MAX || rlen[I] == 0 || !equalityRow(rl[I], ru[I])) continue;
    pos[I] = static_cast<int32_t>(eq.size());
    eq.push_back(i);
  }
  const int32_t me = static_cast<int32_t>(eq.size());
  int32_t removed = 0;
  if (me >= 2) {
    // E by columns (1-based rows), over the active columns.
    std::vector<int64_t> start(static_cast<size_t>(n) + 2, 0);
    std::vector<int32_t> index(1, 0);
    std::vector<double> value(1, 0.0);
    for (int32_t j = 0; j < n; ++j) {
      const size_t J = static_cast<size_t>(j);
      start[J + 1] = static_cast<int64_t>(index.size());
      for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) {
        const int32_t k = pos[static_cast<size_t>(cr[static_cast<size_t>(p)])];
        if (k < 0 || std::fabs(cv[static_cast<size_t>(p)]) <= 1e-35) continue;
        index.push_back(k + 1);
        value.push_back(cv[static_cast<size_t>(p)]);
      }
    }
    start[static_cast<size_t>(n) + 1] = static_cast<int64_t>(index.size());
    CholMatrix a;
    a.m = me;
    a.n = n;
    a.colStart = start.data();
    a.rowIndex = index.data();
    a.value = value.data();
    CholSettings s;
    s.density = -static_cast<double>(me) - 1.0;  // no column is dense
    s.refineSteps = 3;
    Cholesky ch;
    std::vector<double> d(static_cast<size_t>(n) + 1, 1.0);
    if (ch.analyse(a, s) != kCholOk || ch.factor(d.data()) != kCholOk) {
      solverLog(R, "%7ld%s", 0L, " rows     dependent");
      return true;
    }
    const int32_t nd = ch.droppedCount();
    std::vector<int32_t> drop(ch.droppedRows(), ch.droppedRows() + nd);
    std::vector<double> rhs(static_cast<size_t>(me) + 1, 0.0), lam(static_cast<size_t>(me) + 1, 0.0);
    std::vector<double> acc(static_cast<size_t>(n), 0.0);
    std::vector<int32_t> touched;
    bool inconsistent = false;
    for (int32_t q : drop) {
      const int32_t i = eq[static_cast<size_t>(q) - 1];
      const size_t I = static_cast<size_t>(i);
      // rhs = E a_i, then E E' lam = rhs over the rows kept.
      std::fill(rhs.begin(), rhs.end(), 0.0);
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
      touched.clear();
      for (int64_t p = rs[I]; p < rs[I] + rlen[I]; ++p) {
        const int32_t j = rc[static_cast<size_t>(p)];
        if (acc[static_cast<size_t>(j)] == 0.0) touched.push_back(j);
        acc[static_cast<size_t>(j)] += rv[static_cast<size_t>(p)];
      }
      double expected = 0.0, magnitude = 0.0;
      for (int32_t k = 0; k < me; ++k) {
        const double l = lam[static_cast<size_t>(k) + 1];
        if (l == 0.0 || k == q - 1) continue;
        const size_t K = static_cast<size_t>(eq[static_cast<size_t>(k)]);
        expected += l * rl[K];
        magnitude += std::fabs(l * rl[K]);
        for (int64_t p = rs[K]; p < rs[K] + rlen[K]; ++p) {
          const int32_t j = rc[static_cast<size_t>(p)];
          if (acc[static_cast<size_t>(j)] == 0.0) touched.push_back(j);
          acc[static_cast<size_t>(j)] -= l * rv[static_cast<size_t>(p)];
        }
      }
      double res = 0.0;
      for (int32_t j : touched) {
        res = std::max(res, std::fabs(acc[static_cast<size_t>(j)]));
        acc[static_cast<size_t>(j)] = 0.0;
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
    if (inconsistent) {
      solverLog(R, "%7ld%s", static_cast<long>(removed), " rows     dependent");
      solverLog(R, "Primal infeasibility detected");
      code = kIpmPrimalInfeasible;
      return false;
    }
  }
  solverLog(R, "%7ld%s", static_cast<long>(removed), " rows     dependent");
  return true;
}

// Row r takes alpha times the equality row e off; every column of e is in
// r (posR gives r's entry positions by column, inE e's entries). Entries
// that cancel leave both lists. Returns their count.
int32_t BarrierPresolve::takeRowOff(int32_t r, int32_t e, double alpha, const std::vector<int64_t>& posR,
                                    const std::vector<double>& inE) {
  const size_t Rr = static_cast<size_t>(r), E = static_cast<size_t>(e);
  BpRecord rec{BpOp::kSparser};
  rec.i = r;
  rec.k = e;
  rec.v = alpha;
  rec.listBegin = static_cast<int32_t>(listI.size());
  rec.dBegin = static_cast<int32_t>(listD.size());
  for (int64_t p = rs[E]; p < rs[E] + rlen[E]; ++p) {
    listI.push_back(rc[static_cast<size_t>(p)]);
    listD.push_back(rv[static_cast<size_t>(posR[static_cast<size_t>(rc[static_cast<size_t>(p)])])]);
  }
  rec.listEnd = static_cast<int32_t>(listI.size());
  push(rec);
  const double be = rl[E];
  if (!infL(rl[Rr])) rl[Rr] -= alpha * be;
  if (!infU(ru[Rr])) ru[Rr] -= alpha * be;
  std::vector<int32_t> zeroed;
  for (int32_t t = rec.listBegin; t < rec.listEnd; ++t) {
    const int32_t j = listI[static_cast<size_t>(t)];
    const size_t J = static_cast<size_t>(j);
    const double old = listD[static_cast<size_t>(rec.dBegin + t - rec.listBegin)];
    double nv = old - alpha * inE[J];
    if (std::fabs(nv) <= 1e-12 * std::max(1.0, std::fabs(old))) nv = 0.0;
    rv[static_cast<size_t>(posR[J])] = nv;
    for (int64_t q = cs[J]; q < cs[J] + clen[J]; ++q)
      if (cr[static_cast<size_t>(q)] == r) cv[static_cast<size_t>(q)] = nv;
    if (nv == 0.0) zeroed.push_back(j);
  }
  for (int32_t j : zeroed) {
    removeEntryFromRow(r, j);
    removeEntryFromCol(j, r);
    queueCol(j);
  }
  queueRow(r);
  return static_cast<int32_t>(zeroed.size());
}

// Aggregation: a free column with an equality row whose columns all appear
// in the column's other rows is eliminated through that row: each other row
// takes the equality off so that the column's entry cancels (no fill-in),
// then the column, a free singleton in the equality, is substituted out with
// the row. The pivot must be at least 1e-4 of the equality's largest entry.
bool BarrierPresolve::aggregate() {
  std::vector<double> inE(static_cast<size_t>(n), 0.0);
  std::vector<int64_t> posR(static_cast<size_t>(n), -1);
  int32_t eliminated = 0;
  for (int32_t j = 0; j < n && code == 0; ++j) {
    const size_t J = static_cast<size_t>(j);
    if (colGone[J] != INT32_MAX || quad[J] || clen[J] < 2 || !infL(cl[J]) || !infU(cu[J])) continue;
    // The shortest equality of the column with an acceptable pivot whose
    // columns every other row of the column holds.
    int32_t pick = -1;
    for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) {
      const int32_t e = cr[static_cast<size_t>(p)];
      const size_t E = static_cast<size_t>(e);
      if (!equalityRow(rl[E], ru[E])) continue;
      double emax = 0.0;
      for (int64_t q = rs[E]; q < rs[E] + rlen[E]; ++q) emax = std::max(emax, std::fabs(rv[static_cast<size_t>(q)]));
      if (std::fabs(cv[static_cast<size_t>(p)]) < 1e-4 * emax) continue;
      bool fits = true;
      for (int64_t q = cs[J]; q < cs[J] + clen[J] && fits; ++q) {
        const size_t I = static_cast<size_t>(cr[static_cast<size_t>(q)]);
        if (static_cast<int32_t>(I) == e) continue;
        for (int64_t t = rs[I]; t < rs[I] + rlen[I]; ++t) posR[static_cast<size_t>(rc[static_cast<size_t>(t)])] = t;
        for (int64_t t = rs[E]; t < rs[E] + rlen[E] && fits; ++t) fits = posR[static_cast<size_t>(rc[static_cast<size_t>(t)])] >= 0;
        for (int64_t t = rs[I]; t < rs[I] + rlen[I]; ++t) posR[static_cast<size_t>(rc[static_cast<size_t>(t)])] = -1;
      }
      if (fits && (pick < 0 || rlen[E] < rlen[static_cast<size_t>(pick)])) pick = e;
    }
    if (pick < 0) continue;
    const size_t E = static_cast<size_t>(pick);
    double aej = 0.0;
    for (int64_t q = rs[E]; q < rs[E] + rlen[E]; ++q) {
      inE[static_cast<size_t>(rc[static_cast<size_t>(q)])] = rv[static_cast<size_t>(q)];
      if (rc[static_cast<size_t>(q)] == j) aej = rv[static_cast<size_t>(q)];
    }
    std::vector<int32_t> others;
    for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p)
      if (cr[static_cast<size_t>(p)] != pick) others.push_back(cr[static_cast<size_t>(p)]);
    for (int32_t i : others) {
      const size_t I = static_cast<size_t>(i);
      const int64_t ib = rs[I], ie = rs[I] + rlen[I];
      double aij = 0.0;
      for (int64_t t = ib; t < ie; ++t) {
        posR[static_cast<size_t>(rc[static_cast<size_t>(t)])] = t;
        if (rc[static_cast<size_t>(t)] == j) aij = rv[static_cast<size_t>(t)];
      }
      takeRowOff(i, pick, aij / aej, posR, inE);
      for (int64_t t = ib; t < ie; ++t) posR[static_cast<size_t>(rc[static_cast<size_t>(t)])] = -1;
    }
    for (int64_t q = rs[E]; q < rs[E] + rlen[E]; ++q) inE[static_cast<size_t>(rc[static_cast<size_t>(q)])] = 0.0;
    if (clen[J] != 1) continue;  // an entry did not cancel: the column stays
    quietCounts_ = true;
    BpStats st;
    const bool ok = colSingletons({j}, &st);
    quietCounts_ = false;
    if (!ok) return false;
    eliminated += st.cols;
  }
  solverLog(R, "%7ld%s%7ld%s", static_cast<long>(eliminated), " row/cols eliminated, ", 0L, " fill-in created.");
  return true;
}

bool BarrierPresolve::sparser() {
  constexpr int32_t kPivotRowCap = 40;   // longest equality used as a pivot row
  constexpr int32_t kCandidateCap = 400; // rows looked at per pivot row
  std::vector<int32_t> eq;
  for (int32_t i = 0; i < m; ++i) {
    const size_t I = static_cast<size_t>(i);
    if (rowGone[I] == INT32_MAX && rlen[I] >= 2 && rlen[I] <= kPivotRowCap && equalityRow(rl[I], ru[I]))
      eq.push_back(i);
  }
  std::stable_sort(eq.begin(), eq.end(), [&](int32_t x, int32_t y) { return rlen[static_cast<size_t>(x)] < rlen[static_cast<size_t>(y)]; });
  std::vector<double> inE(static_cast<size_t>(n), 0.0);  // the pivot row's entries by column
  std::vector<int64_t> posR(static_cast<size_t>(n), -1);  // the candidate row's positions by column
  int64_t eliminated = 0;
  for (int32_t e : eq) {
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
    std::vector<int32_t> cand;
    for (int64_t p = cs[static_cast<size_t>(j0)]; p < cs[static_cast<size_t>(j0)] + clen[static_cast<size_t>(j0)]; ++p) {
      const int32_t r = cr[static_cast<size_t>(p)];
      if (r != e && rlen[static_cast<size_t>(r)] >= rlen[E]) cand.push_back(r);
      if (static_cast<int32_t>(cand.size()) >= kCandidateCap) break;
    }
    for (int32_t r : cand) {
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
  solverLog(R, "%7ld%s", static_cast<long>(eliminated), " nonzeros eliminated");
  return true;
}

}  // namespace kz::ipm
