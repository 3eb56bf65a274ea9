// Postsolve of the interior point's presolve: the records replayed in
// reverse, first for the primal values, then for the duals.
#include <algorithm>
#include <climits>
#include <cmath>

#include "ipm/bpresolve.h"
#include "model/settings.h"

namespace kz::ipm {

namespace {

double clampTo(double v, double lo, double up) {
  if (lo > -0.9e23 && v < lo) v = lo;
  if (up < 0.9e23 && v > up) v = up;
  return v;
}

}  // namespace

void BarrierPresolve::postsolve(std::vector<double>& x, std::vector<double>& y) const {
  const int32_t count = static_cast<int32_t>(recs.size());
  // Activity of row i over the columns still in the problem after record t.
  auto rowRest = [&](int32_t i, int32_t skip, int32_t t) {
    double s = 0.0;
    for (int64_t p = rs[static_cast<size_t>(i)]; p < rs[static_cast<size_t>(i)] + rtot[static_cast<size_t>(i)]; ++p) {
      const int32_t k = rc[static_cast<size_t>(p)];
      if (k == skip || colGone[static_cast<size_t>(k)] <= t) continue;
      s += rv[static_cast<size_t>(p)] * x[static_cast<size_t>(k)];
    }
    return s;
  };
  // Primal values.
  for (int32_t t = count - 1; t >= 0; --t) {
    const BpRecord& r = recs[static_cast<size_t>(t)];
    switch (r.op) {
      case BpOp::kFixColumn:
        x[static_cast<size_t>(r.j)] = r.v;
        break;
      case BpOp::kColumnSubst:
        x[static_cast<size_t>(r.j)] = (r.z - rowRest(r.i, r.j, t)) / r.v;
        break;
      case BpOp::kForcingRow:
        for (int32_t k = r.listBegin; k < r.listEnd; ++k)
          x[static_cast<size_t>(listI[static_cast<size_t>(k)])] = listD[static_cast<size_t>(r.dBegin + k - r.listBegin)];
        break;
      case BpOp::kFreeColumn: {
        // Start from the column's finite bound (or 0) and move it in its
        // direction until every one of its rows holds.
        const size_t J = static_cast<size_t>(r.j);
        const bool up = (r.flags & 1) != 0;
        const double lo0 = area.store.lo[r.j + 1], up0 = area.store.up[r.j + 1];
        double v = up ? (lowerInfinite(lo0) ? 0.0 : lo0) : (upperInfinite(up0) ? 0.0 : up0);
        for (int32_t k = r.listBegin; k < r.listEnd; ++k) {
          const int32_t i = listI[static_cast<size_t>(k)];
          const size_t d = static_cast<size_t>(r.dBegin) + 2 * static_cast<size_t>(k - r.listBegin);
          const double L = listD[d], U = listD[d + 1];
          double a = 0.0;
          for (int64_t p = cs[J]; p < cs[J] + ctot[J]; ++p)
            if (cr[static_cast<size_t>(p)] == i) a = cv[static_cast<size_t>(p)];
          if (a == 0.0) continue;
          const double rest = rowRest(i, r.j, t);
          // The finite side of the row that the column moves away from.
          const double side = !infL(L) ? L : U;
          if (infL(side) || infU(side)) continue;
          const double need = (side - rest) / a;
          v = up ? std::max(v, need) : std::min(v, need);
        }
        x[J] = v;
        break;
      }
      case BpOp::kDuplicateCol: {
        const size_t J = static_cast<size_t>(r.j), K = static_cast<size_t>(r.k);
        const double X = x[K], I = r.v;
        const double lj = listD[static_cast<size_t>(r.dBegin)], uj = listD[static_cast<size_t>(r.dBegin) + 1];
        const double xj0 = clampTo(0.0, lj, uj);
        const double xk = clampTo(X - I * xj0, r.w, r.z);
        const double xj = clampTo((X - xk) / I, lj, uj);
        x[J] = xj;
        x[K] = X - I * xj;
        break;
      }
      default:
        break;
    }
  }
  // Duals. The duals fixed by substitutions are known from the start.
  // A row whose dual the dual check settled keeps it on top of what the
  // reduced problem gives it.
  // The pass's arrays, from the pool when it has room (else the heap:
  // postsolve cannot be left out).
  const int64_t held = colTail;
  WorkBlock w;
  w.take(area.pool, WorkBlock::bytesFor(m, 8) + WorkBlock::bytesFor(held, 8) + WorkBlock::bytesFor(n, 8), true);
  PoolArray<double> shift = w.carve<double>(m), cvv = w.carve<double>(held), c0 = w.carve<double>(n);
  shift.fill(0.0);
  std::copy(cv.begin(), cv.begin() + held, cvv.begin());
  c0.fill(0.0);
  for (const BpRecord& r : recs) {
    if (r.op == BpOp::kColumnSubst) y[static_cast<size_t>(r.i)] = r.w;
    if (r.op == BpOp::kRowDual) {
      y[static_cast<size_t>(r.i)] += r.v;
      shift[static_cast<size_t>(r.i)] += r.v;
    }
  }
  // The matrix as each record saw it: the sparser's rows get their old
  // entries back as its records are passed.
  {
    const ModelStore& s = area.store;
    const double sense = maximizing(area) ? -1.0 : 1.0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t p = colBegin(s, j + 1); p < colEnd(s, j + 1); ++p)
        if (s.rownos[p] == 0) c0[static_cast<size_t>(j)] += sense * s.a[p];
  }
  auto dbar = [&](int32_t j) {
    const size_t J = static_cast<size_t>(j);
    double d = c0[J];
    for (int64_t p = qs[J]; p < qs[J + 1]; ++p) d += qv[static_cast<size_t>(p)] * x[static_cast<size_t>(qr[static_cast<size_t>(p)])];
    for (int64_t p = cs[J]; p < cs[J] + ctot[J]; ++p) d -= cvv[static_cast<size_t>(p)] * y[static_cast<size_t>(cr[static_cast<size_t>(p)])];
    return d;
  };
  auto entry = [&](int32_t i, int32_t j) {
    for (int64_t p = cs[static_cast<size_t>(j)]; p < cs[static_cast<size_t>(j)] + ctot[static_cast<size_t>(j)]; ++p)
      if (cr[static_cast<size_t>(p)] == i) return cvv[static_cast<size_t>(p)];
    return 0.0;
  };
  // A bound carried from elsewhere onto column k through row i: when it is
  // the one the reduced cost presses on, the row takes the reduced cost.
  auto carryBack = [&](int32_t i, int32_t k, uint8_t flags) {
    const double d = dbar(k);
    if ((d > 0.0 && (flags & 1)) || (d < 0.0 && (flags & 2))) {
      const double a = entry(i, k);
      if (a != 0.0) y[static_cast<size_t>(i)] += d / a;
    }
  };
  for (int32_t t = count - 1; t >= 0; --t) {
    const BpRecord& r = recs[static_cast<size_t>(t)];
    switch (r.op) {
      case BpOp::kRowSingleton:
        carryBack(r.i, r.j, r.flags);
        break;
      case BpOp::kColumnSubst:
        if (r.k >= 0) carryBack(r.i, r.k, r.flags);
        break;
      case BpOp::kDoubletonRow:
        carryBack(r.i, r.k, r.flags);
        break;
      case BpOp::kForcingRow: {
        // The row's dual makes the reduced costs of its fixed columns agree
        // with the bounds they sit at.
        const bool upper = (r.flags & 1) != 0;
        double yi = 0.0;
        for (int32_t k = r.listBegin; k < r.listEnd; ++k) {
          const int32_t j = listI[static_cast<size_t>(k)];
          const double lo = area.store.lo[j + 1], up = area.store.up[j + 1];
          if (!lowerInfinite(lo) && !upperInfinite(up) && up - lo <= 1e-13 * std::max(1.0, std::fabs(lo))) continue;
          const double a = entry(r.i, j);
          if (a == 0.0) continue;
          const double q = dbar(j) / a;
          yi = upper ? std::min(yi, q) : std::max(yi, q);
        }
        y[static_cast<size_t>(r.i)] = yi;
        break;
      }
      case BpOp::kSparser: {
        for (int32_t t2 = r.listBegin; t2 < r.listEnd; ++t2) {
          const size_t J = static_cast<size_t>(listI[static_cast<size_t>(t2)]);
          for (int64_t p = cs[J]; p < cs[J] + ctot[J]; ++p)
            if (cr[static_cast<size_t>(p)] == r.i) cvv[static_cast<size_t>(p)] = listD[static_cast<size_t>(r.dBegin + t2 - r.listBegin)];
        }
        const size_t I = static_cast<size_t>(r.i);
        y[static_cast<size_t>(r.k)] -= r.v * (y[I] - shift[I]);
        break;
      }
      case BpOp::kDuplicateRow: {
        const size_t K = static_cast<size_t>(r.k);
        const double yr = y[K];
        if ((yr > 0.0 && (r.flags & 1)) || (yr < 0.0 && (r.flags & 2))) {
          y[static_cast<size_t>(r.i)] = yr / r.v;
          y[K] = 0.0;
        }
        break;
      }
      default:
        break;
    }
  }
  for (int32_t i = 0; i < m; ++i) y[static_cast<size_t>(i)] /= homScale[static_cast<size_t>(i)];
}

}  // namespace kz::ipm
