// The choice and alternation of the simplex algorithms, row activation,
// the basis bits for the caller and the final solution pass that results
// retrieval reads.
#include "lp/solve.h"

#include <cmath>
#include <cstring>

#include "frame/names.h"
#include "prep/internal_form.h"
#include "lp/dual.h"
#include "lp/primal.h"
#include "lp/status.h"
#include "model/settings.h"
#include "model/store_ops.h"

namespace kz {
namespace {


// Reads the stop bit that pollStop and the start progress event set.
bool stopRequested(ModelArea& a) { return (a.lp->runFlags & kRunStop) != 0; }

}  // namespace

void runSimplex(ModelArea& a, bool dualFirst) {
  LpState& L = *a.lp;
  const bool bb = L.insideBranch;
  if (!dualFirst) {
    primalSimplex(a);
    // Only a hand-over from the primal leads on to the dual; any other primal status is final.
    if (stopRequested(a) || L.lpStatus != kLpHandOver) return;
    const int16_t res = dualSimplex(a);
    if (stopRequested(a)) return;
    // When the dual returns 1 and ends unbounded, infeasible or handing over, two paths follow.
    // Outside branch and bound the primal runs again, and any status except optimal, limit, user
    // stop or no memory becomes infeasible. Inside branch and bound the status becomes infeasible
    // at once.
    if (res == 1 && (L.lpStatus == kLpUnbounded || L.lpStatus == kLpInfeasible || L.lpStatus == kLpHandOver)) {
      if (!bb) {
        primalSimplex(a);
        if (L.lpStatus != kLpOptimal && L.lpStatus != kLpLimit && L.lpStatus != kLpUserStop &&
            L.lpStatus != kLpNoMemory)
          L.lpStatus = kLpInfeasible;
      } else {
        L.lpStatus = kLpInfeasible;
      }
    } else if (res == 0 && L.lpStatus == kLpHandOver) {
      L.lpStatus = kLpInfeasible;
    }
    return;
  }
  // The dual's return value is not used here. The primal follows any hand-over, and outside branch
  // and bound it also follows an unbounded or infeasible end.
  dualSimplex(a);
  if (stopRequested(a)) return;
  if (L.lpStatus == kLpHandOver || (!bb && (L.lpStatus == kLpUnbounded || L.lpStatus == kLpInfeasible)))
    primalSimplex(a);
}

namespace {

// The internal activity of every row (scaled and shifted terms) from the
// current values, over the stored matrix.
void rowActivities(ModelArea& a, std::vector<double>& act) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  // Entries are indexed by item number, with row r at obj+r. Columns at zero add nothing and are
  // skipped.
  act.assign(static_cast<size_t>(s.total) + 1, 0.0);
  for (int32_t j = 1; j <= s.n; ++j) {
    const double xj = L.x[static_cast<size_t>(j)];
    if (xj == 0.0) continue;
    // When colActiveEnd exists, only the active part of each column is summed.
    const int32_t end = s.colActiveEnd ? s.colActiveEnd[j] : colEnd(s, j);
    for (int32_t p = colBegin(s, j); p < end; ++p) {
      const int32_t r = s.rownos[p];
      // Entries outside rows 0..m-1 are left out of the activities.
      if (r < 0 || r >= s.m) continue;
      act[static_cast<size_t>(s.obj + r)] += s.a[p] * xj;
    }
  }
}

}  // namespace

// Acts only when flags2 exists. A row is inactive when it is not removed, has no LU row and lacks
// the mask mark. The first loop avoids computing activities when no row is inactive.
bool activateRows(ModelArea& a, bool all, int round) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  if (!s.flags2) return false;
  std::vector<double> act;
  bool anyInactive = false;
  for (int32_t r = 1; r < s.m; ++r) {
    const int32_t i = s.obj + r;
    if ((s.kind[i] & kKindRemoved) || L.luRow[static_cast<size_t>(r)] != 0) continue;
    if (s.flags2[i] & kFlag2MaskMark) continue;
    anyInactive = true;
  }
  if (!anyInactive) return false;
  rowActivities(a, act);
  const double tolP = a.lp->settings.xToZero, eps = tranEntry(a);
  int32_t scheduled = 0;
  for (int32_t r = 1; r < s.m; ++r) {
    const int32_t i = s.obj + r;
    if ((s.kind[i] & kKindRemoved) || L.luRow[static_cast<size_t>(r)] != 0) continue;
    if (s.flags2[i] & kFlag2MaskMark) continue;
    // A row's own column begins with its logical's coefficient, so (rhs - activity)/coef is the
    // value its logical would take.
    const double coef = s.a[colBegin(s, i)];
    const double logical = (s.rhs[i] - act[static_cast<size_t>(i)]) / coef;
    double lo = 0.0, up = (s.kind[i] & (kKindUpper | kKindFixed)) ? s.up[i] : kInf;
    if (s.kind[i] & kKindFree) lo = -kInf;
    const double ref = std::fabs(s.rhs[i]);
    // The tolerance grows with |rhs|. For example, rhs 1e6 and eps 1e-12 give about 1e-6, unless
    // xToZero is larger.
    const double tol = std::max((ref + 1.0) * eps, tolP);
    const bool violated = logical < lo - tol || logical > up + tol;
    if (violated || all) {
      s.flags2[i] &= ~kFlag2Deactivate;
      // A scheduled row loses its deactivate flag and its logical is made basic and not at upper,
      // so prepareLp builds it into the LP.
      s.kind[i] = (s.kind[i] | kKindBasic) & ~kKindAtUpper;
      ++scheduled;
    }
  }
  (void)round;
  if (scheduled == 0) return false;
  prepareLp(a);
  return true;
}

// Replaces only the basic and at-upper bits of each caller status word and keeps the other bits. A
// free row (i > n) is always marked basic. Item i is written to status[i-1].
void copyBasisBits(ModelArea& a) {
  ModelStore& s = a.store;
  if (!s.status) return;
  for (int32_t i = 1; i <= s.total; ++i) {
    uint32_t w = statusWord(s, i) & ~(kStatusBasic | kStatusAtUpper);
    const uint32_t k = s.kind[i];
    if ((k & kKindBasic) || (i > s.n && (k & kKindFree))) w |= kStatusBasic;
    if (k & kKindAtUpper) w |= kStatusAtUpper;
    s.status[i - 1] = static_cast<int32_t>(w);
  }
}

// modSts is held at 128 during the pass and restored at the end. Without valid factors and when
// factorizing fails, the reduced costs already in L.d are used as they stand.
void finalSolutionPass(ModelArea& a) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  const int16_t savedModSts = L.modSts;
  L.modSts = 128;
  forgetNodePrices(L);
  const size_t N = static_cast<size_t>(s.total);
  // Reduced costs from the multipliers of the objective.
  bool factors = L.lu.valid();
  if (!factors && L.ma >= 0) factors = factorizeBasis(a) == 0;
  const double sigma = a.opt.maximize ? -1.0 : 1.0;
  if (factors) {
    double* y = L.y.data();
    // y starts as the sign-adjusted costs of the basic variables, and btran turns them into
    // multipliers. Each nonbasic reduced cost is then its cost minus y times its column. With
    // sigma -1 for maximize, both senses are handled as a minimisation.
    for (int32_t p = 1; p <= L.ma; ++p)
      y[p] = sigma * L.objCoef[static_cast<size_t>(L.head[static_cast<size_t>(p)])];
    btran(a, y, a.lp->settings.simplexRefine);
    for (size_t k = 1; k <= N; ++k) {
      if (static_cast<int32_t>(k) == s.obj || L.posOf[k] != 0) {
        L.d[k] = 0.0;
        continue;
      }
      double dk = sigma * L.objCoef[k];
      for (int32_t p = L.cStart[k]; p < L.cStart[k + 1]; ++p) dk -= y[L.cRow[static_cast<size_t>(p)]] * L.cVal[static_cast<size_t>(p)];
      L.d[k] = dk;
    }
  }
  // Inactive rows have no multiplier: their logicals' reduced costs are 0.
  for (int32_t r = 1; r < s.m; ++r)
    if (L.luRow[static_cast<size_t>(r)] == 0) L.d[static_cast<size_t>(s.obj + r)] = 0.0;
  // Values in the caller's terms.
  a.solution.act.assign(N + 1, 0.0);
  a.solution.dual.assign(N + 1, 0.0);
  for (int32_t j = 1; j <= s.n; ++j) a.solution.act[static_cast<size_t>(j)] = callerColumnValue(a, j, L.x[static_cast<size_t>(j)]);
  // Under kRunCpxCall, row activities are not recomputed and the rows' act entries stay 0.
  if (!(L.runFlags & kRunCpxCall)) {
    std::vector<double> act;
    rowActivities(a, act);
    for (int32_t i = s.obj; i <= s.total; ++i) a.solution.act[static_cast<size_t>(i)] = callerRowActivity(a, i, act[static_cast<size_t>(i)]);
  }
  for (size_t k = 1; k <= N; ++k) a.solution.dual[k] = L.d[k];
  // The objective row: its logical coefficient as the reduced cost.
  a.solution.dual[static_cast<size_t>(s.obj)] = s.a[colBegin(s, s.obj)];
  // The objective value is taken from the objective row's activity in caller terms.
  L.objValue = a.solution.act[static_cast<size_t>(s.obj)];
  a.solution.objective = L.objValue;
  a.solution.valid = true;
  a.solution.interior = false;
  L.modSts = savedModSts;
}

}  // namespace kz
