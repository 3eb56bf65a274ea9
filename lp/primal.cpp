// PrimalSimplex: the main loop, the termination checks with the tolerance
// ladder, the cycle ring and the exit.
#include "lp/primal.h"
#include "lp/dual.h"

#include <algorithm>
#include <cmath>

#include "lp/status.h"
#include "model/settings.h"

namespace kz {
namespace {


void clearRing(LpState& L) {
  L.ringCount = 0;
  L.ringAt = 0;
}

// Pushes (leaving, entering) and tells whether the sequence now repeats:
// the pair occurred P steps back and the P pairs before both agree.
bool pushRing(LpState& L, int32_t leave, int32_t enter) {
  const int R = LpState::kRing;
  L.ringLeave[L.ringAt] = leave;
  L.ringEnter[L.ringAt] = enter;
  const int now = L.ringAt;
  L.ringAt = (L.ringAt + 1) % R;
  if (L.ringCount < R) ++L.ringCount;
  auto at = [&](int back) { return (now - back + R * 2) % R; };
  for (int period = 1; 2 * period <= L.ringCount - 1 && period < R / 2; ++period) {
    const int e = at(period);
    if (L.ringLeave[e] != leave || L.ringEnter[e] != enter) continue;
    bool same = true;
    for (int t = 1; t < period && same; ++t) {
      const int u = at(t), v = at(t + period);
      same = L.ringLeave[u] == L.ringLeave[v] && L.ringEnter[u] == L.ringEnter[v];
    }
    if (same) return true;
  }
  return false;
}

int32_t clearRejected(ModelArea& a) {
  ModelStore& s = a.store;
  int32_t n = 0;
  for (int32_t k = 1; k <= a.lp->total; ++k)
    if (s.kind[k] & kKindRejected) {
      s.kind[k] &= ~kKindRejected;
      ++n;
    }
  return n;
}

void clearEntryMarks(ModelArea& a) {
  ModelStore& s = a.store;
  for (int32_t k = 1; k <= a.lp->total; ++k) s.kind[k] &= ~(kKindRejected | kKindListed | kKindMarkedEntry);
}

void restoreSettings(ModelArea& a, PrimalRun& P) {
  LpState& L = *a.lp;
  L.tolPrimal = P.savedPrimal;
  L.tolDual = P.savedDual;
  L.rejPivot = P.savedRej;
  a.lp->settings.markowitz = P.savedMarkowitz;
  L.refine = P.savedRefine;
}

int directionOf(const ModelStore& s, const LpState& L, int32_t q) {
  const size_t u = static_cast<size_t>(q);
  if (L.lower[u] <= -kInf && L.upper[u] >= kInf) return L.d[u] > 0.0 ? -1 : 1;
  return (s.kind[q] & kKindAtUpper) ? -1 : 1;
}

// What a step of the main loop tells the loop: go on with the iteration,
// start the next iteration at once, or end the call (the LP status is set).
enum class Step { kGoOn, kNext, kEnd };

// One call of the primal simplex: the set-up, the main loop in its named
// steps, and the exit.
class PrimalLoop {
 public:
  explicit PrimalLoop(ModelArea& a) : a_(a), s_(a.store), L_(*a.lp) {}
  int16_t run();

 private:
  void setUp();
  Step refresh();                    // stop request, factors, phase, costs and prices
  int32_t price();                   // the entering candidate, 0 when none
  Step atOptimum();                  // no candidate: confirm, rescue or end
  Step checkEntering(int32_t q, int dir);  // the column against the maintained reduced cost
  Step noBlockingRow(int32_t q);     // the ratio test found no bound
  Step pivot(int32_t q, int dir, const RatioResult& rr);
  int16_t finish();

  Step end(int16_t status) {
    L_.lpStatus = status;
    return Step::kEnd;
  }
  void reject(int32_t q) {
    s_.kind[q] |= kKindRejected;
    ++P_.rejectedCount;
  }

  ModelArea& a_;
  ModelStore& s_;
  LpState& L_;
  PrimalRun P_;
  bool perturbPending_ = false;  // PERTURBA: perturb on the first basis with factors
  int32_t iterLimit_ = 0;
  bool previousPhase1_ = false;
  bool first_ = true;
  bool fresh_ = false;           // factorized in this iteration
};

void PrimalLoop::setUp() {
  L_.algorithm = 1;
  L_.lpStatus = kLpHandOver;
  L_.unboundedVar = -1;
  clearRing(L_);
  P_.savedPrimal = L_.settings.xToZero;
  P_.savedDual = std::fabs(L_.settings.reducedCost);
  P_.savedRej = L_.settings.rejPivot;
  P_.savedMarkowitz = L_.settings.markowitz;
  P_.savedRefine = L_.settings.simplexRefine;
  L_.tolPrimal = P_.savedPrimal;
  L_.tolDual = P_.savedDual;
  L_.tolEntry = tranEntry(a_);
  L_.rejPivot = P_.savedRej;
  L_.refine = P_.savedRefine;
  L_.scaledTols = false;
  const double tolP = L_.tolPrimal;
  P_.sumInfAccept = (a_.opt.sumInf >= 0.0 ? a_.opt.sumInf : (L_.insideBranch ? 4.0 : 128.0) * tolP) + L_.tolEntry;
  P_.sumDualAccept = (a_.opt.sumDualInf > 0.0 ? a_.opt.sumDualInf : L_.tolDual) + L_.tolEntry;
  P_.devex = L_.settings.pricing >= 3;
  P_.fullPricing = P_.devex;
  P_.feasFlip = L_.settings.feasFlip;
  L_.degenLevel = 0;
  L_.stall = 0;
  L_.degenerate = 0;
  L_.candN = 0;
  L_.candLimit = L_.pricedMax;
  L_.cursor = 0;
  if (P_.devex) resetDevex(a_, P_);
  if (!L_.refactor && L_.lu.valid()) recomputeBasicValues(a_);
  L_.yValid = L_.dValid = false;
  forgetNodePrices(L_);
  perturbPending_ = L_.settings.perturbNonZero != 0 && L_.settings.perturb > 0.0;
  iterLimit_ = L_.settings.iterations;
}

Step PrimalLoop::refresh() {
  if (pollStop(a_)) return end(L_.userBreak ? kLpUserStop : kLpLimit);
  fresh_ = false;
  if (factorizationDue(L_)) {
    if (factorizeBasis(a_) != 0) return end(kLpNoMemory);
    fresh_ = true;
    if (L_.factorizations % 4 == 0 && P_.rejectedCount > 0) {
      clearRejected(a_);
      P_.rejectedCount = 0;
    }
    if (L_.factorizations % 8 == 0) L_.rejPivot = P_.savedRej;
  }
  if (perturbPending_ && L_.lu.valid()) {
    perturbPending_ = false;
    perturbBounds(a_);
  }
  // Infeasibilities, phase, costs and prices.
  if (!L_.yValid || (P_.fullPricing && !L_.dValid)) {
    const int32_t cnt = countInfeasibilities(a_, P_, L_.tolPrimal);
    P_.phase1 = cnt > 0;
    if (P_.devex && !first_ && P_.phase1 != previousPhase1_ && !P_.phase1) resetDevex(a_, P_);
    previousPhase1_ = P_.phase1;
    first_ = false;
    setPhaseCosts(a_, P_);
    computePrices(a_, P_);
  }
  if (L_.iterations >= iterLimit_ || elapsedSeconds(a_) >= L_.workTimeLimit) return end(kLpLimit);
  return Step::kGoOn;
}

int32_t PrimalLoop::price() {
  if (P_.fullPricing) return priceDevex(a_, P_);
  if (!priceCandidates(a_, P_)) return 0;
  for (int32_t t = 0; t < L_.candN; ++t) {
    const int32_t k = L_.cand[static_cast<size_t>(t)];
    if (k != L_.head[0]) return k;
  }
  return 0;
}

Step PrimalLoop::atOptimum() {
  ++P_.checks;
  const bool giveUp = P_.checks > 2 * P_.feasFlip + 20;
  if (!giveUp && !fresh_ && L_.lu.updatesSinceFactor() > 0) {
    requestRebuild(L_, RebuildReason::kConfirmOptimal);
    return Step::kNext;
  }
  if (!giveUp && P_.rejectedCount > 0) {
    clearRejected(a_);
    P_.rejectedCount = 0;
    L_.yValid = false;
    return Step::kNext;
  }
  if (!giveUp && !P_.phase1 && !L_.scaledTols && L_.largeScale) {
    // Optimal in the scaled model: once more with the dual tolerance
    // divided by the scale factors above 1, so that the reported reduced
    // costs keep the tolerance too.
    L_.scaledTols = true;
    return Step::kNext;
  }
  if (L_.perturbed) {
    removePerturbation(a_);
    return Step::kNext;
  }
  if (P_.phase1 && !giveUp && !P_.tightened) {
    // Once: tighter tolerances and more careful pivots.
    P_.tightened = true;
    P_.flipCounter -= 2;
    L_.tolDual = P_.savedDual / 128.0;
    tightenMarkowitz(a_);
    requestRebuild(L_, RebuildReason::kTighterPivoting);
    return Step::kNext;
  }
  if (!P_.phase1) return end(kLpOptimal);
  // Infeasible.
  if (L_.settings.dualMode == 0) return end(kLpHandOver);
  if (!P_.infeasRescue && !L_.insideBranch) {
    P_.infeasRescue = true;
    L_.tolPrimal = P_.savedPrimal * 16.0;
    L_.tolDual = P_.savedDual / 128.0;
    tightenMarkowitz(a_);
    P_.flipCounter -= 10;
    requestRebuild(L_, RebuildReason::kTighterPivoting);
    return Step::kNext;
  }
  return end(kLpInfeasible);
}

Step PrimalLoop::checkEntering(int32_t q, int dir) {
  ftran(a_, q, L_.col.data(), L_.refine);
  double dq0 = L_.cost[static_cast<size_t>(q)];
  for (int32_t t = 0; t < L_.colN; ++t) {
    const int32_t p = L_.colIdx[static_cast<size_t>(t)];
    dq0 -= L_.cost[static_cast<size_t>(L_.head[static_cast<size_t>(p)])] * L_.col[static_cast<size_t>(p)];
  }
  const double dq = L_.d[static_cast<size_t>(q)];
  const bool disagree = std::fabs(dq - dq0) > 1e-6 * (1.0 + std::fabs(dq0)) &&
                        (std::fabs(dq0) <= 0.5 || dq / dq0 < 0.999 || dq / dq0 > 1.001);
  if (disagree && !fresh_) {
    requestRebuild(L_, RebuildReason::kAccuracy);
    return Step::kNext;
  }
  L_.d[static_cast<size_t>(q)] = dq0;
  if (dir * dq0 >= -dualTolOf(L_, q) * 0.5) {
    // Not attractive on a fresh look: the maintained reduced costs have
    // drifted from the factors. Price again on fresh factors; on fresh
    // factors the candidate is rejected. (Repricing on the old factors
    // alone picks the same candidate again and again.)
    L_.yValid = L_.dValid = false;
    if (fresh_)
      reject(q);
    else
      requestRebuild(L_, RebuildReason::kAccuracy);
    return Step::kNext;
  }
  return Step::kGoOn;
}

Step PrimalLoop::noBlockingRow(int32_t q) {
  if (P_.phase1) {
    reject(q);
    return Step::kNext;
  }
  if (!fresh_ && L_.lu.updatesSinceFactor() > 0 && P_.flipCounter <= P_.feasFlip) {
    ++P_.flipCounter;
    requestRebuild(L_, RebuildReason::kConfirmOptimal);
    return Step::kNext;
  }
  if (L_.perturbed) {
    removePerturbation(a_);
    return Step::kNext;
  }
  if (L_.insideBranch) return end(kLpInfeasible);
  L_.unboundedVar = q;
  s_.kind[q] |= kKindPossiblyInfeasible;
  return end(kLpUnbounded);
}

Step PrimalLoop::pivot(int32_t q, int dir, const RatioResult& rr) {
  // A pivot too small to trust.
  if (!rr.flip && std::fabs(rr.pivot) < L_.rejPivot) {
    reject(q);
    if (L_.iterations - L_.lastFactorIteration > 5) requestRebuild(L_, RebuildReason::kTinyPivot);
    return Step::kNext;
  }
  // Bound flip.
  if (rr.flip) {
    ++L_.iterations;
    primalBoundFlip(a_, P_, q, dir);
    P_.lastFlipped = q;
    return Step::kGoOn;
  }
  // Degeneracy, the cycle ring, the callback, the basis change.
  const int32_t leaving = L_.head[static_cast<size_t>(rr.position)];
  const size_t uq = static_cast<size_t>(q);
  const bool enteringSpecial = L_.lower[uq] <= -kInf || L_.upper[uq] - L_.lower[uq] <= 0.0;
  if (enteringSpecial) {
    L_.degenLevel = 0;
    L_.stall = 0;
    L_.degenerate = 0;
  } else if (rr.theta < L_.tolPrimal) {
    ++L_.stall;
    ++L_.degenerate;
  } else {
    L_.stall = 0;
    L_.degenerate = 0;
  }
  if (L_.stall >= L_.degenLimit) L_.candLimit = L_.pricedMax;
  if (L_.stall > L_.degenLimit) {
    ++L_.degenLevel;
    L_.stall = 0;
    // Perturbation once the level has risen above 4.
    if (L_.degenLevel > 4 && !L_.perturbed) perturbBounds(a_);
  }
  if (pushRing(L_, leaving, q)) {
    if (!P_.cycleSeen) {
      P_.cycleSeen = true;
      clearRing(L_);
      tightenMarkowitz(a_);
      L_.tolPrimal = P_.savedPrimal / 16.0;
      L_.tolDual = P_.savedDual / 128.0;
      L_.candLimit = L_.pricedMax;
      reject(q);
      if (!L_.perturbed) perturbBounds(a_);
      requestRebuild(L_, RebuildReason::kDegenerate);
      return Step::kNext;
    }
    ++P_.flipCounter;
    if (P_.flipCounter <= P_.feasFlip) {
      clearRing(L_);
      reject(q);
      return Step::kNext;
    }
  }
  ++L_.iterations;
  if (a_.callbacks.progress && simplexProgress(a_, q, leaving, L_.d[uq])) return end(kLpUserStop);
  primalBasisChange(a_, P_, q, dir, rr);
  P_.lastEntered = q;
  if (P_.phase1 && L_.phase1Count == 0) L_.yValid = L_.dValid = false;
  return Step::kGoOn;
}

int16_t PrimalLoop::run() {
  setUp();
  for (;;) {
    if (refresh() == Step::kEnd) break;
    const int32_t q = price();
    if (q == 0) {
      if (atOptimum() == Step::kEnd) break;
      continue;
    }
    const int dir = directionOf(s_, L_, q);
    if (checkEntering(q, dir) != Step::kGoOn) continue;
    const RatioResult rr = primalRatioTest(a_, P_, q, dir);
    const Step st = rr.unbounded ? noBlockingRow(q) : pivot(q, dir, rr);
    if (st == Step::kEnd) break;
    if (st == Step::kGoOn) writeIterationLog(a_, 3);
  }
  return finish();
}

int16_t PrimalLoop::finish() {
  if (L_.perturbed) removePerturbation(a_);
  if ((L_.lpStatus == kLpLimit || L_.lpStatus == kLpUserStop) && !L_.insideBranch) {
    if (factorizeBasis(a_) == 0) {
      PrimalRun Q = P_;
      countInfeasibilities(a_, Q, P_.savedPrimal);
    }
  }
  if (L_.lpStatus == kLpOptimal || L_.lpStatus == kLpUnbounded) L_.phase1Count = 0;
  clearEntryMarks(a_);
  restoreSettings(a_, P_);
  if (s_.loadInfeasible) L_.lpStatus = kLpInfeasible;
  return L_.lpStatus;
}

}  // namespace

int16_t primalSimplex(ModelArea& a) {
  PrimalLoop loop(a);
  return loop.run();
}

}  // namespace kz
