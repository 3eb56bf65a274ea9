// The results layer's window on the LP engine's final basis.
#include "results/basis_view.h"

#include <algorithm>

#include "lp/basis.h"

namespace kz::basisview {

namespace {

// Bounds at or beyond ±1e200 are reported as exactly ±1e200, so callers can compare against one
// fixed infinity.
constexpr double kInfinite = 1e200;

// Dereferences the state unchecked: every accessor that uses it needs an LP state present, which
// available() checks.
const LpState& stateOf(const ModelArea& a) { return *lpStateIf(a); }

}  // namespace

bool interiorSolve(const ModelArea& a) { return a.solution.valid && a.solution.interior; }

int16_t modelStatus(const ModelArea& a) {
  const LpState* L = lpStateIf(a);
  return L ? L->modSts : 15;
}

bool available(ModelArea& a) {
  LpState* L = lpStateIf(a);
  if (!L || !a.solution.valid || a.solution.interior) return false;
  // Only model status 1 or 2 gives a basis to analyse; any other status returns false.
  if (L->modSts != 1 && L->modSts != 2) return false;
  // Per-item vectors are indexed 0..total, hence total + 1 entries; head is indexed by basis
  // position 1..ma, hence ma + 1.
  const size_t items = static_cast<size_t>(a.store.total) + 1;
  if (L->head.size() < static_cast<size_t>(L->ma) + 1 || L->d.size() < items || L->x.size() < items ||
      L->posOf.size() < items || L->lower.size() < items || L->upper.size() < items)
    return false;
  // Factors are rebuilt only when invalid, and validity is checked again because refactorizing can
  // succeed yet leave no usable factors.
  if (!L->lu.valid() && factorizeBasis(a) != 0) return false;
  return L->lu.valid();
}

int32_t size(const ModelArea& a) { return stateOf(a).ma; }
int32_t basicAt(const ModelArea& a, int32_t p) { return stateOf(a).head[static_cast<size_t>(p)]; }
int32_t positionOf(const ModelArea& a, int32_t k) { return stateOf(a).posOf[static_cast<size_t>(k)]; }

bool rowActive(const ModelArea& a, int32_t i) {
  const LpState& L = stateOf(a);
  // Item i maps to LP row r = i - obj; a nonzero luRow entry marks the row as part of the solve.
  const int32_t r = i - a.store.obj;
  return r >= 1 && static_cast<size_t>(r) < L.luRow.size() && L.luRow[static_cast<size_t>(r)] != 0;
}

const int32_t* variables(const ModelArea& a) { return stateOf(a).vars.data(); }
int32_t variableCount(const ModelArea& a) { return static_cast<int32_t>(stateOf(a).vars.size()); }

double value(const ModelArea& a, int32_t k) { return stateOf(a).x[static_cast<size_t>(k)]; }

double lower(const ModelArea& a, int32_t k) {
  const double v = stateOf(a).lower[static_cast<size_t>(k)];
  return v <= -kInfinite ? -kInfinite : v;
}

double upper(const ModelArea& a, int32_t k) {
  const double v = stateOf(a).upper[static_cast<size_t>(k)];
  return v >= kInfinite ? kInfinite : v;
}

double reducedCost(const ModelArea& a, int32_t k) { return stateOf(a).d[static_cast<size_t>(k)]; }
bool atUpper(const ModelArea& a, int32_t k) { return kz::atUpper(a.store, k); }

double logicalCoefficient(const ModelArea& a, int32_t i) {
  const LpState& L = stateOf(a);
  // Scans item i's stored column for the entry in the row's own LU row; when none is found, the
  // logical counts as +1.
  const int32_t b = L.cStart[static_cast<size_t>(i)], e = L.cStart[static_cast<size_t>(i) + 1];
  for (int32_t p = b; p < e; ++p)
    if (L.cRow[static_cast<size_t>(p)] == L.luRow[static_cast<size_t>(i - a.store.obj)])
      return L.cVal[static_cast<size_t>(p)];
  return 1.0;
}

void ftranItem(ModelArea& a, int32_t k, double* out) {
  LpState& L = *lpStateIf(a);
  std::fill(out, out + L.ma + 1, 0.0);
  // Entries are added into out by row, so repeated rows sum, and then FTRAN runs in place.
  for (int32_t p = L.cStart[static_cast<size_t>(k)]; p < L.cStart[static_cast<size_t>(k) + 1]; ++p)
    out[L.cRow[static_cast<size_t>(p)]] += L.cVal[static_cast<size_t>(p)];
  L.lu.ftran(out, a.opt.simplexRefine, false);
}

void btranPosition(ModelArea& a, int32_t p, double* out) {
  LpState& L = *lpStateIf(a);
  std::fill(out, out + L.ma + 1, 0.0);
  // BTRAN starts from the unit vector e_p, giving row p of the basis inverse.
  out[p] = 1.0;
  L.lu.btran(out, a.opt.simplexRefine);
}

double dotColumn(const ModelArea& a, int32_t k, const double* byRow) { return columnDot(stateOf(a), k, byRow); }

}  // namespace kz::basisview
