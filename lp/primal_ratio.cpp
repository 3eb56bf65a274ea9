// PrimalRatioTest: the two-pass ratio test with bound flipping, and the
// bound perturbation that breaks long degenerate runs.
#include <algorithm>
#include <cmath>

#include "lp/primal.h"

namespace kz {
namespace {


}  // namespace

// Sets the state that drawRandom advances, so the same seed gives the same sequence of draws and
// the same perturbation.
void seedRandom(LpState& L, uint32_t seed) { L.randomState = seed; }

// Advances a linear congruential state, which wraps modulo 2^32 through unsigned overflow, and
// returns bits 16 to 30. Each draw therefore lies in 0..32767, and perturbBounds divides it by
// 32767 to get a fraction in [0,1].
int32_t drawRandom(LpState& L) {
  L.randomState = L.randomState * 214013u + 2531011u;
  return static_cast<int32_t>((L.randomState >> 16) & 0x7fff);
}

// Finds how far entering column q may move in direction dir. It lists candidates from the pivot
// column entries named in L.colIdx and bounds the step with a tolerant pass 1. It then either
// walks phase-1 breakpoints or picks the largest pivot in pass 2. The result is a leaving
// position, a bound flip of q, or unboundedness.
RatioResult primalRatioTest(ModelArea& a, PrimalRun& P, int32_t q, int dir) {
  LpState& L = *a.lp;
  RatioResult rr;
  const double tol = L.tolPrimal;
  // Column entries below this size are never pivots. The 1e-11 floor keeps the threshold positive
  // when tolEntry exceeds yPivot.
  const double pivTol = std::max(a.lp->settings.yPivot - L.tolEntry, 1e-11);
  const double* col = L.col.data();
  // Candidates: hard bounds (kind 0/1: leaves at lower/upper) and, in
  // phase 1, breakpoints where an infeasible basic variable reaches its
  // violated bound (kind 2/3); the step may pass those while the sum of
  // infeasibilities still falls.
  int32_t nc = 0;
  // Stores a flag byte with bit 1 for an upper bound and bit 2 for a breakpoint. A negative
  // distance means the bound is already overshot; for a hard bound, that overshoot is added to
  // P.correction before the distance is clamped to 0. A column entry yields at most two
  // candidates, so the ratio arrays need room for twice colN.
  auto add = [&](int32_t p, double dist, double move, bool toUp, bool breakpoint) {
    if (dist < 0.0) {
      if (!breakpoint) P.correction -= dist;
      dist = 0.0;
    }
    L.ratioPos[static_cast<size_t>(nc)] = p;
    L.ratioDist[static_cast<size_t>(nc)] = dist;
    L.ratioMove[static_cast<size_t>(nc)] = move;
    L.ratioUpper[static_cast<size_t>(nc)] = static_cast<uint8_t>((toUp ? 1 : 0) | (breakpoint ? 2 : 0));
    ++nc;
  };
  bool anyBreakpoint = false;
  for (int32_t t = 0; t < L.colN; ++t) {
    const int32_t p = L.colIdx[static_cast<size_t>(t)];
    const double alpha = col[p];
    if (std::fabs(alpha) < pivTol) continue;
    const size_t k = static_cast<size_t>(L.head[static_cast<size_t>(p)]);
    const double lo = L.lower[k], up = L.upper[k];
    if (lo <= -kInf && up >= kInf) continue;
    // This is the rate at which the basic value changes per unit step. For example, dir=+1 and
    // alpha=0.5 give move=-0.5, so the value falls toward its lower bound.
    const double move = -dir * alpha;
    const double am = std::fabs(move);
    const double xv = L.x[k];
    if (move < 0.0) {
      // In phase 1, a value already below its lower bound that keeps falling meets no bound, so it
      // gives no candidate.
      if (P.phase1 && xv < lo - tol) continue;
      if (xv > up + tol) {
        if (P.phase1) {
          // For a value above its upper bound and falling, reaching the upper bound is a
          // breakpoint. The finite lower bound behind it remains a hard limit.
          add(p, xv - up, am, true, true);
          anyBreakpoint = true;
          if (lo > -kInf) add(p, xv - lo, am, false, false);
        } else {
          add(p, xv - up, am, true, false);
        }
      } else if (lo > -kInf) {
        add(p, xv - lo, am, false, false);
      }
    } else {
      if (P.phase1 && xv > up + tol) continue;
      if (xv < lo - tol) {
        if (P.phase1) {
          add(p, lo - xv, am, false, true);
          anyBreakpoint = true;
          if (up < kInf) add(p, up - xv, am, true, false);
        } else {
          add(p, lo - xv, am, false, false);
        }
      } else if (up < kInf) {
        add(p, up - xv, am, true, false);
      }
    }
  }
  const size_t uq = static_cast<size_t>(q);
  // A boxed entering column can move at most its own range. That range caps the step and becomes a
  // bound flip when nothing stops it sooner.
  const bool boxed = L.lower[uq] > -kInf && L.upper[uq] < kInf;
  const double range = boxed ? L.upper[uq] - L.lower[uq] : kInf;
  // Pass 1 over the hard bounds.
  double thetaMax = kInf;
  bool anyHard = false;
  for (int32_t t = 0; t < nc; ++t) {
    if (L.ratioUpper[static_cast<size_t>(t)] & 2) continue;
    anyHard = true;
    // Pass 1 adds tol to each distance, so the limit slightly exceeds the exact smallest ratio and
    // pass 2 may prefer a larger pivot inside it. For example, dist 0, move 2 and tol 1e-6 give
    // 5e-7.
    const double r = (L.ratioDist[static_cast<size_t>(t)] + tol) / L.ratioMove[static_cast<size_t>(t)];
    if (r < thetaMax) thetaMax = r;
  }
  if (anyHard) {
    // During degeneracy, a tiny limit is stretched by a factor that grows with degenLevel. This
    // gives pass 2 more near-zero ratios to choose from.
    if (L.degenLevel > 0 && thetaMax < L.tolEntry) thetaMax *= L.tolEntry * L.degenLevel + 1.0;
    // The limit is widened relatively by one double epsilon and absolutely by yPivot minus
    // tolEntry.
    thetaMax = thetaMax * (1.0 + 2.220446049250313e-16) + (a.lp->settings.yPivot - L.tolEntry);
  }
  if (boxed && range < thetaMax) thetaMax = range;
  int32_t best = -1;
  // Phase 1: walk the breakpoints below the hard limit while the slope of
  // the sum of infeasibilities stays negative.
  if (anyBreakpoint) {
    int32_t nb = 0;
    std::vector<int32_t>& bp = L.breakOrder;  // reserved at set-up: no allocation here
    bp.clear();
    for (int32_t t = 0; t < nc; ++t) {
      if (!(L.ratioUpper[static_cast<size_t>(t)] & 2)) continue;
      const double r = L.ratioDist[static_cast<size_t>(t)] / L.ratioMove[static_cast<size_t>(t)];
      if (r <= thetaMax) {
        bp.push_back(t);
        ++nb;
      }
    }
    // Sorting by ratio lets the slope be updated in the order the step reaches each breakpoint.
    std::sort(bp.begin(), bp.end(), [&](int32_t u, int32_t v) {
      return L.ratioDist[static_cast<size_t>(u)] / L.ratioMove[static_cast<size_t>(u)] <
             L.ratioDist[static_cast<size_t>(v)] / L.ratioMove[static_cast<size_t>(v)];
    });
    // The slope of the sum of infeasibilities starts at dir times q's reduced cost. Each
    // breakpoint passed adds its move, and the first breakpoint where the slope is no longer
    // negative is the stopping point. With no hard bound and no range, the last breakpoint is
    // taken so the step stays finite.
    double slope = dir * L.d[uq];
    for (int32_t u = 0; u < nb; ++u) {
      const int32_t t = bp[static_cast<size_t>(u)];
      slope += L.ratioMove[static_cast<size_t>(t)];
      if (slope >= 0.0 || (u == nb - 1 && !anyHard && !boxed)) {
        best = t;
        break;
      }
      ++rr.breakpoints;
    }
    // If no breakpoint ended the walk, all nb breakpoints are counted as passed and the choice
    // falls to the hard bounds or q's range.
    if (best < 0) rr.breakpoints = nb;
  }
  if (best < 0) {
    if (!anyHard) {
      if (boxed) {
        rr.flip = true;
        rr.theta = range;
      } else {
        rr.unbounded = true;
      }
      return rr;
    }
    // Pass 2: the largest pivot among the hard bounds within the step.
    double bestMove = 0.0;
    // Among the hard bounds whose exact ratio fits within thetaMax, the largest move (the largest
    // pivot) wins. Ties keep the earlier candidate.
    for (int32_t t = 0; t < nc; ++t) {
      if (L.ratioUpper[static_cast<size_t>(t)] & 2) continue;
      const double mv = L.ratioMove[static_cast<size_t>(t)];
      const double r = L.ratioDist[static_cast<size_t>(t)] / mv;
      if (r > thetaMax) continue;
      if (best < 0 || mv > bestMove) {
        best = t;
        bestMove = mv;
      }
    }
  }
  // This is reached when the range cut thetaMax below every hard ratio, so q moves to its other
  // bound.
  if (best < 0) {
    rr.flip = true;
    rr.theta = range;
    return rr;
  }
  const double theta = L.ratioDist[static_cast<size_t>(best)] / L.ratioMove[static_cast<size_t>(best)];
  // A chosen pivot still loses to q's own bound when the range is no farther, because a flip needs
  // no basis change.
  if (boxed && range <= theta) {
    rr.flip = true;
    rr.theta = range;
    return rr;
  }
  rr.position = L.ratioPos[static_cast<size_t>(best)];
  rr.theta = theta;
  rr.toUpper = (L.ratioUpper[static_cast<size_t>(best)] & 1) != 0;
  rr.pivot = col[rr.position];
  return rr;
}

// Widens the finite bounds of every basic variable and keeps the unperturbed bounds in
// savedLower/savedUpper. Calling it again while already perturbed changes nothing.
void perturbBounds(ModelArea& a) {
  LpState& L = *a.lp;
  if (L.perturbed) return;
  L.savedLower = L.lower;
  L.savedUpper = L.upper;
  const double base = std::max(L.tolPrimal, 1e-9);
  // PERTURBA names the size: the value itself, or a pseudo-random multiple
  // of it when it was given negative.
  const bool given = a.lp->settings.perturbNonZero != 0 && a.lp->settings.perturb > 0.0;
  const bool randomSize = a.lp->settings.perturbSign == 0;
  // With PERTURBA given, each offset is its value, scaled by r when perturbSign is 0. Otherwise
  // the offset is 10 to 100 times base, grown by 1e-4 of the bound's size. For example, base 1e-9,
  // r 0.5 and bound 1000 give 1e-9*55*1.1 = 6.05e-8.
  auto offset = [&](double bound, double r) {
    if (given) return randomSize ? a.lp->settings.perturb * r : a.lp->settings.perturb;
    return base * (10.0 + 90.0 * r) * (1.0 + std::fabs(bound) * 1e-4);
  };
  for (int32_t p = 1; p <= L.ma; ++p) {
    const size_t k = static_cast<size_t>(L.head[static_cast<size_t>(p)]);
    // Two draws are taken for each position whether or not its bounds are finite. The draws
    // consumed therefore depend only on ma.
    const double r1 = drawRandom(L) / 32767.0, r2 = drawRandom(L) / 32767.0;
    // Lower bounds only move down and upper bounds only move up, so each perturbed range contains
    // the original one.
    if (L.lower[k] > -kInf) L.lower[k] -= offset(L.lower[k], r1);
    if (L.upper[k] < kInf) L.upper[k] += offset(L.upper[k], r2);
  }
  L.perturbed = true;
}

// Restores the saved bounds and puts each nonbasic variable other than the objective back on its
// upper bound (when at upper) or its finite lower bound. It then recomputes the basic values from
// those and marks y and d stale. It does nothing when the bounds are not perturbed.
void removePerturbation(ModelArea& a) {
  LpState& L = *a.lp;
  ModelStore& s = a.store;
  if (!L.perturbed) return;
  L.lower = L.savedLower;
  L.upper = L.savedUpper;
  for (int32_t k = 1; k <= L.total; ++k) {
    const size_t u = static_cast<size_t>(k);
    if (k == L.obj || L.posOf[u] != 0) continue;
    if (s.kind[k] & kKindAtUpper)
      L.x[u] = L.upper[u];
    else if (L.lower[u] > -kInf)
      L.x[u] = L.lower[u];
  }
  L.perturbed = false;
  recomputeBasicValues(a);
  L.yValid = L.dValid = false;
}

}  // namespace kz
