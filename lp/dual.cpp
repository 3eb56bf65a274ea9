// DualSimplex: the set-up, the main loop, the artificial boxes, the
// optimality and infeasibility checks, the confirmation on fresh factors
// and the exit.
#include "lp/dual.h"

#include <algorithm>
#include <cmath>

#include "frame/platform.h"
#include "lp/host_hook.h"
#include "lp/primal.h"
#include "lp/status.h"
#include "model/settings.h"

namespace kz {
namespace {

constexpr double kFirstBox = 16777216.0;  // 2^24
constexpr double kBoxLimit = 1e18;
constexpr uint32_t kNoPart = kKindRemoved | kKindFixed | kKindHeld | kKindMark400 | kKindMark8000;

int32_t clearRejections(ModelArea& a) {
  ModelStore& s = a.store;
  int32_t n = 0;
  for (int32_t k = 1; k <= a.lp->total; ++k)
    if (s.kind[k] & (kKindRejected | kKindMarkedEntry)) {
      s.kind[k] &= ~(kKindRejected | kKindMarkedEntry);
      ++n;
    }
  return n;
}

double objectiveOf(const LpState& L) {
  double z = 0.0;
  for (int32_t k = 1; k <= L.total; ++k) {
    const size_t u = static_cast<size_t>(k);
    if (L.x[u] != 0.0 && L.cost[u] != 0.0) z += L.cost[u] * L.x[u];
  }
  return z;
}

bool artificialActive(const LpState& L, int32_t k) {
  const size_t u = static_cast<size_t>(k);
  return (L.flag[u] & kLpArtificialBound) && L.posOf[u] == 0 && L.x[u] != 0.0;
}

// Gives variable k an artificial box of size B (both sides when it is free).
void boxVariable(ModelArea& a, DualWork& W, int32_t k, double B) {
  LpState& L = *a.lp;
  const size_t u = static_cast<size_t>(k);
  if (!(L.flag[u] & kLpArtificialBound)) {
    L.flag[u] |= kLpArtificialBound;
    W.boxed.push_back(k);
  }
  if (a.store.kind[k] & kKindFree) L.lower[u] = -B;
  L.upper[u] = B;
}

// The working tolerances, pivot rejection and refinement count of the
// option values, scaled tolerances off: the state a call starts and ends in.
void optionTolerances(ModelArea& a) {
  LpState& L = *a.lp;
  L.tolPrimal = a.lp->settings.xToZero;
  L.tolDual = std::fabs(a.lp->settings.reducedCost);
  L.tolEntry = tranEntry(a);
  L.rejPivot = a.lp->settings.rejPivot;
  L.refine = a.lp->settings.simplexRefine;
  L.scaledTols = false;
}

// How makeDualFeasible treats a variable whose reduced cost asks for a
// bound it does not have.
enum class Repair {
  kBox,    // give it an artificial box (the start of a call)
  kShift,  // a small violation shifts its cost to zero, a large one boxes
  kReport  // change nothing for it (the true costs are back)
};
constexpr double kShiftLimit = 1e-3;
constexpr int kValueMoved = 1, kNeedsBox = 2;

// Dual feasibility of the nonbasic variables: a variable whose reduced cost
// asks for its other bound goes there; one without that bound is repaired
// as `how` says. Returns kValueMoved when a nonbasic value changed and
// kNeedsBox when a variable was left dual infeasible (kReport).
int makeDualFeasible(ModelArea& a, DualRun& R, double B, Repair how) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  DualWork& W = *R.w;
  int result = 0;
  // Shifts the cost of k so that its reduced cost becomes 0, or boxes it;
  // false when nothing was done (report mode).
  auto repair = [&](int32_t k, double d) {
    const size_t u = static_cast<size_t>(k);
    if (how == Repair::kReport) {
      result |= kNeedsBox;
      return false;
    }
    if (how == Repair::kShift && std::fabs(d) <= kShiftLimit) {
      W.costShifted = true;
      W.savedCost[u] -= d;
      L.cost[u] -= d;
      L.d[u] = 0.0;
      R.perturbed = true;
      return false;
    }
    boxVariable(a, W, k, B);
    return true;
  };
  for (const int32_t k : L.vars) {
    const size_t u = static_cast<size_t>(k);
    if (L.posOf[u] != 0 || (s.kind[k] & kNoPart)) continue;
    if (L.upper[u] - L.lower[u] <= 0.0) continue;
    const double d = L.d[u];
    const double tolD = dualTolOf(L, k);
    const bool up = (s.kind[k] & kKindAtUpper) != 0;
    if (L.lower[u] <= -kInf && L.upper[u] >= kInf) {
      if (std::fabs(d) <= tolD) continue;
      if (!repair(k, d)) continue;
    } else if (up) {
      if (d <= tolD) continue;
      if (L.lower[u] <= -kInf) continue;  // not in the working form
    } else {
      if (d >= -tolD) continue;
      if (L.upper[u] >= kInf && !repair(k, d)) continue;
    }
    if (d < 0.0) {
      s.kind[k] |= kKindAtUpper;
      L.x[u] = L.upper[u];
    } else {
      s.kind[k] &= ~kKindAtUpper;
      L.x[u] = L.lower[u];
    }
    result |= kValueMoved;
  }
  return result;
}

// Raises B and moves the boxed variables that sit on a box side with it.
void raiseBoxes(ModelArea& a, DualRun& R, double& B) {
  LpState& L = *a.lp;
  B = B == 0.0 ? kFirstBox : B * 32.0;
  R.w->boxUsed = std::max(R.w->boxUsed, B);
  ++R.w->boxRaises;
  for (const int32_t k : R.w->boxed) {
    const size_t u = static_cast<size_t>(k);
    if (!(L.flag[u] & kLpArtificialBound)) continue;
    const bool onLower = L.posOf[u] == 0 && L.lower[u] < 0.0 && L.x[u] == L.lower[u];
    const bool onUpper = L.posOf[u] == 0 && (a.store.kind[k] & kKindAtUpper);
    boxVariable(a, *R.w, k, B);
    if (onLower) L.x[u] = L.lower[u];
    if (onUpper) L.x[u] = L.upper[u];
  }
  recomputeBasicValues(a);
  buildInfeasibilities(L, *R.w);
}

// Removes every artificial box; returns whether a nonbasic value moved.
bool removeBoxes(ModelArea& a, DualWork& W) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  bool moved = false;
  for (const int32_t k : W.boxed) {
    const size_t u = static_cast<size_t>(k);
    if (!(L.flag[u] & kLpArtificialBound)) continue;
    L.flag[u] &= static_cast<uint8_t>(~kLpArtificialBound);
    L.upper[u] = kInf;
    if (s.kind[k] & kKindFree) L.lower[u] = -kInf;
    if (L.posOf[u] == 0) {
      s.kind[k] &= ~kKindAtUpper;
      const double to = L.lower[u] > -kInf ? L.lower[u] : 0.0;
      if (L.x[u] != to) moved = true;
      L.x[u] = to;
    }
  }
  W.boxed.clear();
  return moved;
}

// The long step's flips: the nonbasic values move to their other bounds and
// the basic values follow with one Ftran. False when there were no factors
// to solve with: the basic values are then due with the refactorization.
bool applyFlips(ModelArea& a, DualRun& R, int32_t nflip) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  DualWork& W = *R.w;
  double* v = W.vec.data();
  int32_t* vi = W.vecIdx.data();
  int32_t vn = 0;
  for (int32_t t = 0; t < nflip; ++t) {
    const int32_t j = W.flips[static_cast<size_t>(t)];
    const size_t u = static_cast<size_t>(j);
    double step;
    if (s.kind[j] & kKindAtUpper) {
      step = L.lower[u] - L.upper[u];
      s.kind[j] &= ~kKindAtUpper;
      L.x[u] = L.lower[u];
    } else {
      step = L.upper[u] - L.lower[u];
      s.kind[j] |= kKindAtUpper;
      L.x[u] = L.upper[u];
    }
    R.objective += L.d[u] * step;
    for (int32_t p = L.cStart[u]; p < L.cStart[u + 1]; ++p) {
      const int32_t i = L.cRow[static_cast<size_t>(p)];
      if (v[i] == 0.0) vi[vn++] = i;
      v[i] += L.cVal[static_cast<size_t>(p)] * step;
      if (v[i] == 0.0) v[i] = 1e-300;
    }
  }
  W.flipCount += nflip;
  return shiftBasicValues(L, v, vi, vn, W.infeas.data());
}

// Whether the boxed variable k, nonbasic on a box side, moves without
// bound: its reduced cost pulls it outwards and no basic variable blocks.
bool rayOf(ModelArea& a, int32_t k) {
  LpState& L = *a.lp;
  const size_t u = static_cast<size_t>(k);
  const double dirk = L.x[u] > 0.0 ? 1.0 : -1.0;
  if (!(L.d[u] * dirk < -L.tolDual)) return false;
  ftran(a, k, L.col.data(), 0);
  const double tol = std::max(a.lp->settings.yPivot, 1e-9);
  for (int32_t t = 0; t < L.colN; ++t) {
    const int32_t p = L.colIdx[static_cast<size_t>(t)];
    const double alpha = L.col[static_cast<size_t>(p)];
    if (std::fabs(alpha) < tol) continue;
    const size_t b = static_cast<size_t>(L.head[static_cast<size_t>(p)]);
    const double move = -dirk * alpha;
    const bool artificial = (L.flag[b] & kLpArtificialBound) != 0;
    if (move < 0.0 && L.lower[b] > -kInf && !(artificial && L.lower[b] < 0.0)) return false;
    if (move > 0.0 && L.upper[b] < kInf && !artificial) return false;
  }
  return true;
}

// Cost perturbation against dual degeneracy: every nonfixed variable's cost
// moves by a small pseudo-random amount in the direction that keeps its
// reduced cost on the feasible side.
void perturbCosts(ModelArea& a, DualRun& R) {
  ModelStore& s = a.store;
  LpState& L = *a.lp;
  DualWork& W = *R.w;
  std::fill(W.savedCost.begin(), W.savedCost.end(), 0.0);
  W.costShifted = true;
  double big = 0.0;
  const double sigma = a.opt.maximize ? -1.0 : 1.0;
  for (const int32_t k : L.vars) big = std::max(big, std::fabs(L.objCoef[static_cast<size_t>(k)]));
  const double base = 5e-7 * std::max(1.0, std::min(big, 1e3));
  for (const int32_t k : L.vars) {
    const size_t u = static_cast<size_t>(k);
    if ((s.kind[k] & kNoPart) || L.upper[u] - L.lower[u] <= 0.0) continue;
    if (L.lower[u] <= -kInf && L.upper[u] >= kInf) continue;
    const double c = sigma * L.objCoef[u];
    const double amount = base * (1.0 + std::fabs(c) / std::max(1.0, big)) * (1.0 + drawRandom(L) / 32767.0);
    double dir;
    if (L.posOf[u] != 0)
      dir = c >= 0.0 ? 1.0 : -1.0;
    else
      dir = (s.kind[k] & kKindAtUpper) ? -1.0 : 1.0;
    W.savedCost[u] = dir * amount;
  }
  R.perturbed = true;
}

// The accuracy of the point found on the current factors (carrying
// updates): the row residuals of A x = b of the values kept up to date by
// the iterations, each relative to the size of the terms it sums, and the
// reduced costs kept up to date against those of fresh prices (which then
// replace them). One pass over the matrix and one Btran: far cheaper than
// a factorization.
bool pointAccurate(ModelArea& a, DualWork& W, PrimalRun& P) {
  constexpr double kResidual = 1e-9;
  LpState& L = *a.lp;
  const int32_t obj = a.store.obj;
  double* res = W.resid.data();
  double* scale = W.residScale.data();
  for (int32_t r = 1; r <= L.ma; ++r) {
    res[r] = L.rhs[static_cast<size_t>(r)];
    scale[r] = std::fabs(res[r]);
  }
  for (int32_t k = 1; k <= L.total; ++k) {
    const double xk = L.x[static_cast<size_t>(k)];
    if (xk == 0.0 || k == obj) continue;
    for (int32_t p = L.cStart[static_cast<size_t>(k)]; p < L.cStart[static_cast<size_t>(k) + 1]; ++p) {
      const int32_t r = L.cRow[static_cast<size_t>(p)];
      const double t = L.cVal[static_cast<size_t>(p)] * xk;
      res[r] -= t;
      scale[r] += std::fabs(t);
    }
  }
  bool ok = true;
  for (int32_t r = 1; r <= L.ma; ++r) {
    if (std::fabs(res[r]) > kResidual * (1.0 + scale[r])) ok = false;
    res[r] = scale[r] = 0.0;
  }
  res[0] = scale[0] = 0.0;
  if (!ok) return false;
  // The kept reduced costs go to the scratch vector, fresh ones replace them.
  double* kept = W.savedD.data();
  for (const int32_t k : L.vars) kept[k] = L.d[static_cast<size_t>(k)];
  computePrices(a, P);
  for (const int32_t k : L.vars) {
    const size_t u = static_cast<size_t>(k);
    if (L.posOf[u] == 0 && std::fabs(L.d[u] - kept[k]) > 0.5 * L.tolDual) ok = false;
    kept[k] = 0.0;
  }
  return ok;
}

// What a step of the main loop tells the loop: go on with the iteration,
// start the next iteration at once, or end the call (the LP status is set).
enum class Step { kGoOn, kNext, kEnd };

// One call of the dual simplex: the set-up, the main loop in its named
// steps, and the exit.
class DualLoop {
 public:
  explicit DualLoop(ModelArea& a) : a_(a), s_(a.store), L_(*a.lp), W_(dualWork(L_)) { R_.w = &W_; }
  int16_t run();

 private:
  void setUp();
  Step refresh();                 // factors, prices, dual feasibility, infeasibilities
  bool factorNow();               // refactorizes (basic values recomputed); false out of memory
  Step checkLimits();             // iteration and time limits, stop request, node cap
  Step atOptimum();               // no leaving row: confirm, retreat boxes, true costs back
  Step noEnteringColumn(int32_t r, double delta);  // the ratio test found no column
  Step pivot(int32_t r, int dir, const DualChoice& ch);  // the basis change and its checks
  Step stallAndNodeBound(int32_t leaving, const DualChoice& ch, double before);
  bool hostHookStops(const DualChoice& ch);  // the simplex hook before a pivot; true: it asked to stop
  // Inside branch and bound, the confirmation of an answer found on
  // updated factors: values and prices are recomputed on the current
  // factors and checked; only a failed check refactorizes (for `why`).
  Step confirmOnCurrentFactors(RebuildReason why);
  int16_t finish();

  // Drops the cost shifts; the next pricing runs on the true costs.
  void trueCostsBack() {
    R_.perturbed = false;
    clearCostShifts();
    repairMode_ = Repair::kReport;
    recompute_ = true;
  }
  // The basic values after the nonbasic moves since the last call; false
  // when there were no factors to take them in with.
  bool takeNonbasicMoves() {
    const int32_t vn = W_.movedN;
    W_.movedN = 0;
    takeMoves_ = false;
    return shiftBasicValues(L_, W_.moved.data(), W_.movedIdx.data(), vn, nullptr);
  }
  void dropNonbasicMoves() {
    takeMoves_ = false;
    for (int32_t t = 0; t < W_.movedN; ++t) W_.moved[static_cast<size_t>(W_.movedIdx[static_cast<size_t>(t)])] = 0.0;
    W_.movedN = 0;
  }
  void clearCostShifts() {
    if (!W_.costShifted) return;
    std::fill(W_.savedCost.begin(), W_.savedCost.end(), 0.0);
    W_.costShifted = false;
  }
  bool giveUpAfterFlip() {
    ++R_.flipCounter;
    return R_.flipCounter > R_.feasFlip;
  }
  Step end(int16_t status) {
    L_.lpStatus = status;
    return Step::kEnd;
  }
  void reject(int32_t leaving) {
    s_.kind[leaving] |= kKindRejected;
    ++R_.rejected;
  }

  ModelArea& a_;
  ModelStore& s_;
  LpState& L_;
  DualWork& W_;
  DualRun R_;
  PrimalRun P_;
  double savedPrimal_ = 0.0, savedDual_ = 0.0, savedMarkowitz_ = 0.0, savedBox_ = 0.0;
  int32_t savedReinvert_ = 0, savedRefine_ = 0;
  int32_t startIterations_ = 0, iterLimit_ = 0;
  double B_ = kFirstBox;           // the artificial box
  bool recompute_ = true;          // prices and infeasibilities are due
  bool fresh_ = false;             // no update since the last factorization
  bool factored_ = false;          // factorized at least once in this call
  bool verified_ = false;          // values and prices checked on the current factors since the last pivot
  bool confirmed_ = false;         // a check on the current factors passed in this call
  bool pricesFresh_ = false;       // the reduced costs were priced (not updated) on the current basis
  bool takeMoves_ = false;         // the basic values follow the nonbasic moves with one Ftran
  bool firstPricing_ = true;       // the call has not priced yet
  Repair repairMode_ = Repair::kBox;
  int32_t raisedAt_ = -1;          // iteration of the last box raise
  bool tightenedOnce_ = false;
  bool stalled_ = false;           // the last pivot was stalled
  SimplexHookArrays hook_;
};

void DualLoop::setUp() {
  L_.algorithm = 2;
  L_.lpStatus = kLpHandOver;
  L_.unboundedVar = -1;
  clearRejections(a_);
  savedPrimal_ = L_.settings.xToZero;
  savedDual_ = std::fabs(L_.settings.reducedCost);
  savedMarkowitz_ = L_.settings.markowitz;
  savedBox_ = L_.bigBox;
  savedReinvert_ = L_.reinvert;
  savedRefine_ = L_.settings.simplexRefine;
  optionTolerances(a_);
  R_.sumInfAccept = (a_.opt.sumInf >= 0.0 ? a_.opt.sumInf : (L_.insideBranch ? 4.0 : 128.0) * savedPrimal_) + L_.tolEntry;
  R_.feasFlip = L_.settings.feasFlip;
  R_.flipCounter = -10;
  R_.switchCount = dualSwitchCount(a_);
  L_.degenLevel = 1;
  L_.stall = 0;
  L_.phase1Count = 0;
  B_ = L_.bigBox > 0.0 ? L_.bigBox : kFirstBox;
  W_.boxed.clear();
  clearCostShifts();
  takeMoves_ = W_.nodeResolve && W_.valuesCurrent;
  W_.valuesCurrent = false;
  W_.iterations = W_.flipCount = W_.boxRaises = W_.refactors = 0;
  W_.boxUsed = B_;
  P_.phase1 = false;
  P_.fullPricing = true;
  P_.devex = false;
  startIterations_ = L_.iterations;
  iterLimit_ = L_.settings.iterations;
  if (L_.settings.perturb != 0.0) R_.wantPerturb = true;
}

bool DualLoop::factorNow() {
  if (factorizeBasis(a_) != 0) return false;
  fresh_ = true;
  factored_ = true;
  recompute_ = true;
  ++W_.refactors;
  return true;
}

Step DualLoop::refresh() {
  if (factorizationDue(L_) && !factorNow()) return end(kLpNoMemory);
  if (recompute_ && R_.wantPerturb && !R_.perturbed) {
    perturbCosts(a_, R_);
    R_.wantPerturb = false;
  }
  if (!recompute_) return Step::kGoOn;
  if (!fresh_) {
    if (!takeMoves_)
      recomputeBasicValues(a_);
    else if (!takeNonbasicMoves() && !factorNow())
      return end(kLpNoMemory);
  }
  dropNonbasicMoves();
  setPhaseCosts(a_, P_);
  if (R_.perturbed)
    for (int32_t k = 1; k <= L_.total; ++k) L_.cost[static_cast<size_t>(k)] += W_.savedCost[static_cast<size_t>(k)];
  // Inside branch and bound a node starts from the basis of the optimum
  // that ended the last call: its bound changes leave the reduced costs
  // priced there as they were, true and dual feasible.
  const bool reuse = firstPricing_ && W_.nodeResolve && W_.nodePrices && !R_.perturbed;
  firstPricing_ = false;
  W_.nodePrices = false;
  int fixed = 0;
  if (!reuse) {
    computePrices(a_, P_);
    fixed = makeDualFeasible(a_, R_, B_, repairMode_);
  }
  pricesFresh_ = true;
  repairMode_ = Repair::kShift;
  // The true costs leave a variable dual infeasible that only a box would
  // repair: the point is primal feasible, and the primal simplex finishes
  // from here in a few iterations.
  if (fixed & kNeedsBox) return end(kLpHandOver);
  if (fixed & kValueMoved) recomputeBasicValues(a_);
  buildInfeasibilities(L_, W_);
  R_.objective = objectiveOf(L_);
  recompute_ = false;
  return Step::kGoOn;
}

Step DualLoop::checkLimits() {
  // A typed Ctrl-Z is a user break; any other stop request ends as a limit.
  if (pollStop(a_)) return end(L_.userBreak ? kLpUserStop : kLpLimit);
  if (L_.iterations >= iterLimit_ || elapsedSeconds(a_) >= L_.workTimeLimit) return end(kLpLimit);
  if (L_.insideBranch && L_.nodeLps > 6 && L_.nodeCapTick != 0 && plat::tickMs() >= L_.nodeCapTick)
    return end(kLpNodeCap);
  return Step::kGoOn;
}

Step DualLoop::confirmOnCurrentFactors(RebuildReason why) {
  ++W_.checks;
  if (!pointAccurate(a_, W_, P_)) {
    requestRebuild(L_, why);
    return Step::kNext;
  }
  verified_ = true;
  confirmed_ = true;
  pricesFresh_ = true;
  // The fresh reduced costs may leave a variable on the wrong side: the
  // usual pricing repairs follow.
  const int fixed = makeDualFeasible(a_, R_, B_, repairMode_);
  if (fixed & kNeedsBox) return end(kLpHandOver);
  if (fixed & kValueMoved) {
    recomputeBasicValues(a_);
    buildInfeasibilities(L_, W_);
    R_.objective = objectiveOf(L_);
  }
  return Step::kNext;
}

Step DualLoop::atOptimum() {
  if (!fresh_ && !verified_ && L_.lu.updatesSinceFactor() > 0 && a_.opt.qcCheck && R_.flipCounter <= R_.feasFlip) {
    if (L_.insideBranch) return confirmOnCurrentFactors(RebuildReason::kConfirmOptimal);
    requestRebuild(L_, RebuildReason::kConfirmOptimal);
    return Step::kNext;
  }
  if (R_.rejected > 0) {
    // Every clearing counts as a rescue, so that rows rejected again and
    // again cannot keep the call going.
    const int32_t n = clearRejections(a_);
    R_.rejected = 0;
    if (giveUpAfterFlip()) return end(kLpHandOver);
    if (n > 1) requestRebuild(L_, RebuildReason::kRejectionsCleared);
    return Step::kNext;
  }
  // A box side whose reduced cost no longer pulls the variable there is
  // given up: the variable returns to its own bound (free ones to 0).
  bool retreated = false;
  for (const int32_t k : W_.boxed) {
    if (!artificialActive(L_, k)) continue;
    const size_t u = static_cast<size_t>(k);
    const double pull = L_.x[u] > 0.0 ? -L_.d[u] : L_.d[u];
    if (pull > L_.tolDual) continue;
    L_.flag[u] &= static_cast<uint8_t>(~kLpArtificialBound);
    L_.upper[u] = kInf;
    if (s_.kind[k] & kKindFree) L_.lower[u] = -kInf;
    s_.kind[k] &= ~kKindAtUpper;
    L_.x[u] = L_.lower[u] > -kInf ? L_.lower[u] : 0.0;
    retreated = true;
  }
  if (retreated) {
    if (giveUpAfterFlip()) return end(kLpHandOver);
    recomputeBasicValues(a_);
    buildInfeasibilities(L_, W_);
    R_.objective = objectiveOf(L_);
    return Step::kNext;
  }
  bool active = false;
  for (const int32_t k : W_.boxed) active = active || artificialActive(L_, k);
  if (active) {
    if (W_.boxRaises < 2 && B_ * 32.0 <= kBoxLimit && raisedAt_ != L_.iterations) {
      raiseBoxes(a_, R_, B_);
      raisedAt_ = L_.iterations;
      return Step::kNext;
    }
    // The box stays active: a ray proves the LP unbounded; otherwise the
    // primal simplex finishes without the box.
    for (const int32_t k : W_.boxed)
      if (artificialActive(L_, k) && rayOf(a_, k)) {
        L_.unboundedVar = k;
        s_.kind[k] |= kKindPossiblyInfeasible;
        return end(kLpUnbounded);
      }
    return end(kLpHandOver);
  }
  if (R_.perturbed) {
    // The true costs back: when they leave the basis dual infeasible where
    // only a box would help, the primal simplex finishes.
    trueCostsBack();
    return Step::kNext;
  }
  if (L_.perturbed) {
    // The true bounds back (the boxes stay): the dual goes on from here
    // when they leave the basis primal infeasible.
    removePerturbation(a_);
    for (const int32_t k : W_.boxed) {
      const size_t u = static_cast<size_t>(k);
      if (!(L_.flag[u] & kLpArtificialBound)) continue;
      boxVariable(a_, W_, k, B_);
      if (L_.posOf[u] == 0) L_.x[u] = (s_.kind[k] & kKindAtUpper) ? L_.upper[u] : L_.lower[u];
    }
    recompute_ = true;
    return Step::kNext;
  }
  if (!L_.scaledTols && L_.largeScale) {
    // Optimal in the scaled model: price again with the dual tolerance
    // divided by the scale factors above 1; what that finds is left to the
    // primal simplex.
    L_.scaledTols = true;
    repairMode_ = Repair::kReport;
    if (W_.nodeResolve && pricesFresh_) {
      // The prices are fresh: only their check with the scaled tolerances.
      const int fixed = makeDualFeasible(a_, R_, B_, repairMode_);
      repairMode_ = Repair::kShift;
      if (fixed & kNeedsBox) return end(kLpHandOver);
      if (fixed & kValueMoved) {
        recomputeBasicValues(a_);
        buildInfeasibilities(L_, W_);
        R_.objective = objectiveOf(L_);
      }
      return Step::kNext;
    }
    recompute_ = true;
    return Step::kNext;
  }
  W_.nodePrices = W_.nodeResolve && pricesFresh_ && W_.boxed.empty();
  return end(kLpOptimal);
}

Step DualLoop::noEnteringColumn(int32_t r, double delta) {
  const int32_t leaving = L_.head[static_cast<size_t>(r)];
  if (delta < 1024.0 * L_.tolPrimal) {
    // A small violation without a way out: the row waits.
    reject(leaving);
    L_.weight[static_cast<size_t>(leaving)] = 9.99e22;
    return Step::kNext;
  }
  // The row proves infeasibility, once confirmed.
  if (!fresh_ && !verified_ && L_.lu.updatesSinceFactor() > 0) {
    if (L_.insideBranch) return confirmOnCurrentFactors(RebuildReason::kConfirmInfeasible);
    requestRebuild(L_, RebuildReason::kConfirmInfeasible);
    return Step::kNext;
  }
  if (R_.rejected > 0) {
    clearRejections(a_);
    R_.rejected = 0;
    if (giveUpAfterFlip()) return end(kLpHandOver);
    return Step::kNext;
  }
  if (!W_.boxed.empty() && raisedAt_ != L_.iterations && B_ < kBoxLimit) {
    raiseBoxes(a_, R_, B_);
    raisedAt_ = L_.iterations;
    return Step::kNext;
  }
  if (!L_.insideBranch) return end(kLpHandOver);  // the primal simplex confirms
  if (!tightenedOnce_ && (a_.opt.conflict != 0 || (L_.refine == 0 && R_.sum < 1e-4))) {
    tightenedOnce_ = true;
    clearRejections(a_);
    tightenMarkowitz(a_);
    L_.refine += 5;
    requestRebuild(L_, RebuildReason::kTighterPivoting);
    return Step::kNext;
  }
  return end(kLpInfeasible);
}

Step DualLoop::pivot(int32_t r, int dir, const DualChoice& ch) {
  const size_t kl = static_cast<size_t>(L_.head[static_cast<size_t>(r)]);
  const int32_t leaving = static_cast<int32_t>(kl);
  const int32_t q = ch.q;
  const size_t uq = static_cast<size_t>(q);
  if (std::fabs(ch.alpha) < 1e-9) {
    if (!fresh_) {
      requestRebuild(L_, RebuildReason::kTinyPivot);
      return Step::kNext;
    }
    reject(leaving);
    return Step::kNext;
  }

  // The entering column, checked against the pivot row.
  ftran(a_, q, L_.col.data(), L_.refine);
  const double aq = L_.col[static_cast<size_t>(r)];
  if (std::fabs(aq - ch.alpha) > 1e-7 * (1.0 + std::fabs(aq)) || aq == 0.0) {
    if (!fresh_) {
      requestRebuild(L_, RebuildReason::kPivotMismatch);
      return Step::kNext;
    }
    if (aq == 0.0 || aq * ch.alpha < 0.0) {
      reject(leaving);
      return Step::kNext;
    }
  }
  if (a_.callbacks.progress && simplexProgress(a_, q, leaving, L_.d[uq]) && !L_.insideBranch) return end(kLpUserStop);

  // Flips of the long step, then the primal step.
  // Without factors the step waits for the refactorization, which also
  // takes the flips into the basic values.
  if (ch.flips > 0 && !applyFlips(a_, R_, ch.flips)) return Step::kNext;
  const double target = dir > 0 ? L_.lower[kl] : L_.upper[kl];
  const double thetaP = (L_.x[kl] - target) / aq;
  stepBasicValues(L_, thetaP);
  const double xq = L_.x[uq] + thetaP;
  double dq = L_.d[uq];
  if (dir * dq / ch.alpha > 0.0 && std::fabs(dq) <= 10.0 * L_.tolDual) {
    // The entering reduced cost is on the wrong side within the tolerance:
    // its cost is shifted to make it zero, so that the step does not carry
    // the other reduced costs (the leaving one first) across their bounds.
    W_.costShifted = true;
    W_.savedCost[uq] -= dq;
    L_.cost[uq] -= dq;
    dq = 0.0;
    R_.perturbed = true;
  }
  const double before = R_.objective;
  R_.objective += dq * thetaP;

  // Reduced costs and weights.
  const double thetaD = dq / ch.alpha;
  if (thetaD != 0.0) {
    for (int32_t t = 0; t < L_.prowN; ++t) {
      const size_t j = static_cast<size_t>(L_.prowIdx[static_cast<size_t>(t)]);
      L_.d[j] -= thetaD * L_.prow[j];
    }
  }
  if (R_.weightsOn) updateDualWeights(a_, R_, r, q, aq);

  // Basis change.
  makeNonbasic(a_, leaving, dir < 0);
  makeBasic(a_, q, r);
  L_.x[uq] = xq;
  L_.d[uq] = 0.0;
  L_.d[kl] = -thetaD;
  s_.kind[q] &= ~(kKindListed | kKindMarkedEntry);
  updateFactor(a_, r);
  for (int32_t t = 0; t < L_.colN; ++t) {
    const int32_t p = L_.colIdx[static_cast<size_t>(t)];
    W_.infeas[static_cast<size_t>(p)] = basicInfeasibility(L_, p);
  }
  W_.infeas[static_cast<size_t>(r)] = basicInfeasibility(L_, r);
  ++L_.iterations;
  ++W_.iterations;
  fresh_ = false;
  verified_ = false;
  pricesFresh_ = false;
  if (R_.weightsOn && --L_.weightCountdown <= 0) resetDualWeights(a_, R_);
  return stallAndNodeBound(leaving, ch, before);
}

Step DualLoop::stallAndNodeBound(int32_t leaving, const DualChoice& ch, double before) {
  const size_t kl = static_cast<size_t>(leaving);
  // Stall handling.
  const uint32_t lk = s_.kind[leaving];
  const bool leavingSpecial = (lk & (kKindFixed | kKindHeld)) != 0 || L_.upper[kl] - L_.lower[kl] <= 0.0;
  const bool leavingFree = L_.lower[kl] <= -kInf && L_.upper[kl] >= kInf;
  stalled_ = !ch.free && !leavingSpecial && std::fabs(R_.objective - before) <= 1e-12 * (1.0 + std::fabs(before));
  if (stalled_) {
    if (L_.degenLevel > 2) --L_.weightCountdown;
    if (++L_.stall > L_.degenLimit) {
      L_.stall = 0;
      R_.flipCounter /= 2;
      if (L_.degenLevel > 1) {
        // Bound perturbation, only while no artificial box is in use (their
        // far sides would move the basic values by huge amounts).
        bool boxes = false;
        for (const int32_t k : W_.boxed) boxes = boxes || (L_.flag[static_cast<size_t>(k)] & kLpArtificialBound);
        if (!L_.perturbed && !boxes) perturbBounds(a_);
        L_.tolEntry = 2.220446049250313e-16;
        tightenMarkowitz(a_);
      }
      if (L_.degenLevel > 3) L_.refine = savedRefine_ + 2;
      if (L_.degenLevel++ > 4) return end(kLpHandOver);
    }
  } else if (!ch.free && !leavingSpecial && !leavingFree) {
    L_.stall = 0;
  }

  // Branch and bound: the node's bound against the cutoff.
  if (L_.insideBranch && !ch.free && W_.boxed.empty()) {
    const double value = -R_.objective;
    bool fathom = false;
    if (value + L_.tolPrimal < L_.cutoff) {
      fathom = true;
      for (const int32_t k : L_.vars)
        if (L_.posOf[static_cast<size_t>(k)] == 0 && (s_.kind[k] & kKindFree)) {
          fathom = false;
          break;
        }
    } else if (value < L_.limitBound) {
      fathom = true;
    }
    if (fathom) {
      if (!factored_ && !confirmed_) return confirmOnCurrentFactors(RebuildReason::kConfirmCutoff);
      if (R_.perturbed) {
        // A bound of the shifted costs proves nothing for the node: the
        // true costs come back first (the test repeats on them, or the
        // primal simplex finishes when they leave the basis dual
        // infeasible).
        trueCostsBack();
        return Step::kNext;
      }
      if (R_.rejected == 0) return end(kLpCutoff);
    }
  }
  if (L_.insideBranch && L_.iterations - startIterations_ > 2 * L_.total) return end(kLpHandOver);
  return Step::kGoOn;
}

// Outside branch and bound, while no artificial box is in use, the host's
// hook sees every pivot that moves the objective or follows one that did.
bool DualLoop::hostHookStops(const DualChoice& ch) {
  if (L_.insideBranch) return false;
  for (const int32_t k : W_.boxed)
    if (artificialActive(L_, k)) return false;
  if (std::fabs(L_.d[static_cast<size_t>(ch.q)]) <= L_.settings.yPivot && stalled_) return false;
  return callSimplexHookNow(a_, hook_);
}

int16_t DualLoop::run() {
  setUp();
  for (;;) {
    Step st = refresh();
    if (st == Step::kGoOn) st = checkLimits();
    if (st == Step::kEnd) break;

    // Leaving row; violations that are all small and add up to little
    // count as feasible.
    int32_t r = dualChooseRow(a_, R_);
    if (r != 0 && R_.rejected == 0 && R_.sum < R_.sumInfAccept && R_.maxInf < 16.0 * L_.tolPrimal) r = 0;
    if (r == 0) {
      if (atOptimum() == Step::kEnd) break;
      continue;
    }

    // Pivot row and ratio test.
    const size_t kl = static_cast<size_t>(L_.head[static_cast<size_t>(r)]);
    const int dir = L_.x[kl] < L_.lower[kl] ? 1 : -1;
    const double delta = W_.infeas[static_cast<size_t>(r)];
    dualPivotRow(a_, r);
    const DualChoice ch = dualRatioTest(a_, R_, dir, delta);
    if (ch.q != 0 && a_.callbacks.simplexHook && hostHookStops(ch)) {
      end(kLpUserStop);
      break;
    }
    st = ch.q == 0 ? noEnteringColumn(r, delta) : pivot(r, dir, ch);
    if (st == Step::kEnd) break;
    if (st == Step::kGoOn) writeIterationLog(a_, 3);
  }
  return finish();
}

int16_t DualLoop::finish() {
  clearPivotRow(L_);
  const int16_t st = L_.lpStatus;
  int16_t result = 0;
  const bool usable = st == kLpOptimal || st == kLpUnbounded || (st == kLpInfeasible && L_.insideBranch) ||
                      st == kLpNoMemory || st == kLpCutoff;
  if (!usable) {
    requestRebuild(L_, RebuildReason::kEndOfCall);
    result = (st == kLpUserStop || st == kLpLimit) ? 0 : 1;
    if (st == kLpHandOver) ++L_.dualGiveUps;
  }
  if (clearRejections(a_) > 0) requestRebuild(L_, RebuildReason::kEndOfCall);
  if (L_.perturbed) {
    removePerturbation(a_);
    requestRebuild(L_, RebuildReason::kEndOfCall);
  }
  if (removeBoxes(a_, W_) && st != kLpNoMemory) {
    if (L_.lu.valid()) recomputeBasicValues(a_);
    requestRebuild(L_, RebuildReason::kEndOfCall);
  }
  for (const int32_t k : L_.vars) {
    const size_t u = static_cast<size_t>(k);
    if (L_.posOf[u] == 0 && L_.lower[u] <= -kInf && L_.upper[u] >= kInf && std::fabs(L_.d[u]) > savedDual_) {
      requestRebuild(L_, RebuildReason::kDualInfeasibleFree);
      break;
    }
  }
  if (st == kLpLimit || st == kLpUserStop) {
    int32_t cnt = 0;
    double sum = 0.0;
    for (int32_t p = 1; p <= L_.ma; ++p) {
      const double v = basicInfeasibility(L_, p);
      if (v > 0.0) {
        ++cnt;
        sum += v;
      }
    }
    L_.phase1Count = cnt;
    L_.sumInf = sum;
  } else {
    L_.phase1Count = 0;
  }
  optionTolerances(a_);
  L_.reinvert = savedReinvert_;
  L_.bigBox = savedBox_;
  restoreMarkowitz(a_, savedMarkowitz_);
  if (s_.loadInfeasible) L_.lpStatus = kLpInfeasible;
  dropNonbasicMoves();
  W_.valuesCurrent = W_.nodeResolve && usable && st != kLpNoMemory && !L_.refactor && !L_.rebuildList && L_.lu.valid();
  return result;
}

}  // namespace

int16_t dualSimplex(ModelArea& a) {
  DualLoop loop(a);
  // Outside branch and bound the factors are renewed as soon as that lowers
  // the average work per iteration; a renewal also prices every column.
  LpState& L = *a.lp;
  if (!L.insideBranch)
    L.lu.balanceSolveWork(true, static_cast<int64_t>(L.cStart[static_cast<size_t>(L.total) + 1]) + L.total);
  const int16_t r = loop.run();
  L.lu.balanceSolveWork(false, 0);
  return r;
}

}  // namespace kz
