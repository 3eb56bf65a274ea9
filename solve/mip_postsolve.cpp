// The postsolve of a model with integer columns: run once, after the
// search, on the incumbent.
#include "solve/mip_postsolve.h"

#include <cmath>
#include <limits>
#include <vector>

#include "lp/basis.h"
#include "lp/solve.h"
#include "mip/search.h"
#include "model/store_ops.h"
#include "prep/internal_form.h"
#include "prep/presolve.h"

namespace kz {
namespace {

// The basis marks of every item, to fall back on.
std::vector<uint32_t> basisMarks(const ModelStore& s) {
  std::vector<uint32_t> w(static_cast<size_t>(s.total) + 1, 0);
  for (int32_t k = 1; k <= s.total; ++k) w[static_cast<size_t>(k)] = s.kind[k] & (kKindBasic | kKindAtUpper);
  return w;
}

void restoreMarks(ModelStore& s, const std::vector<uint32_t>& w) {
  for (int32_t k = 1; k <= s.total; ++k)
    s.kind[k] = (s.kind[k] & ~(kKindBasic | kKindAtUpper)) | w[static_cast<size_t>(k)];
}

// Factors and values of the current basis; false when it cannot be
// factorized.
bool valuesOfBasis(ModelArea& a) {
  LpState& L = *a.lp;
  rebuildBasisList(a);
  if (factorizeBasis(a) != 0) return false;
  recomputeBasicValues(a);
  L.refactor = false;
  return true;
}

}  // namespace

void finishIntegerPresolve(ModelArea& a) {
  ModelStore& s = a.store;
  PresolveState* st = a.presolve.get();
  if (!st || !st->integersKept || !s.postsolvePending || s.loadInfeasible || !a.lp) return;
  LpState& L = *a.lp;
  const MipState* ms = mipStateIf(a);
  const bool incumbent = ms && ms->searched && ms->hasIncumbent;
  std::vector<double> values(static_cast<size_t>(s.n) + 1, 0.0);
  // A removed column is held at its value in its working bounds.
  for (int32_t j = 1; j <= s.n; ++j)
    values[static_cast<size_t>(j)] =
        (s.kind[j] & kKindRemoved) ? s.lo[j] : callerColumnValue(a, j, L.x[static_cast<size_t>(j)]);
  const int16_t lpStatus = L.lpStatus, modSts = L.modSts, solSts = L.solSts;
  const bool stopped = (L.runFlags & kRunStop) != 0 || lpStatus == kLpUserStop || lpStatus == kLpLimit;
  if (!postsolveModel(a, values.data())) return;
  if (!prepareLp(a)) return;
  if (incumbent) {
    // The incumbent's integer columns held where the search left them.
    for (int32_t j = 1; j <= s.n; ++j) {
      if (!(s.kind[j] & kKindIntegral)) continue;
      const double v = std::nearbyint(values[static_cast<size_t>(j)]);
      const double c0 = callerColumnValue(a, j, 0.0), c1 = callerColumnValue(a, j, 1.0);
      const double x = c1 != c0 ? (v - c0) / (c1 - c0) : v;
      const size_t u = static_cast<size_t>(j);
      L.lower[u] = L.upper[u] = x;
      L.x[u] = x;
      s.kind[j] &= ~kKindAtUpper;
    }
  }
  const std::vector<uint32_t> marks = basisMarks(s);
  if (!valuesOfBasis(a)) {
    L.refactor = true;
    L.rebuildList = true;
  }
  // The restored basis holds the reduced solution; the simplex makes it
  // optimal for the caller's model (no iteration when it is already).
  bool resolved = false;
  if (!stopped || incumbent) {
    const std::vector<double> x0 = L.x;
    const uint32_t added = kRunNoSummaryBb | kRunQuiet | kRunResolve;
    const uint32_t before = L.runFlags;
    const bool wasInside = L.insideBranch;
    L.runFlags = (L.runFlags | added) & ~kRunStop;
    L.insideBranch = false;
    // The search may have ended on its iteration or time limit; this one LP
    // must still finish, or the values reported would be those of the
    // restored basis rather than the incumbent's.
    const int32_t iterationLimit = L.settings.iterations, timeLimit = L.workTimeLimit;
    L.settings.iterations = std::numeric_limits<int32_t>::max();
    L.workTimeLimit = std::numeric_limits<int32_t>::max();
    runSimplex(a, false);
    L.settings.iterations = iterationLimit;
    L.workTimeLimit = timeLimit;
    resolved = L.lpStatus == kLpOptimal;
    L.runFlags = (before & ~added) | (L.runFlags & kRunLpSolved);
    L.insideBranch = wasInside;
    if (!resolved && incumbent) {
      // The values the restored basis gave stand.
      restoreMarks(s, marks);
      if (!valuesOfBasis(a)) L.x = x0;
    }
  }
  // The status pair is the one the solve reached on the reduced model.
  L.lpStatus = lpStatus;
  L.modSts = modSts;
  L.solSts = solSts;
}

}  // namespace kz
