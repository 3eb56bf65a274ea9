// The final stage of the interior point's presolve: duplicate rows, the
// bound check, doubleton rows and duplicate columns.
#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

#include "ipm/bpresolve.h"
#include "ipm/ipm_internal.h"

namespace kz::ipm {

namespace {
constexpr double kInfV = BarrierPresolve::kInfValue;
constexpr int32_t kBucketCompares = 64;  // comparisons per item within one bucket
// Longest column that a doubleton elimination lets fill-in make.
constexpr int32_t kDoubletonColumn = 60;
}  // namespace

// ---- duplicate rows ----

bool BarrierPresolve::duplicateRows() {
  BpStats st;
  const int64_t mod = static_cast<int64_t>(n) + m;
  // The step's arrays: a block above the working copy (without it the
  // step is left out).
  const int64_t N = n, M = m;
  using WB = WorkBlock;
  WorkBlock w;
  if (!w.take(area.pool, WB::bytesFor(M, 4) + WB::bytesFor(M, 8) + WB::bytesFor(N, 8) + 2 * WB::bytesFor(N, 4) +
                             WB::bytesFor(N, 1)))
    return true;
  PoolArray<int32_t> order = w.carve<int32_t>(M);
  PoolArray<int64_t> key = w.carve<int64_t>(M);
  PoolArray<double> dense = w.carve<double>(N);
  PoolArray<int32_t> stamp = w.carve<int32_t>(N), cols = w.carve<int32_t>(N);
  PoolArray<uint8_t> single = w.carve<uint8_t>(N);
  key.fill(0);
  dense.fill(0.0);
  stamp.fill(-1);
  single.fill(0);
  size_t norder = 0;
  for (int32_t i = 0; i < m; ++i) {
    const size_t I = static_cast<size_t>(i);
    if (rowGone[I] != INT32_MAX || rlen[I] == 0) continue;
    int64_t sum = 0;
    for (int64_t p = rs[I]; p < rs[I] + rlen[I]; ++p) sum += rc[static_cast<size_t>(p)] + 1;
    key[I] = sum % std::max<int64_t>(mod, 1);
    order[norder++] = i;
  }
  std::sort(order.begin(), order.begin() + norder, [&](int32_t x, int32_t y) {
    const size_t X = static_cast<size_t>(x), Y = static_cast<size_t>(y);
    if (key[X] != key[Y]) return key[X] < key[Y];
    if (rlen[X] != rlen[Y]) return rlen[X] < rlen[Y];
    return x < y;
  });
  for (size_t s = 0; s < norder;) {
    size_t e = s + 1;
    while (e < norder && key[static_cast<size_t>(order[e])] == key[static_cast<size_t>(order[s])] &&
           rlen[static_cast<size_t>(order[e])] == rlen[static_cast<size_t>(order[s])])
      ++e;
    // Rows s .. e-1 share key and length (in index order); k is compared
    // with later rows.
    const IdList group(order.data() + s, e - s);
    for (size_t x = 0; x < group.size(); ++x) {
      const int32_t k = group.b[x];
      const size_t K = static_cast<size_t>(k);
      if (rowGone[K] != INT32_MAX) continue;
      for (int64_t p = rs[K]; p < rs[K] + rlen[K]; ++p) {
        stamp[static_cast<size_t>(rc[static_cast<size_t>(p)])] = k;
        dense[static_cast<size_t>(rc[static_cast<size_t>(p)])] = rv[static_cast<size_t>(p)];
      }
      size_t limit = std::min(group.size(), x + 1 + static_cast<size_t>(kBucketCompares));
      for (size_t z = x + 1; z < limit; ++z) {
        const int32_t r = group.b[z];
        const size_t Rr = static_cast<size_t>(r);
        if (rowGone[Rr] != INT32_MAX || rlen[Rr] != rlen[K]) continue;
        const int32_t first = rc[static_cast<size_t>(rs[Rr])];
        const double ar = rv[static_cast<size_t>(rs[Rr])];
        if (stamp[static_cast<size_t>(first)] != k || std::fabs(ar) <= 1e-35) continue;
        const double ratio = dense[static_cast<size_t>(first)] / ar;
        bool parallel = true;
        for (int64_t p = rs[Rr]; p < rs[Rr] + rlen[Rr] && parallel; ++p) {
          const size_t j = static_cast<size_t>(rc[static_cast<size_t>(p)]);
          parallel = stamp[j] == k && std::fabs(dense[j] / rv[static_cast<size_t>(p)] - ratio) <= (std::fabs(ratio) + 1.0) * 1e-15;
        }
        if (!parallel) continue;
        // Row k = ratio * row r: its bounds, divided, move onto row r.
        double lo, up;
        dividedBounds(rl[K], ru[K], ratio, &lo, &up);
        BpRecord rec{BpOp::kDuplicateRow};
        rec.i = k;
        rec.k = r;
        rec.v = ratio;
        double nl = rl[Rr], nu = ru[Rr];
        tighten(lo, up, nl, nu, rec.flags);
        if (!infL(nl) && !infU(nu) && nl > nu + tol(nl)) {
          countLine("ROWDUP:", st);
          infeasible(false, true, k, "Rowdup check");
          return false;
        }
        if (!infL(nl) && !infU(nu) && nl > nu) nl = nu = 0.5 * (nl + nu);
        rl[Rr] = nl;
        ru[Rr] = nu;
        keepScale[Rr] = 1;
        push(rec);
        for (int64_t p = rs[K]; p < rs[K] + rlen[K]; ++p) single[static_cast<size_t>(rc[static_cast<size_t>(p)])] = 1;
        removeRow(k);
        ++st.rows;
        break;
      }
    }
    s = e;
  }
  countLine("ROWDUP:", st);
  if (word & kBpColSingleton) {
    size_t ncols = 0;
    for (int32_t j = 0; j < n; ++j)
      if (single[static_cast<size_t>(j)] && colGone[static_cast<size_t>(j)] == INT32_MAX && clen[static_cast<size_t>(j)] == 1)
        cols[ncols++] = j;
    if (ncols > 0 && !colSingletons(IdList(cols.data(), ncols))) return false;
  }
  return true;
}

// ---- bound check ----
//
// A finite column bound that a row implies, through bounds of the other
// columns that stay, is taken away: the row keeps the column within it.

bool BarrierPresolve::boundCheck() {
  BpStats st;
  // The step's arrays: a block above the working copy (without it the
  // step is left out).
  struct Entry {
    int32_t j, at;
    double a;
  };
  WorkBlock w;
  if (!w.take(area.pool, WorkBlock::bytesFor(m, 4) + WorkBlock::bytesFor(n, sizeof(Entry)))) return true;
  PoolArray<int32_t> order = w.carve<int32_t>(m);
  PoolArray<Entry> row = w.carve<Entry>(n);
  size_t norder = 0;
  for (int32_t i = 0; i < m; ++i)
    if (rowGone[static_cast<size_t>(i)] == INT32_MAX && rlen[static_cast<size_t>(i)] > 0) order[norder++] = i;
  std::sort(order.begin(), order.begin() + norder, [&](int32_t x, int32_t y) {
    const int32_t lx = rlen[static_cast<size_t>(x)], ly = rlen[static_cast<size_t>(y)];
    return lx != ly ? lx < ly : x < y;
  });
  for (size_t t = 0; t < norder; ++t) {
    const int32_t i = order[t];
    const size_t I = static_cast<size_t>(i);
    const double L = rl[I], U = ru[I];
    size_t nrow = 0;
    for (int64_t p = rs[I]; p < rs[I] + rlen[I]; ++p, ++nrow)
      row[nrow] = {rc[static_cast<size_t>(p)], static_cast<int32_t>(nrow), rv[static_cast<size_t>(p)]};
    std::sort(row.begin(), row.begin() + nrow, [&](const Entry& x, const Entry& y) {
      const int32_t lx = clen[static_cast<size_t>(x.j)], ly = clen[static_cast<size_t>(y.j)];
      return lx != ly ? lx < ly : x.at < y.at;
    });
    double lo, hi;
    int32_t loInf, hiInf;
    activity(i, -1, lo, loInf, hi, hiInf);
    // Contribution of one column to the smallest and largest activity.
    auto part = [&](int32_t j, double a, bool smallest, double& v) {
      const double l = cl[static_cast<size_t>(j)], u = cu[static_cast<size_t>(j)];
      const double b = (a > 0.0) == smallest ? l : u;
      if (infL(b) || infU(b)) return false;
      v = a * b;
      return true;
    };
    for (size_t q = 0; q < nrow; ++q) {
      const int32_t j = row[q].j;
      const double a = row[q].a;
      const size_t J = static_cast<size_t>(j);
      double ownLo = 0.0, ownHi = 0.0;
      const bool fLo = part(j, a, true, ownLo), fHi = part(j, a, false, ownHi);
      // Rest of the row without column j.
      const int32_t rLoInf = loInf - (fLo ? 0 : 1), rHiInf = hiInf - (fHi ? 0 : 1);
      const double rLo = lo - ownLo, rHi = hi - ownHi;
      // a x within [L - rHi, U - rLo].
      const double axLo = (infL(L) || rHiInf > 0) ? -kInfV : L - rHi;
      const double axUp = (infU(U) || rLoInf > 0) ? kInfV : U - rLo;
      double iLo, iUp;
      dividedBounds(axLo, axUp, a, &iLo, &iUp);
      bool dropLo = !infL(cl[J]) && !infL(iLo) && iLo >= cl[J];
      bool dropUp = !infU(cu[J]) && !infU(iUp) && iUp <= cu[J];
      // A column keeps one bound: free columns cost the method its
      // conditioning (they are held by regularisation only).
      if (dropLo && (dropUp || infU(cu[J]))) dropLo = false;
      if (dropUp && infL(cl[J])) dropUp = false;
      if (!dropLo && !dropUp) continue;
      // The activity sums lose the column's bounds that go.
      if (dropLo) {
        droppedBounds.push_back({j, 0});
        droppedValue.push_back(cl[J]);
        cl[J] = -kInfV;
        ++st.rows;
      }
      if (dropUp) {
        droppedBounds.push_back({j, 1});
        droppedValue.push_back(cu[J]);
        cu[J] = kInfV;
        ++st.rows;
      }
      double nLo = 0.0, nHi = 0.0;
      const bool gLo = part(j, a, true, nLo), gHi = part(j, a, false, nHi);
      if (fLo && !gLo) {
        lo -= ownLo;
        ++loInf;
      }
      if (fHi && !gHi) {
        hi -= ownHi;
        ++hiInf;
      }
    }
  }
  if (st.rows > 0) solverLog(R, "%s%5ld%s%5ld%s", "BNDCHK:", 0L, " columns,", static_cast<long>(st.rows), " bnds removed");
  return true;
}

// ---- doubleton rows ----
//
// An equality a_a x_a + a_b x_b = rhs carries x_a's bounds onto x_b; then
// x_a's bounds are implied by the row, and x_a goes out with it by
// substitution, its other rows taking x_b as fill-in. Where that cannot be
// done, x_a keeps one of its bounds (its lower when finite): a column left
// free is held by the method's regularisation alone, which on degenerate
// models with dependent rows stalls the iterations short of the optimum.

bool BarrierPresolve::doubletonRows() {
  // Work for the elimination: the equality's entries and a row's positions
  // by column, the rows of the partner column.
  const int64_t N = n, M = m;
  WorkBlock w;
  const bool room = w.take(area.pool, WorkBlock::bytesFor(N, 8) * 2 + WorkBlock::bytesFor(M, 4) +
                                          WorkBlock::bytesFor(M, 1));
  PoolArray<double> inE;
  PoolArray<int64_t> posR;
  PoolArray<int32_t> others;
  PoolArray<uint8_t> inB;
  if (room) {
    inE = w.carve<double>(N);
    posR = w.carve<int64_t>(N);
    others = w.carve<int32_t>(M);
    inB = w.carve<uint8_t>(M);
    inE.fill(0.0);
    posR.fill(-1);
    inB.fill(0);
  }
  int32_t created = 0;
  // Eliminations make new doubleton rows: passes until one finds none.
  for (int32_t pass = 0, before = -1; pass < 5 && created > before; ++pass) {
    before = created;
    for (int32_t i = 0; i < m; ++i) {
      const size_t I = static_cast<size_t>(i);
      if (rowGone[I] != INT32_MAX || rlen[I] != 2) continue;
      const double L = rl[I], U = ru[I];
      if (infL(L) || infU(U) || U - L > (std::fabs(L) + 1.0) * 1e-10) continue;
      const int64_t p = rs[I];
      int32_t ja = rc[static_cast<size_t>(p)], jb = rc[static_cast<size_t>(p) + 1];
      double aa = rv[static_cast<size_t>(p)], ab = rv[static_cast<size_t>(p) + 1];
      if (std::fabs(aa) <= 1e-35 || std::fabs(ab) <= 1e-35) continue;
      auto hasBound = [&](int32_t j) { return !infL(cl[static_cast<size_t>(j)]) || !infU(cu[static_cast<size_t>(j)]); };
      if (!hasBound(ja) || !hasBound(jb)) continue;
      if (clen[static_cast<size_t>(jb)] < clen[static_cast<size_t>(ja)]) {
        std::swap(ja, jb);
        std::swap(aa, ab);
      }
      // x_a goes out with the row: every other row of x_a takes the
      // equality's multiple that cancels its entry, x_b coming in where it
      // is missing; x_a is then a singleton of the equality, whose bounds
      // move onto x_b, and is substituted out. The pivot must not be small
      // and x_b's column not grow too long; otherwise the other column is
      // tried, and then the bounds are only carried over.
      // (A column that is a singleton already is the column-singleton
      // check's.)
      if (room && clen[static_cast<size_t>(ja)] >= 2) {
        int32_t res = 0;
        for (int side = 0; side < 2 && res == 0; ++side) {
          const int32_t ca = side == 0 ? ja : jb, cb = side == 0 ? jb : ja;
          const double pa = side == 0 ? aa : ab, pb = side == 0 ? ab : aa;
          const size_t CA = static_cast<size_t>(ca), CB = static_cast<size_t>(cb);
          if (quad[CA] || std::fabs(pa) < 1e-3 * std::fabs(pb)) continue;
          int32_t fill = 0;
          for (int64_t q = cs[CB]; q < cs[CB] + clen[CB]; ++q) inB[static_cast<size_t>(cr[static_cast<size_t>(q)])] = 1;
          bool small = true;
          for (int64_t q = cs[CA]; q < cs[CA] + clen[CA] && small; ++q) {
            const int32_t r = cr[static_cast<size_t>(q)];
            if (r == i) continue;
            fill += inB[static_cast<size_t>(r)] ? 0 : 1;
            small = std::fabs(cv[static_cast<size_t>(q)] / pa) <= 1e3;
          }
          for (int64_t q = cs[CB]; q < cs[CB] + clen[CB]; ++q) inB[static_cast<size_t>(cr[static_cast<size_t>(q)])] = 0;
          if (!small || (fill > 0 && clen[CB] + fill > kDoubletonColumn)) continue;
          int64_t made = 0;
          res = eliminateThrough(ca, i, posR.data(), inE.data(), others.data(), made);
          if (res < 0) {
            if (created > 0) solverLog(R, "%s%5ld%s", "DBLROW:", static_cast<long>(created), " free var. created");
            return false;
          }
        }
        if (res > 0) {
          ++created;
          continue;
        }
      }
      const size_t A = static_cast<size_t>(ja), B = static_cast<size_t>(jb);
      // Otherwise x_a's bounds only go when both are finite: one stays.
      if (infL(cl[A]) || infU(cu[A])) continue;
      // x_b = (L - aa x_a) / ab.
      double bLo, bUp;
      carriedBounds(L, aa, ab, cl[A], cu[A], &bLo, &bUp);
      BpRecord rec{BpOp::kDoubletonRow};
      rec.i = i;
      rec.j = ja;
      rec.k = jb;
      rec.v = ab;
      double nl = cl[B], nu = cu[B];
      tighten(bLo, bUp, nl, nu, rec.flags);
      if (!infL(nl) && !infU(nu) && nl > nu + tol(nl)) {
        if (created > 0) solverLog(R, "%s%5ld%s", "DBLROW:", static_cast<long>(created), " free var. created");
        infeasible(false, true, i, "Doubleton row check");
        return false;
      }
      if (!infL(nl) && !infU(nu) && nl > nu) nl = nu = 0.5 * (nl + nu);
      cl[B] = nl;
      cu[B] = nu;
      rec.w = cl[A];
      rec.z = cu[A];
      cu[A] = kInfV;
      push(rec);
      ++created;
    }
  }
  if (created > 0) solverLog(R, "%s%5ld%s", "DBLROW:", static_cast<long>(created), " free var. created");
  return true;
}

// ---- duplicate columns ----

bool BarrierPresolve::duplicateCols() {
  BpStats st;
  const int64_t mod = std::max<int64_t>(static_cast<int64_t>(n) + m, 1);
  // The step's arrays: a block above the working copy (without it the
  // step is left out).
  const int64_t N = n, M = m;
  using WB = WorkBlock;
  WorkBlock w;
  if (!w.take(area.pool, WB::bytesFor(N, 4) + WB::bytesFor(N, 8) + WB::bytesFor(M, 8) + WB::bytesFor(M, 4))) return true;
  PoolArray<int32_t> order = w.carve<int32_t>(N);
  PoolArray<int64_t> key = w.carve<int64_t>(N);
  PoolArray<double> dense = w.carve<double>(M);
  PoolArray<int32_t> stamp = w.carve<int32_t>(M);
  key.fill(0);
  dense.fill(0.0);
  stamp.fill(-1);
  size_t norder = 0;
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    if (colGone[J] != INT32_MAX || quad[J] || clen[J] == 0) continue;
    int64_t sum = 0;
    for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) sum += cr[static_cast<size_t>(p)] + 1;
    key[J] = sum % mod;
    order[norder++] = j;
  }
  std::sort(order.begin(), order.begin() + norder, [&](int32_t x, int32_t y) {
    const size_t X = static_cast<size_t>(x), Y = static_cast<size_t>(y);
    if (key[X] != key[Y]) return key[X] < key[Y];
    if (clen[X] != clen[Y]) return clen[X] < clen[Y];
    return x < y;
  });
  for (size_t s = 0; s < norder;) {
    size_t e = s + 1;
    while (e < norder && key[static_cast<size_t>(order[e])] == key[static_cast<size_t>(order[s])] &&
           clen[static_cast<size_t>(order[e])] == clen[static_cast<size_t>(order[s])])
      ++e;
    // Columns s .. e-1 share key and length, in index order.
    const IdList group(order.data() + s, e - s);
    for (size_t x = 0; x < group.size(); ++x) {
      const int32_t j = group.b[x];
      const size_t J = static_cast<size_t>(j);
      if (colGone[J] != INT32_MAX) continue;
      for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) {
        stamp[static_cast<size_t>(cr[static_cast<size_t>(p)])] = j;
        dense[static_cast<size_t>(cr[static_cast<size_t>(p)])] = cv[static_cast<size_t>(p)];
      }
      const size_t limit = std::min(group.size(), x + 1 + static_cast<size_t>(kBucketCompares));
      for (size_t z = x + 1; z < limit; ++z) {
        const int32_t k = group.b[z];
        const size_t K = static_cast<size_t>(k);
        if (colGone[K] != INT32_MAX || clen[K] != clen[J]) continue;
        const int32_t first = cr[static_cast<size_t>(cs[K])];
        const double ak = cv[static_cast<size_t>(cs[K])];
        if (stamp[static_cast<size_t>(first)] != j || std::fabs(ak) < 1e-35) continue;
        const double ratio = dense[static_cast<size_t>(first)] / ak;
        bool same = true;
        for (int64_t p = cs[K]; p < cs[K] + clen[K] && same; ++p) {
          const size_t i = static_cast<size_t>(cr[static_cast<size_t>(p)]);
          same = stamp[i] == j && std::fabs(dense[i] / cv[static_cast<size_t>(p)] - ratio) <= (std::fabs(ratio) + 1.0) * 1e-15;
        }
        if (!same || std::fabs(c[J] - ratio * c[K]) > (std::fabs(c[J]) + 1.0) * 1e-12) continue;
        // x_k + ratio x_j becomes the new x_k.
        const double lj = cl[J], uj = cu[J];
        const double e1 = ratio > 0.0 ? (infL(lj) ? -kInfV : ratio * lj) : (infU(uj) ? -kInfV : ratio * uj);
        const double e2 = ratio > 0.0 ? (infU(uj) ? kInfV : ratio * uj) : (infL(lj) ? kInfV : ratio * lj);
        BpRecord rec{BpOp::kDuplicateCol};
        rec.j = j;
        rec.k = k;
        rec.v = ratio;
        rec.w = cl[K];
        rec.z = cu[K];
        rec.dBegin = static_cast<int32_t>(listD.size());
        listD.push_back(lj);
        listD.push_back(uj);
        cl[K] = (infL(cl[K]) || infL(e1)) ? -kInfV : cl[K] + e1;
        cu[K] = (infU(cu[K]) || infU(e2)) ? kInfV : cu[K] + e2;
        push(rec);
        removeColumn(j);
        ++st.cols;
        break;
      }
    }
    s = e;
  }
  countLine("COLDBL:", st);
  return true;
}

}  // namespace kz::ipm
