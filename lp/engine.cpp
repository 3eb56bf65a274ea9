// The LP engine's calls for branch and bound and for work on copies.
#include "lp/engine.h"

#include "frame/platform.h"
#include "lp/solve.h"
#include "lp/status.h"
#include "model/store_ops.h"

namespace kz {
namespace {

// The basic flag wins over the at-upper flag; a nonbasic item with neither flag counts as at its
// lower bound.
BasisStatus statusOfItem(const ModelStore& s, int32_t k) {
  const uint32_t kd = s.kind[k];
  if (kd & kKindBasic) return BasisStatus::kBasic;
  return (kd & kKindAtUpper) ? BasisStatus::kAtUpper : BasisStatus::kAtLower;
}

}  // namespace

// Columns 1..n go to b.col[0..n) and rows go to b.row[0..m) as the items s.obj + r, so b.row[0]
// belongs to the objective row.
void saveBasis(const ModelArea& a, Basis& b) {
  const ModelStore& s = a.store;
  b.col.resize(static_cast<size_t>(s.n));
  b.row.resize(static_cast<size_t>(s.m));
  for (int32_t j = 1; j <= s.n; ++j) b.col[static_cast<size_t>(j - 1)] = statusOfItem(s, j);
  for (int32_t r = 0; r < s.m; ++r) b.row[static_cast<size_t>(r)] = statusOfItem(s, s.obj + r);
}

void restoreBasis(ModelArea& a, const Basis& b) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  // A basis of other dimensions is ignored and nothing changes.
  if (b.col.size() != static_cast<size_t>(s.n) || b.row.size() != static_cast<size_t>(s.m)) return;
  auto apply = [&](int32_t k, BasisStatus st) {
    if (k == s.obj) return;  // the objective row's logical stays basic
    if (st == BasisStatus::kBasic) {
      // A basic item drops its at-upper flag.
      s.kind[k] = (s.kind[k] | kKindBasic) & ~kKindAtUpper;
    } else {
      s.kind[k] &= ~kKindBasic;
      // Items with a slot in posOf are placed through makeNonbasic; the others only get their
      // at-upper flag set or cleared.
      if (static_cast<size_t>(k) < L.posOf.size()) {
        makeNonbasic(a, k, st == BasisStatus::kAtUpper);
      } else if (st == BasisStatus::kAtUpper) {
        s.kind[k] |= kKindAtUpper;
      } else {
        s.kind[k] &= ~kKindAtUpper;
      }
    }
  };
  for (int32_t j = 1; j <= s.n; ++j) apply(j, b.col[static_cast<size_t>(j - 1)]);
  for (int32_t r = 0; r < s.m; ++r) apply(s.obj + r, b.row[static_cast<size_t>(r)]);
  // The basis list, factors, reduced costs and duals are all marked stale, so the next solve
  // rebuilds them before using them.
  L.rebuildList = true;
  L.refactor = true;
  L.dValid = false;
  L.yValid = false;
}

void setColumnBounds(ModelArea& a, int32_t j, double lower, double upper) {
  LpState& L = *a.lp;
  const size_t u = static_cast<size_t>(j);
  L.lower[u] = lower;
  L.upper[u] = upper;
  // Only a nonbasic column is placed again at its side's new bound; a basic column keeps its
  // value.
  if (L.posOf[u] == 0) makeNonbasic(a, j, (a.store.kind[j] & kKindAtUpper) != 0);
}

void columnBounds(const ModelArea& a, int32_t j, double* lower, double* upper) {
  const LpState& L = *a.lp;
  *lower = L.lower[static_cast<size_t>(j)];
  *upper = L.upper[static_cast<size_t>(j)];
}

// Returns the LP status of the run. A capMs of 0 leaves nodeCapTick at 0, and insideBranch is
// restored afterwards.
int16_t resolveDual(ModelArea& a, double cutoff, uint64_t capMs) {
  LpState& L = *a.lp;
  const bool savedInside = L.insideBranch;
  L.insideBranch = true;
  L.cutoff = cutoff;
  L.nodeCapTick = capMs ? plat::tickMs() + capMs : 0;
  ++L.nodeLps;
  // The dual recomputes the basic values from the current factors as it
  // starts; only a changed basis list or lost factors need a factorization.
  if (L.rebuildList || !L.lu.valid()) L.refactor = true;
  // The eta-work setting is switched on only for this one run.
  L.lu.balanceEtaWork(true);
  runSimplex(a, true);
  L.lu.balanceEtaWork(false);
  L.insideBranch = savedInside;
  return L.lpStatus;
}

double primalValue(const ModelArea& a, int32_t k) { return a.lp->x[static_cast<size_t>(k)]; }
double reducedCost(const ModelArea& a, int32_t k) { return a.lp->d[static_cast<size_t>(k)]; }
double lpObjective(const ModelArea& a) { return callerObjective(a); }
int32_t basisPosition(const ModelArea& a, int32_t k) { return a.lp->posOf[static_cast<size_t>(k)]; }

// Returns -1 when k is nonbasic or factorization fails; otherwise row[j] = (e_p B^-1) a_j for each
// nonbasic j except the objective row, and the result is the count of nonzeros.
int32_t tableauRow(ModelArea& a, int32_t k, std::vector<double>& row) {
  LpState& L = *a.lp;
  const int32_t p = L.posOf[static_cast<size_t>(k)];
  if (p == 0) return -1;
  if (L.refactor || L.rebuildList || !L.lu.valid()) {
    if (factorizeBasis(a) != 0) return -1;
    L.refactor = false;
  }
  // The position is read again after any factorization, and a zero there also ends the call with
  // -1.
  const int32_t pos = L.posOf[static_cast<size_t>(k)];
  if (pos == 0) return -1;
  row.assign(static_cast<size_t>(L.total) + 1, 0.0);
  btranUnit(a, pos);
  int32_t nz = 0;
  for (int32_t j = 1; j <= L.total; ++j) {
    if (L.posOf[static_cast<size_t>(j)] != 0 || j == L.obj) continue;
    const double v = columnDot(L, j, L.rho.data());
    if (v != 0.0) {
      row[static_cast<size_t>(j)] = v;
      ++nz;
    }
  }
  // Rho is cleared through its index list, so the next Btran starts from zeros.
  for (int32_t t = 0; t < L.rhoN; ++t) L.rho[static_cast<size_t>(L.rhoIdx[static_cast<size_t>(t)])] = 0.0;
  L.rhoN = 0;
  return nz;
}

}  // namespace kz
