// The node's candidate list with its filters, the penalties from the
// simplex tableau (Driebeek-Tomlin, with Tomlin's strengthening on integer
// entering columns), reduced-cost fixing, the node test, and the choice of
// the branching candidate and direction by the strategy rules.
#include <algorithm>
#include <cmath>

#include "frame/limits.h"
#include "mip/search_impl.h"

namespace kz {
namespace {
}

int32_t MipSearch::buildCandidates() {
  candCount = 0;
  for (const int32_t j : ints) {
    if (lp.upper(j) - lp.lower(j) <= 0.0) continue;
    const double v = lp.callerValue(j);
    if (integral(j, v)) continue;
    Candidate& c = cands[static_cast<size_t>(candCount++)];
    c = Candidate{};
    c.col = j;
    c.pos = lp.position(j);
    c.value = v;
    c.down = roundDown(j, v);
    c.up = roundUp(j, v);
    if (c.up <= c.down) c.up = c.down + 1.0;
  }
  const int32_t infeasibilities = candCount;
  if (candCount == 0) return 0;
  auto keepIf = [&](auto pred) {
    int32_t kept = 0;
    for (int32_t i = 0; i < candCount; ++i)
      if (pred(cands[static_cast<size_t>(i)])) ++kept;
    if (kept == 0 || kept == candCount) return;
    int32_t w = 0;
    for (int32_t i = 0; i < candCount; ++i)
      if (pred(cands[static_cast<size_t>(i)])) cands[static_cast<size_t>(w++)] = cands[static_cast<size_t>(i)];
    candCount = w;
  };
  if (priorities) {
    // Only the candidates of the smallest priority branch.
    int16_t best = kNoPriority;
    for (int32_t i = 0; i < candCount; ++i) best = std::min(best, priorityOf(cands[static_cast<size_t>(i)].col));
    keepIf([&](const Candidate& c) { return priorityOf(c.col) <= best; });
  } else {
    // Values close to zero are left for later, unless a big coefficient
    // makes them matter.
    keepIf([&](const Candidate& c) { return c.value > 0.0001 || alwaysEligible[static_cast<size_t>(c.col)]; });
  }
  // C filter: candidates that were candidates at the previous node go.
  if (cFilter && candCount > 3) keepIf([&](const Candidate& c) { return !prevCand[static_cast<size_t>(c.col)]; });
  // B filter: a candidate stays when it is nearer the middle of its step
  // than every one kept before it, or its distance up leaves the range seen.
  if (bFilter) {
    double minM = kInf, minU = kInf, maxU = -kInf;
    int32_t w = 0;
    for (int32_t i = 0; i < candCount; ++i) {
      const Candidate& c = cands[static_cast<size_t>(i)];
      const double u = c.up - c.value, s = c.up - c.down, m = std::fabs(s - 2.0 * u);
      const bool keep = m < minM || u < minU || u > maxU;
      minU = std::min(minU, u);
      maxU = std::max(maxU, u);
      if (keep) {
        minM = std::min(minM, m);
        cands[static_cast<size_t>(w++)] = c;
      }
    }
    candCount = std::max<int32_t>(w, 1);
  }
  // A marking: with more than 3 candidates, those of the previous node first.
  if (aMarking && !bFilter && candCount > 3)
    keepIf([&](const Candidate& c) { return prevCand[static_cast<size_t>(c.col)] != 0; });
  if (aMarking || cFilter) {
    for (const int32_t j : ints) prevCand[static_cast<size_t>(j)] = 0;
    for (int32_t i = 0; i < infeasibilities && i < candCount; ++i) prevCand[static_cast<size_t>(cands[static_cast<size_t>(i)].col)] = 1;
  }
  if (candCount > 1000)
    candCount = 300;
  else if (candCount > 500)
    candCount = 250;
  else if (candCount > 200)
    candCount = 200;
  return infeasibilities;
}

void MipSearch::resetPenalties(Candidate& c) {
  c.downEnter = c.upEnter = 1;  // unknown: both directions open
  c.downPen = c.upPen = 0.0;
  c.downCount = c.upCount = 0;
}

double MipSearch::rowPenalties(Candidate& c, const int32_t* idx, int32_t nz, const double* row) const {
  const double sl = lp.slope(c.col);
  // Internal distances of the two caller directions: decrease and increase.
  const double distDown = (c.value - c.down) / std::fabs(sl), distUp = (c.up - c.value) / std::fabs(sl);
  const double decDist = sl > 0.0 ? distDown : distUp;  // internal decrease for the branch below/above
  const double incDist = sl > 0.0 ? distUp : distDown;
  double decPen = kInf, incPen = kInf;
  int32_t decEnter = 0, incEnter = 0, decCount = 0, incCount = 0;
  double decAlpha = 0.0, incAlpha = 0.0;
  // Gomory penalty of a binary candidate: the least objective cost of the
  // mixed-integer rounding cut of its tableau row, in caller units.
  const bool gomory = isBin[static_cast<size_t>(c.col)];
  const double f0 = c.value - std::floor(c.value);
  double gomMin = kInf;
  for (int32_t t = 0; t < nz; ++t) {
    const int32_t k = idx[t];
    double alpha = row[k];
    if (std::fabs(alpha) < tolPiv) continue;
    const double lo = lp.lower(k), up = lp.upper(k);
    if (up - lo <= 0.0) continue;
    double d = lp.reducedCost(k);
    const bool isFree = lo <= -kInf && up >= kInf;
    const bool atUp = lp.atUpper(k);
    if (atUp) {
      alpha = -alpha;
      d = -d;
    }
    if (d < tolE) d = 0.0;
    if (isFree) d = 0.0;
    // Tomlin: an integer column sitting on an integral value moves at
    // least one unit.
    const bool intCol = lp.isColumn(k) && isInt[static_cast<size_t>(k)] && integral(k, lp.callerValue(k));
    const double unit = intCol ? sp.unit(k) / std::fabs(lp.slope(k)) : 0.0;
    const double aa = std::fabs(alpha);
    if (gomory && gomMin > 0.0) {
      const double unitK = lp.isColumn(k) ? std::fabs(lp.slope(k)) : 1.0;
      const double aj = alpha * sl / unitK, dj = d / unitK;
      auto continuous = [&] { return aj > 0.0 ? f0 / aj : -(1.0 - f0) / aj; };
      double q;
      if (intCol) {
        const double fj = aj - std::floor(aj);
        q = f0 < fj ? (1.0 - f0) / (1.0 - fj) : (fj >= tolE ? f0 / fj : continuous());
      } else {
        q = continuous();
      }
      gomMin = std::min(gomMin, q * dj);
    }
    auto consider = [&](double dist, double& pen, int32_t& enter, int32_t& count, double& best) {
      ++count;
      const double move = std::max(dist / aa, unit);
      const double p = d * move;
      const bool better = p < pen - tolE || (p <= pen + tolE && aa > best);
      if (better) {
        pen = std::min(pen, p);
        enter = k;
        best = aa;
      }
    };
    if (alpha > 0.0 || isFree) consider(decDist, decPen, decEnter, decCount, decAlpha);
    if (alpha < 0.0 || isFree) consider(incDist, incPen, incEnter, incCount, incAlpha);
  }
  // Map back to the caller's directions.
  c.downPen = sl > 0.0 ? decPen : incPen;
  c.upPen = sl > 0.0 ? incPen : decPen;
  c.downEnter = sl > 0.0 ? decEnter : incEnter;
  c.upEnter = sl > 0.0 ? incEnter : decEnter;
  c.downCount = sl > 0.0 ? decCount : incCount;
  c.upCount = sl > 0.0 ? incCount : decCount;
  return gomory ? gomMin : kInf;
}

bool MipSearch::nodeTest(Candidate& c, double gomMin, double v, double* gomoryBound) {
  if (gomMin < kInf && c.downEnter > 0 && c.upEnter > 0 && std::fabs(lp.reducedCost(c.downEnter)) > tolP &&
      std::fabs(lp.reducedCost(c.upEnter)) > tolP)
    *gomoryBound = std::max(*gomoryBound, gomMin);
  // No entering column: that direction is infeasible.
  if (c.downEnter == 0) c.downEnter = -1;
  if (c.upEnter == 0) c.upEnter = -1;
  if (c.downEnter > 0 && v - c.downPen <= cutoff) c.downEnter = -c.downEnter;
  if (c.upEnter > 0 && v - c.upPen <= cutoff) c.upEnter = -c.upEnter;
  penaltyBound = std::max(penaltyBound, std::min(c.downPen, c.upPen));
  return c.downEnter < 0 && c.upEnter < 0;
}

bool MipSearch::penalties(double v) {
  penaltyBound = 0.0;
  double gomoryBound = 0.0;
  const int32_t fixStart = fixCount;
  const bool duals = lp.refreshReducedCosts();
  for (int32_t i = 0; i < candCount; ++i) resetPenalties(cands[static_cast<size_t>(i)]);
  if (!duals) return true;
  const double gap = v - cutoff;
  nodeFixBegin = fixStart;
  diveCount = 0;
  // Reduced-cost fixing: a nonbasic integer column whose move by one unit
  // would take the bound below the cutoff stays where it is in this subtree.
  // The reduced-cost dive records the binaries that cost most to move.
  if (cutoff > kMinusInf || dive) {
    for (const int32_t j : ints) {
      if (lp.basic(j)) continue;
      const double lo = lp.lower(j), up = lp.upper(j);
      if (up - lo <= 0.0) continue;
      const bool atUp = lp.atUpper(j);
      double d = lp.reducedCost(j);
      if (atUp) d = -d;
      if (d <= tolE) continue;
      if (!integral(j, lp.callerValue(j))) continue;
      const double unit = isBin[static_cast<size_t>(j)] ? up - lo : sp.unit(j) / std::fabs(lp.slope(j));
      if (unit <= 0.0) continue;
      const double cost = d * std::min(unit, up - lo);
      if (cutoff <= kMinusInf || cost < gap) {
        if (dive && isBin[static_cast<size_t>(j)] && cost > tolP) {
          diveCols[static_cast<size_t>(diveCount)] = j;
          diveU[static_cast<size_t>(diveCount++)] = cost;
        }
        continue;
      }
      Fixing& f = fixings[static_cast<size_t>(fixCount++)];
      f.col = j;
      f.lo = lo;
      f.up = up;
      if (atUp)
        lp.setBounds(j, up, up);
      else
        lp.setBounds(j, lo, lo);
    }
  }
  // Strategy 9: penalties of the lowest-numbered candidate only.
  const int32_t upto = rule_ == 9 ? std::min<int32_t>(candCount, 1) : candCount;
  bool pruned = false;
  lp.beginRows();
  if (sharePenalties(upto)) {
    // The rows were built by the workers; the node test runs here, in the
    // candidates' order, as it would have run with the rows.
    int32_t last = -1;
    for (int32_t i = 0; i < upto && !pruned; ++i) {
      Candidate& c = cands[static_cast<size_t>(i)];
      if (c.pos <= 0) continue;
      last = i;
      pruned = nodeTest(c, penGomory[static_cast<size_t>(i)], v, &gomoryBound);
    }
    for (int32_t i = last + 1; i < upto; ++i) resetPenalties(cands[static_cast<size_t>(i)]);
    int64_t work = 0;
    for (int32_t i = 0; i <= last; ++i) work += penWork[static_cast<size_t>(i)];
    lp.endRows(last >= 0 ? penDensity[static_cast<size_t>(last)] : -1.0, work);
  } else {
    for (int32_t i = 0; i < upto && !pruned; ++i) {
      Candidate& c = cands[static_cast<size_t>(i)];
      if (c.pos <= 0) continue;
      const int32_t nz = lp.tableauRow(c.pos);
      const double gm = rowPenalties(c, lp.rowIndex(), nz, lp.rowValues());
      lp.clearRow();
      pruned = nodeTest(c, gm, v, &gomoryBound);
    }
    lp.endRows(-1.0, 0);
  }
  if (gomoryBound > penaltyBound) penaltyBound = gomoryBound - 2.0 * tolP;
  if (!pruned && penaltyBound < kInf && v - penaltyBound - tolE <= cutoff) pruned = true;
  if (pruned) {
    undoFixings(fixStart);
    return false;
  }
  return true;
}

// ---- the choice ----

Choice MipSearch::choose() {
  Choice ch;
  // A candidate with one direction proven infeasible branches the other way
  // without an alternative.
  for (int32_t i = 0; i < candCount; ++i) {
    const Candidate& c = cands[static_cast<size_t>(i)];
    if ((c.downEnter < 0) != (c.upEnter < 0)) {
      ch.cand = i;
      ch.up = c.downEnter < 0;
      ch.alternative = false;
      return ch;
    }
  }
  const double tieTol = 1e4 * tolP;
  auto eligible = [&](const Candidate& c) { return c.downEnter > 0 && c.upEnter > 0; };
  auto zeroSmall = [&](double p) { return p < tieTol ? 0.0 : p; };
  int32_t D = -1, U = -1;
  double vD = 0.0, vU = 0.0;
  const int32_t r = rule_;
  auto cd = [&](int32_t i) -> const Candidate& { return cands[static_cast<size_t>(i)]; };
  auto downDist = [&](const Candidate& c) { return c.value - c.down; };
  auto upDist = [&](const Candidate& c) { return c.up - c.value; };
  // Scans for the pick that is best by key (smaller is better when minimise),
  // ties within tol broken by tie (smaller wins).
  auto scan = [&](auto key, bool minimise, double tol, auto tie) {
    int32_t best = -1;
    double bv = 0.0;
    for (int32_t i = 0; i < candCount; ++i) {
      const Candidate& c = cd(i);
      if (!eligible(c)) continue;
      const double kv = key(c);
      if (best < 0) {
        best = i;
        bv = kv;
        continue;
      }
      const double diff = minimise ? bv - kv : kv - bv;
      if (diff > tol || (diff >= -tol && tie(c) < tie(cd(best)))) {
        best = i;
        bv = kv;
      }
    }
    return best;
  };
  auto totalCount = [](const Candidate& c) { return static_cast<double>(c.downCount + c.upCount); };
  auto downCount = [](const Candidate& c) { return static_cast<double>(c.downCount); };
  auto upCount = [](const Candidate& c) { return static_cast<double>(c.upCount); };
  auto none = [](const Candidate&) { return 0.0; };
  // 0: branch D down / U up by the value comparison; each case sets the pick.
  int direction = 0;  // +1 up on the up-pick, -1 down on the down-pick
  bool opposite = false;
  switch (r) {
    case 2: {
      double bestDiff = -1.0;
      for (int32_t i = 0; i < candCount; ++i) {
        const Candidate& c = cd(i);
        if (!eligible(c)) continue;
        const double diff = std::fabs(c.upPen - c.downPen);
        if (diff > bestDiff + tieTol) {
          bestDiff = diff;
          D = U = i;
        } else if (diff >= bestDiff - tieTol) {
          const Candidate& a1 = cd(D);
          if (c.downPen < a1.downPen - tieTol || (c.downPen <= a1.downPen + tieTol && c.downCount < a1.downCount)) D = i;
          const Candidate& b1 = cd(U);
          if (c.upPen < b1.upPen - tieTol || (c.upPen <= b1.upPen + tieTol && c.upCount < b1.upCount)) U = i;
        }
      }
      if (D >= 0) {
        vD = cd(D).downPen;
        vU = cd(U).upPen;
        direction = vD <= vU + tolP ? -1 : 1;
      }
      break;
    }
    case 3: {
      D = U = scan(none, true, 0.0, none);
      if (D >= 0) {
        vD = cd(D).downPen;
        vU = cd(U).upPen;
        direction = vD <= vU ? -1 : 1;
      }
      break;
    }
    case 4:
    case 11: {
      D = scan(downDist, true, tieTol, downCount);
      U = scan(upDist, true, tieTol, upCount);
      if (D >= 0) {
        vD = downDist(cd(D));
        vU = upDist(cd(U));
        if (r == 4)
          direction = vD <= vU ? -1 : 1;
        else {
          opposite = true;
          direction = vD - tolP >= vU ? 1 : -1;
        }
      }
      break;
    }
    case 6:
    case 7: {
      D = scan([](const Candidate& c) { return c.downPen; }, true, tieTol, downCount);
      U = scan([](const Candidate& c) { return c.upPen; }, true, tieTol, upCount);
      if (D >= 0) {
        vD = cd(D).downPen;
        vU = cd(U).upPen;
        direction = r == 6 ? 1 : -1;
      }
      break;
    }
    case 8: {
      D = U = scan([&](const Candidate& c) { return std::fabs(0.5 * (c.down + c.up) - c.value); }, true, tieTol,
                   downCount);
      if (D >= 0) {
        vD = cd(D).downPen;
        vU = cd(U).upPen;
        direction = vD <= vU ? -1 : 1;
      }
      break;
    }
    case 10: {
      D = scan(totalCount, true, 0.0, [](const Candidate& c) { return c.downPen; });
      U = scan(totalCount, true, 0.0, [](const Candidate& c) { return c.upPen; });
      if (D >= 0) {
        vD = cd(D).downPen;
        vU = cd(U).upPen;
        direction = vD <= vU ? -1 : 1;
      }
      break;
    }
    case 12: {
      D = scan(downCount, true, 0.0, none);
      U = scan(upCount, true, 0.0, none);
      if (D >= 0) {
        vD = cd(D).downPen;
        vU = cd(U).upPen;
        direction = vD <= vU ? -1 : 1;
      }
      break;
    }
    default: {  // 1, 5 rewritten, 9, 13 and up
      D = scan([&](const Candidate& c) { return zeroSmall(c.downPen); }, false, tieTol, totalCount);
      U = scan([&](const Candidate& c) { return zeroSmall(c.upPen); }, false, tieTol, totalCount);
      if (D >= 0) {
        vD = zeroSmall(cd(D).downPen);
        vU = zeroSmall(cd(U).upPen);
        opposite = true;
        direction = vD - tolP >= vU ? 1 : -1;
      }
      break;
    }
  }
  if (D < 0) return ch;
  // Opposite rules branch the down-pick up and the up-pick down.
  int32_t downPick = opposite ? U : D, upPick = opposite ? D : U;
  // The tie-break before the direction rule.
  if ((r == 1 || r == 2 || r == 3 || r == 4 || r == 11 || r == 9 || r >= 13) && std::fabs(vD - vU) <= 100.0 * tolP) {
    const Candidate& first = cd(downPick);
    const Candidate& second = cd(upPick);
    const double df = downDist(first), du = upDist(second);
    int decided = 0;
    if (std::fabs(df - du) >= 100.0 * tolP) {
      decided = df < du ? -1 : 1;
    } else if (downPick == upPick && first.downCount != first.upCount) {
      decided = first.downCount < first.upCount ? -1 : 1;
    } else if (isBin[static_cast<size_t>(second.col)]) {
      decided = -1;
    } else {
      const double w = lp.upper(second.col) < 1e299 && lp.lower(second.col) > -1e299
                           ? std::fabs(lp.upper(second.col) - lp.lower(second.col)) * std::fabs(lp.slope(second.col))
                           : kInf;
      const bool upWins = solutions == 0 ? w - second.up >= first.down : w - second.up <= first.down;
      decided = upWins ? 1 : -1;
    }
    direction = decided;
  }
  // Guided by the integer start: a pick whose start lies on the side the
  // rule prefers stands; else the first candidate with its start on that
  // side, then on the other, branches toward its start.
  if (guided) {
    const int32_t pick = direction > 0 ? upPick : downPick;
    if (startSide(cd(pick)) != direction) {
      for (const int want : {direction, -direction}) {
        int32_t found = -1;
        for (int32_t i = 0; i < candCount && found < 0; ++i)
          if (eligible(cd(i)) && startSide(cd(i)) == want) found = i;
        if (found >= 0) {
          ch.cand = found;
          ch.up = want > 0;
          return ch;
        }
      }
    }
  }
  if (direction > 0) {
    ch.cand = upPick;
    ch.up = true;
  } else {
    ch.cand = downPick;
    ch.up = false;
  }
  return ch;
}

}  // namespace kz
