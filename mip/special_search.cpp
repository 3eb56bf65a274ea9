// The search's levels on piecewise-linear sets, their flips, and the hold
// of the incumbent's discrete columns for its final re-solve.
#include <algorithm>
#include <cmath>

#include "frame/limits.h"
#include "mip/search_impl.h"

namespace kz {

void MipSearch::fixAtZero(int32_t j) {
  if (fixCount >= static_cast<int32_t>(fixings.size())) return;
  Fixing& f = fixings[static_cast<size_t>(fixCount++)];
  f.col = j;
  f.lo = lp.lower(j);
  f.up = lp.upper(j);
  const double x = lp.internalValue(j, 0.0);
  lp.setBounds(j, x, x);
}

bool MipSearch::pushPiece(const SetLevel& s) {
  if (pathFull()) return false;
  ++branches;  // a piece level counts as a branch, not as a push
  Level& l = openLevel(sp.pieceMember(s.set, s.split), 0);
  l.altLo = l.savedLo;
  l.altUp = l.savedUp;
  // The other side of the split is bounded by this node's objective.
  l.nodeBound = curV;
  if (l.nodeBound > kMinusInf) l.flags |= kLevelOpen;
  SetLevel& sl = sp.levels[static_cast<size_t>(depth)];
  const int32_t rb = sl.rankBegin, snap = sl.snapshot;
  sl = s;
  sl.rankBegin = rb;
  sl.rankCount = 0;
  sl.snapshot = snap;
  sp.applyPiece(lp, s, [&](int32_t k) { fixAtZero(k); });
  nodeFixBegin = fixCount;
  if (debug >= 2) traceBranch(l);
  return true;
}

int MipSearch::pushSosSet() {
  SpecialSets::SosChoice c;
  if (!sp.chooseSosBranch(lp, &c)) return 0;
  if (pathFull()) return -1;
  ++branches;
  ++pushes;
  const int32_t j = c.col;
  const double zero = lp.internalValue(j, 0.0);
  Level& l = openLevel(j, c.up ? (kLevelUpFirst | kLevelUpState) : 0);
  // The alternative is bounded by this node's objective.
  l.nodeBound = c.alternative ? curV : kMinusInf;
  if (c.alternative) l.flags |= kLevelOpen; else l.flags |= kLevelNoAlternative;
  if (c.up) {
    // The member keeps the set: the others go to 0; the alternative
    // takes the member out.
    l.altLo = l.altUp = zero;
    sp.applySetOthers(lp, c.set, j, [&](int32_t k) { fixAtZero(k); });
  } else {
    // The member leaves with the first ranked half of the others; the
    // alternative releases it and takes the other half out.
    l.altLo = l.savedLo;
    l.altUp = l.savedUp;
    lp.setBounds(j, zero, zero);
    sp.rankSosDown(lp, depth, j, c.set);
    sp.levels[static_cast<size_t>(depth)].kind = 1;
    sp.applySosHalf(lp, depth, true, [&](int32_t k) { fixAtZero(k); });
  }
  nodeFixBegin = fixCount;
  if (debug >= 2) traceBranch(l);
  return 1;
}

void MipSearch::sosBranch(Level& l, bool up) {
  const int32_t j = l.col;
  if (a.opt.sos == 0 || !isBin[static_cast<size_t>(j)] || !sp.sosMember(j)) return;
  if (up) {
    sp.applySosUp(lp, j, [&](int32_t k) { fixAtZero(k); });
    return;
  }
  // Down: half of the other free members go with it; the alternative
  // releases the column and fixes the other half instead.
  if (sp.rankSosDown(lp, depth, j) < 2) return;
  SetLevel& s = sp.levels[static_cast<size_t>(depth)];
  s.kind = 1;
  sp.applySosHalf(lp, depth, true, [&](int32_t k) { fixAtZero(k); });
  l.altLo = l.savedLo;
  l.altUp = l.savedUp;
  l.nodeBound = curV - penaltyBound;
  l.flags &= ~(kLevelNoAlternative | kLevelOpen);
  if (l.nodeBound > cutoff) l.flags |= kLevelOpen;
}

void MipSearch::snapshot() {
  if (!ring.on()) return;
  ring.store(lp, branches);
  sp.levels[static_cast<size_t>(depth)].snapshot = branches;
}

void MipSearch::flipSet() {
  SetLevel& s = sp.levels[static_cast<size_t>(depth)];
  // The alternative starts from the basis its parent node ended with.
  if (s.snapshot >= 0) ring.restore(lp, s.snapshot);
  if (s.kind == 1 && !s.flipped) {
    s.flipped = true;
    sp.applySosHalf(lp, depth, false, [&](int32_t k) { fixAtZero(k); });
    return;
  }
  if (s.kind != 3 || s.flipped) return;
  s.code = static_cast<int8_t>(3 - s.code);
  s.flipped = true;
  sp.applyPiece(lp, s, [&](int32_t k) { fixAtZero(k); });
}

void MipSearch::holdIncumbent() {
  for (const int32_t j : ints) {
    const double v = incCaller[static_cast<size_t>(j)];
    double clo, chi;
    sp.incumbentBox(j, v, &clo, &chi);
    double lo = lp.lower(j), up = lp.upper(j);
    const bool mirrored = lp.slope(j) < 0.0;
    if (clo > -kInfOut) {
      const double x = lp.internalValue(j, clo);
      if (mirrored) up = std::min(up, x); else lo = std::max(lo, x);
    }
    if (chi < kInfOut) {
      const double x = lp.internalValue(j, chi);
      if (mirrored) lo = std::max(lo, x); else up = std::min(up, x);
    }
    if (lo > up) lo = up = lp.internalValue(j, v);
    lp.setBounds(j, lo, up);
  }
  sp.forZeroPieceMembers(incCaller, [&](int32_t j) {
    const double x = lp.internalValue(j, 0.0);
    lp.setBounds(j, x, x);
  });
}

}  // namespace kz
