// The depth-first branch and bound: set-up, the main loop over node LPs,
// pushes and backtracking on the path stack, incumbents with the cutoff,
// the termination tests and the end of the search with the re-solve of the
// incumbent.
#include "frame/limits.h"
#include "mip/search.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "frame/callbacks.h"
#include "frame/codes.h"
#include "frame/linebuf.h"
#include "frame/output.h"
#include "mip/concurrent_solver.h"
#include "mip/parallel_search.h"
#include "mip/search_impl.h"
#include "prep/mip_presolve.h"
#include "model/settings.h"
#include "model/store.h"

namespace kz {
namespace {

constexpr int32_t kUnset = 2000000000;  // StopAfter / StopUnchanged values from here on mean unset

// The default path capacity of a model without Set MaxNodes.
int32_t defaultCapacity(const ModelStore& s) {
  // One level per binary, semi column and set, plus one; general integers add 4000 plus their
  // square root, e.g. 100 general integers add 4010.
  int32_t c = s.binaries + s.semis + s.convexRows + s.piecewiseRows + s.enumerators + 1;
  if (s.generalIntegers > 0) c += static_cast<int32_t>(4000.0 + std::sqrt(static_cast<double>(s.generalIntegers)));
  return c;
}

}  // namespace

const MipState* mipStateIf(const ModelArea& a) { return a.mip.get(); }

void clearMipState(ModelArea& a) {
  // The state is cleared in place, so every holder of the shared pointer sees the cleared values.
  if (a.mip) *a.mip = MipState{};
}

bool integerSolutionStored(const ModelArea& a) {
  return a.mip && a.mip->searched && a.mip->hasIncumbent && !relaxed(a);
}

MipSearch::MipSearch(ModelArea& area)
    : a(area), lp(area), st(*(area.mip ? area.mip : (area.mip = std::make_shared<MipState>()))) {}

bool MipSearch::integral(int32_t j, double v) const { return sp.round(j, v).integral; }

double MipSearch::roundDown(int32_t j, double v) const { return sp.round(j, v).down; }

double MipSearch::roundUp(int32_t j, double v) const { return sp.round(j, v).up; }

// The marks the load-time analysis left on rows and columns.
void MipSearch::readLoadMarks() {
  const ModelStore& s = a.store;
  // Indexed by column 1 .. n and cleared even when the store carries no flag words.
  alwaysEligible.assign(static_cast<size_t>(s.n) + 1, 0);
  if (!s.flags2) return;
  // Rows follow the columns in the same kind and flag arrays, from obj + 1 to total; removed rows
  // are not counted.
  for (int32_t i = s.obj + 1; i <= s.total; ++i)
    if (!(s.kind[i] & kKindRemoved) && (s.flags2[i] & kFlag2SetStructure)) ++st.setRows;
  for (const int32_t j : ints) {
    const uint32_t f = s.flags2[j];
    if (f & kFlag2SetStructure) ++st.setColumns;
    if (f & kFlag2BigCoefficient) {
      alwaysEligible[static_cast<size_t>(j)] = 1;
      ++st.bigCoefficientColumns;
    }
    if (s.auxCol && (s.auxCol[j] & (kAuxPrefersDown | kAuxPrefersUp))) ++st.directionColumns;
  }
}

void MipSearch::setUp() {
  const ModelStore& s = a.store;
  const int32_t n = s.n;
  tolP = primalTolerance(a);
  tolE = tranEntry(a);
  tolPiv = lp.pivotTolerance() > 0.0 ? lp.pivotTolerance() : 1e-10;
  isInt.assign(static_cast<size_t>(n) + 1, 0);
  isBin.assign(static_cast<size_t>(n) + 1, 0);
  dirMemory.assign(static_cast<size_t>(n) + 1, 0);
  prevCand.assign(static_cast<size_t>(n) + 1, 0);
  ints.clear();
  for (int32_t j = 1; j <= n; ++j) {
    const uint32_t k = s.kind[j];
    // Semi columns join ints for branching but are not marked integral unless their kind also says
    // so.
    if (!(k & (kKindIntegral | kKindAnySemi)) || (k & kKindRemoved)) continue;
    if (k & kKindIntegral) isInt[static_cast<size_t>(j)] = 1;
    if (k & kKindBinary) isBin[static_cast<size_t>(j)] = 1;
    ints.push_back(j);
  }
  capacity = a.opt.maxNodes > 0 ? a.opt.maxNodes : defaultCapacity(s);
  sp.setUp(a, lp, capacity);
  ring.setUp(std::min(a.opt.basisMem, capacity), lp.basisWords());
  // The extra set levels are added only to the default capacity; with MaxNodes set the path holds
  // exactly that many levels.
  if (a.opt.maxNodes <= 0) capacity += sp.extraLevels();
  path.assign(static_cast<size_t>(capacity), Level{});
  // Each column is fixed at most once along a path.
  fixings.assign(static_cast<size_t>(n) + 1, Fixing{});
  cands.assign(static_cast<size_t>(ints.size()) + 1, Candidate{});
  incX.assign(static_cast<size_t>(lp.variableCount()) + 1, 0.0);
  incCaller.assign(static_cast<size_t>(n) + 1, 0.0);
  depth = -1;
  fixCount = candCount = intInf = nodeFixBegin = 0;
  pathLength = branches = nodesSolved = solutions = pushes = 0;
  flags = kSearchRunning;
  solSts = 1;
  rootV = curV = curBound = lp.objective();
  lostNodes = false;
  incumbentV = cutoff = kMinusInf;
  target = kInf;
  improveFrac = a.opt.limitBracket;
  // LimitSearch: the initial cutoff and the target, in the V sense.
  auto toV = [&](double c) {
    const double o = lp.callerObjective(0.0), sl = lp.callerObjective(1.0) - o;
    return (c - o) / sl;
  };
  if (a.opt.limitMode == 2 && a.opt.limitLow > -1e199) cutoff = toV(a.opt.limitLow);
  // A cutoff relative to the root, e.g. rootV 100 with limitLow 0.1 gives 100 - 101 * 0.1 = 89.9.
  if (a.opt.limitMode == 3) cutoff = rootV - (std::fabs(rootV) + 1.0) * a.opt.limitLow;
  if (a.opt.limitHigh < 1e199 && a.opt.limitHigh > -1e199) target = toV(a.opt.limitHigh);
  // Strategy: the rule number and its filters.
  rule_ = a.opt.strategy >= 1 ? a.opt.strategy : 1;
  aMarking = (a.opt.strategyFlags & kStrategyA) != 0;
  bFilter = (a.opt.strategyFlags & kStrategyB) != 0;
  cFilter = a.opt.strategyNode == 'C';
  pFilter = a.opt.strategyBranch == 'P';
  // Rule 5 runs as rule 1 with A marking on and the B filter off.
  if (rule_ == 5) {
    rule_ = 1;
    aMarking = true;
    bFilter = false;
  }
  debug = a.trace;
  deadline = a.opt.timeLimit;
  improvementTime = lp.elapsed() + 1;
  nextLogTime = -2100000000;
  headerDue = a.opt.freqLogMode >= 1;
  const int32_t count = std::max(capacity, static_cast<int32_t>(ints.size()));
  // 10 times the larger of 5 and the count's digit count minus one, plus 1: a count of 12345 gives
  // 51.
  logWidth = 10 * std::max(5, static_cast<int32_t>(std::floor(std::log10(std::max(1, count)))) + 1);
  // The state is reset before readLoadMarks, which counts into it; the reverse order would wipe
  // those counts.
  st = MipState{};
  st.searched = true;
  readLoadMarks();
  setUpHost();
  guided = loadStart();
  priorities = loadPriorities();
  divePct = a.opt.intPct;
  dive = divePct > tolE;
  diveCols.assign(ints.size() + 1, 0);
  diveU.assign(ints.size() + 1, 0.0);
  diveCount = 0;
  nodeFixBegin = 0;
}

bool MipSearch::reducedCostDive(int32_t branchCol) {
  // With fewer than three recorded reduced costs nothing is fixed and the branch goes on.
  if (!dive || diveCount < 3) return true;
  double lo = kInf, hi = -kInf;
  for (int32_t t = 0; t < diveCount; ++t) {
    lo = std::min(lo, diveU[static_cast<size_t>(t)]);
    hi = std::max(hi, diveU[static_cast<size_t>(t)]);
  }
  // Only columns in the top divePct of the recorded range qualify, at most divePct of them: hi 10,
  // lo 0, divePct 0.2 and 10 entries give a threshold of about 8 and at most 2 fixings.
  const double threshold = hi - divePct * (hi - lo) - tolP;
  const int32_t most = std::max<int32_t>(1, static_cast<int32_t>(diveCount * divePct));
  int32_t pushed = 0;
  for (int32_t t = 0; t < diveCount && pushed < most; ++t) {
    const int32_t j = diveCols[static_cast<size_t>(t)];
    const double u = diveU[static_cast<size_t>(t)];
    if (u <= threshold || j == branchCol) continue;
    const double lo0 = lp.lower(j), up0 = lp.upper(j);
    // Fixed and basic columns are not dived on.
    if (up0 - lo0 <= 0.0 || lp.basic(j)) continue;
    const bool atUp = lp.atUpper(j);
    // Rule 6 dives only on columns at their upper bound, rule 7 only on those at their lower
    // bound.
    if ((rule_ == 6 && !atUp) || (rule_ == 7 && atUp)) continue;
    if (guided) {
      const double x = startVal[static_cast<size_t>(j)];
      // Under guidance a column whose value is more than 0.5 away from its start value keeps its
      // bounds.
      if (!std::isnan(x) && std::fabs(x - lp.callerValue(j)) > 0.5) continue;
    }
    if (pathFull()) return false;
    ++pushes;  // a dive level is no branch
    Level& l = openLevel(j, atUp ? (kLevelUpFirst | kLevelUpState) : 0);
    // The column is fixed at the bound it sits on and the alternative fixes it at the other one,
    // bounded by the reduced cost; that alternative stays open only when its bound beats the
    // cutoff.
    l.altLo = l.altUp = atUp ? lo0 : up0;
    l.nodeBound = curV - u;
    if (l.nodeBound > cutoff) l.flags |= kLevelOpen;
    if (atUp)
      lp.setBounds(j, up0, up0);
    else
      lp.setBounds(j, lo0, lo0);
    if (debug >= 2) traceBranch(l);
    ++pushed;
  }
  return true;
}

bool MipSearch::pathFull() {
  // Setting the flags here makes the loop stop on its next test; finish reads solSts 8 to print
  // the overflow message.
  if (depth + 1 < capacity) return false;
  flags |= kSearchOverflow | kSearchTerminated;
  solSts = 8;
  return true;
}

Level& MipSearch::openLevel(int32_t j, int32_t levelFlags) {
  ++depth;
  ++pathLength;
  Level& l = path[static_cast<size_t>(depth)];
  sp.beginLevel(depth);
  // Must come before any bound change: savedLo and savedUp are the bounds the level restores.
  snapshot();
  l.col = j;
  l.flags = levelFlags;
  l.savedLo = lp.lower(j);
  l.savedUp = lp.upper(j);
  // Fixings made at the parent node lie in [fixBegin, fixEnd); those made below this level start
  // at fixEnd.
  l.fixBegin = nodeFixBegin;
  l.fixEnd = fixCount;
  nodeFixBegin = fixCount;
  l.startDir = 0;
  l.nodeBound = kMinusInf;
  return l;
}

void MipSearch::undoFixings(int32_t downTo) {
  // Bounds are restored in reverse order of the fixings, back to the count given.
  while (fixCount > downTo) {
    const Fixing& f = fixings[static_cast<size_t>(--fixCount)];
    lp.setBounds(f.col, f.lo, f.up);
  }
}

// Pushes a level for candidate c in the given direction and applies the
// bound change. false when the path is full.
bool MipSearch::push(const Candidate& c, bool up, bool alternative, double altBound) {
  if (pathFull()) return false;
  const int32_t j = c.col;
  // Direction memory of general integers.
  if (!isBin[static_cast<size_t>(j)] && (up ? c.upEnter : c.downEnter) > 0 && alternative) {
    uint8_t& m = dirMemory[static_cast<size_t>(j)];
    if (!(m & 1)) {
      m |= 1;
    } else if (!guided) {
      m &= static_cast<uint8_t>(~1);
      if (((m & 2) != 0) == up) {
        // The alternative is now the side first chosen: its bound comes
        // from that side's penalty, not from the one the caller passed.
        up = !up;
        // The recomputation uses the new direction, so the bound is that of the side that was
        // first chosen.
        altBound = curV - std::max(up ? c.downPen : c.upPen, penaltyBound);
        alternative = altBound > cutoff;
      }
    }
    m = static_cast<uint8_t>(up ? (m | 2) : (m & ~2));
  }
  // Internal bounds of both branches: caller value <= round-down or >= round-up.
  const double lo0 = lp.lower(j), up0 = lp.upper(j);
  const double sl = lp.slope(j);
  const double dn = lp.internalValue(j, c.down), upv = lp.internalValue(j, c.up);
  double dLo = lo0, dUp = up0, uLo = lo0, uUp = up0;
  // The sign of the slope decides which internal bound a caller rounding tightens: with a negative
  // slope a caller round-down becomes an internal lower bound.
  if (sl > 0.0) {
    dUp = std::min(dUp, dn);
    uLo = std::max(uLo, upv);
  } else {
    dLo = std::max(dLo, dn);
    uUp = std::min(uUp, upv);
  }
  auto snap = [&](double& lo, double& hi) {
    // Bounds within tolE of each other become a single point; a negative width is left alone so
    // that an empty side is still detected.
    if (hi - lo < tolE && hi >= lo) hi = lo;
  };
  snap(dLo, dUp);
  snap(uLo, uUp);
  // A grid may have no value on one side within the column's bounds: that
  // side is empty and the level takes the other without an alternative;
  // with both sides empty the node has no allowed value at all.
  const bool downEmpty = dLo > dUp, upEmpty = uLo > uUp;
  if (downEmpty && upEmpty) {
    // The caller reads noValue to prune the node instead of stopping the search.
    noValue = true;
    return false;
  }
  if (up ? upEmpty : downEmpty) {
    up = !up;
    alternative = false;
  } else if (up ? downEmpty : upEmpty) {
    alternative = false;
  }
  ++branches;
  ++pushes;
  Level& l = openLevel(j, up ? (kLevelUpFirst | kLevelUpState) : 0);
  l.startDir = guided ? static_cast<int8_t>(startSide(c)) : 0;
  if (up) {
    l.altLo = dLo;
    l.altUp = dUp;
    lp.setBounds(j, uLo, uUp);
  } else {
    l.altLo = uLo;
    l.altUp = uUp;
    lp.setBounds(j, dLo, dUp);
  }
  l.nodeBound = alternative ? altBound : kMinusInf;
  // The alternative is open only with a finite bound and a non-empty interval.
  if (alternative && l.nodeBound > kMinusInf && l.altLo <= l.altUp) l.flags |= kLevelOpen;
  if (!alternative) l.flags |= kLevelNoAlternative;
  sosBranch(l, up);
  // Fixings made by sosBranch lie above fixEnd, so backtracking to this level undoes them; the
  // next level starts its own range after them.
  nodeFixBegin = fixCount;
  if (debug >= 2) traceBranch(l);
  progressEvent(kEventNodeCreated, curV, &c, up);
  return true;
}

// Pops levels until one has an open alternative worth exploring, flips it
// and re-solves. *done when the stack ran empty.
NodeLpResult MipSearch::backtrack(bool* done) {
  *done = false;
  if (debug >= 2) traceBacktrack();
  while (depth >= 0) {
    Level& l = path[static_cast<size_t>(depth)];
    undoFixings(l.fixEnd);
    lp.setBounds(l.col, l.savedLo, l.savedUp);
    // Levels with no open alternative, or one that no longer beats the cutoff, are popped: fixings
    // below them undone, the column restored, then the parent node's fixings undone.
    if ((l.flags & kLevelOpen) && !(l.flags & kLevelNoAlternative) && l.nodeBound > cutoff) {
      const bool wasUp = (l.flags & kLevelUpState) != 0;
      uint8_t& m = dirMemory[static_cast<size_t>(l.col)];
      m = static_cast<uint8_t>((l.flags & kLevelUpFirst) ? (m | 2) : (m & ~2));
      l.flags ^= kLevelUpState;
      l.flags = (l.flags & ~kLevelOpen) | kLevelTaken;
      // The taken alternative's bound becomes the current bound and is cleared from the level, so
      // the level cannot be flipped a second time.
      curBound = l.nodeBound;
      l.nodeBound = kMinusInf;
      lp.setBounds(l.col, l.altLo, l.altUp);
      flipSet();
      nodeFixBegin = fixCount;
      (void)wasUp;
      return lp.resolve(cutoff, a.opt.stopNode);
    }
    undoFixings(l.fixBegin);
    --depth;
    --pathLength;
  }
  *done = true;
  // done tells the caller the stack is empty, so the returned result is not used as a node.
  return NodeLpResult::kFailed;
}

void MipSearch::acceptIncumbent(double v) {
  // A value that does not improve enough leaves the stored incumbent and the shared cutoff as they
  // were.
  if (!recordIncumbent(v)) return;
  lp.saveValues(incX);
  for (int32_t j = 1; j <= lp.columns(); ++j) incCaller[static_cast<size_t>(j)] = lp.callerValue(j);
  progressEvent(kEventIncumbent, v, nullptr, false);
  hookEvent(kEventIncumbent, v, nullptr);
  if (link.family) shareIncumbent(*this, v);
  if (concurrent) concurrentIncumbent(*this);
}

bool MipSearch::takeIncumbent(double v, const std::vector<double>& x, const std::vector<double>& caller) {
  if (!recordIncumbent(v)) return false;
  std::copy(x.begin(), x.end(), incX.begin());
  std::copy(caller.begin(), caller.end(), incCaller.begin());
  if (link.family) shareIncumbent(*this, v);
  return true;
}

bool MipSearch::recordIncumbent(double v) {
  // The first solution is always taken; later ones must beat the incumbent by at least tolP, a
  // larger V being better.
  if (!(solutions == 0 || incumbentV + tolP <= v)) return false;
  const int32_t now = lp.elapsed();
  improvementTime = now + 1;
  // StopAfter counts from the first solution: the deadline becomes now + StopAfter + 1 if that is
  // earlier.
  if (solutions == 0 && a.opt.stopAfter < kUnset) deadline = std::min<int64_t>(deadline, static_cast<int64_t>(now) + a.opt.stopAfter + 1);
  incumbentV = v;
  ++solutions;
  guided = false;
  cutoff = std::max(cutoff, v);
  const double objScale = std::fabs(lp.callerObjective(1.0) - lp.callerObjective(0.0));
  double margin;
  // With IntGap or a bracket the margin is the larger of the gap and the bracket share of the
  // caller objective, in V units, e.g. bracket 0.01, caller objective 200 and slope 1 give 2 -
  // tolP; otherwise a relative tolerance.
  if (a.opt.intGap != 0.0 || improveFrac != 0.0)
    margin = std::fabs(std::max(a.opt.intGap, std::fabs(improveFrac * lp.callerObjective(cutoff))) /
                           (objScale > 0.0 ? objScale : 1.0) - tolP);
  else
    margin = std::max(tolP, std::fabs(tolE * v));
  cutoff += margin;
  // Open levels whose bound no longer beats the raised cutoff are closed, so backtracking skips
  // them.
  for (int32_t d = 0; d <= depth; ++d) {
    Level& l = path[static_cast<size_t>(d)];
    if ((l.flags & kLevelOpen) && l.nodeBound <= cutoff) l.flags &= ~kLevelOpen;
  }
  return true;
}

bool MipSearch::terminate() {
  if (flags & kSearchTerminated) return true;
  auto stop = [&](int16_t s) {
    if (s != 0) solSts = s;
    flags |= kSearchTerminated;
    return true;
  };
  if (link.family) {
    const int16_t s = familyCheck(*this);
    if (s >= 0) return stop(s);
    // A yield sets yielded and stops the loop without marking the search terminated, so run keeps
    // the node result for the next thread.
    if (s == kFamilyYield) return link.yielded = true;
  }
  const int32_t now = lp.elapsed();
  if (solutions >= a.opt.intLimit) return stop(3);
  // Reaching the target stops with solSts unchanged.
  if (solutions > 0 && target < kInf && target <= incumbentV) return stop(0);
  if (lp.stopRequested()) return stop(lp.userBreak() ? 4 : 3);
  if (userStop || a.callbacks.record.stop != 0) return stop(4);
  if (branches >= a.opt.nodeLimit) return stop(4);
  if (lp.iterations() >= a.opt.iterations) return stop(2);
  // StopUnchanged counts from the last improvement, tested only once there is a solution.
  if (a.opt.stopUnchanged < kUnset && solutions > 0 && improvementTime + a.opt.stopUnchanged < now) return stop(3);
  if (now >= deadline) return stop(3);
  return false;
}

double MipSearch::bestBoundNow(double current) const {
  double b = curBound;
  (void)current;
  for (int32_t d = 0; d <= depth; ++d) {
    const Level& l = path[static_cast<size_t>(d)];
    // The bound is the largest of the current node's bound, the bounds of the open alternatives on
    // the path and the incumbent.
    if (l.flags & kLevelOpen) b = std::max(b, l.nodeBound);
  }
  if (solutions > 0) b = std::max(b, incumbentV);
  return b;
}

void MipSearch::run() {
  NodeLpResult r = NodeLpResult::kOptimal;
  // An area is entered in one of three ways: taken up again after a yield (no set-up, the stored
  // result resumes), as the root (set-up, family and concurrent solvers started) or as a
  // handed-over subtree (set-up, then the first node re-solved).
  if (link.yielded) {
    // A search area taken up again where its last thread left it.
    link.yielded = false;
    r = link.pending;
  } else {
    setUp();
    if (!link.subtree && a.opt.valMipIncumbent == 1 && guided) validateStart(true);  // Y
    // validateStart may have stored a solution, which ends guidance.
    guided = guided && solutions == 0;
    if (!link.subtree) startFamily(*this);
    if (!link.subtree) startConcurrent(*this);
    if (link.subtree) r = enterSubtree(*this);
  }
  for (;;) {
    if (concurrent) takeConcurrent(*this);
    const int32_t now = lp.elapsed();
    if (now >= nextLogTime) {
      nextLogTime = now + (a.opt.freqLogInterval > 0 ? a.opt.freqLogInterval : 1);
      // The header is printed only once, and only on a line logged with an empty path.
      logLine(depth < 0 && headerDue);
      if (depth < 0) headerDue = false;
    }
    if (terminate()) {
      if (link.yielded) link.pending = r;
      break;
    }
    bool back = false;
    switch (r) {
      case NodeLpResult::kOptimal: {
        curV = curBound = lp.objective();
        ++nodesSolved;
        // The branch hook may replace the node result, and the loop then starts again with it.
        if (a.callbacks.branchHook && hostInterval(&r)) continue;
        // A node whose bound does not beat the cutoff is pruned.
        if (curV <= cutoff) {
          back = true;
          break;
        }
        intInf = buildCandidates();
        const int32_t pieceInf = sp.pieceSets() > 0 ? sp.infeasiblePieceSets(lp) : 0;
        const int32_t sosInf = sp.markedSets() > 0 ? sp.infeasibleSosSets(lp) : 0;
        const int32_t setInf = pieceInf + sosInf + (sp.enumeratorSets() > 0 ? sp.infeasibleEnumeratorSets() : 0);
        // All integers and all sets satisfied: the node's solution becomes a candidate incumbent
        // and the node is closed.
        if (intInf + setInf == 0) {
          acceptIncumbent(curV);
          back = true;
          break;
        }
        if (intInf == 0 && pieceInf == 0) {
          // Only marked sets of type 1 are violated: branch on one of them.
          intInf = setInf;
          const int pushed = pushSosSet();
          if (pushed < 0) break;
          if (pushed == 0) {
            back = true;
            break;
          }
          curBound = curV;
          r = lp.resolve(cutoff, a.opt.stopNode);
          if (debug >= 2) traceResult(r == NodeLpResult::kOptimal, lp.objective());
          continue;
        }
        if (intInf == 0) {
          // Only piecewise sets are violated: branch on one of them.
          SetLevel sl;
          if (!sp.choosePieceBranch(lp, &sl)) {
            back = true;
            break;
          }
          intInf = setInf;
          if (!pushPiece(sl)) break;
          curBound = curV;
          r = lp.resolve(cutoff, a.opt.stopNode);
          if (debug >= 2) traceResult(r == NodeLpResult::kOptimal, lp.objective());
          continue;
        }
        // false from penalties prunes the node.
        if (!penalties(curV)) {
          back = true;
          break;
        }
        Choice c = choose();
        if (c.cand < 0) {
          back = true;
          break;
        }
        progressEvent(kEventNodeEvaluated, curV, &cands[static_cast<size_t>(c.cand)], c.up);
        c = hostBranchChoice(c);
        if (userStop) break;
        const Candidate& cd = cands[static_cast<size_t>(c.cand)];
        const double altPen = c.up ? cd.downPen : cd.upPen;
        // The alternative's bound uses the other direction's penalty, floored by penaltyBound:
        // curV 100, penalty 3 and penaltyBound 5 give 95.
        const double altBound = curV - std::max(altPen, penaltyBound);
        // The other direction may go to another search area.
        const bool handed = link.family && c.alternative && splitNode(*this, cd, c.up, altBound);
        // The dive's fixings go on the path before the branch level; false only on a full path,
        // which has already set the termination flags.
        if (!reducedCostDive(cd.col)) break;
        if (!push(cd, c.up, !handed && c.alternative && altBound > cutoff, altBound)) {
          // Without noValue the push failed on a full path and the terminated flag ends the loop.
          back = noValue;
          noValue = false;
          break;
        }
        curBound = curV;
        r = lp.resolve(cutoff, a.opt.stopNode);
        if (debug >= 2) traceResult(r == NodeLpResult::kOptimal, lp.objective());
        continue;
      }
      case NodeLpResult::kInfeasible: back = true; break;
      case NodeLpResult::kNodeCap:
        // The node is dropped unproven: finish then reports the tree incomplete and only the
        // root's bound.
        lostNodes = true;
        back = true;
        break;
      case NodeLpResult::kTimeLimit:
        // Time and iteration limits inside the node LP end the search with the matching status.
        solSts = lp.userBreak() ? 4 : 3;
        flags |= kSearchTerminated;
        break;
      case NodeLpResult::kIterLimit:
        solSts = 2;
        flags |= kSearchTerminated;
        break;
      case NodeLpResult::kFailed:
        flags |= kSearchOverflow | kSearchTerminated;
        solSts = 9;
        break;
    }
    if (flags & kSearchTerminated) break;
    if (back) {
      bool done = false;
      r = backtrack(&done);
      if (done) {
        flags |= kSearchTreeDone;
        break;
      }
      if (debug >= 2) traceResult(r == NodeLpResult::kOptimal, lp.objective());
    }
  }
  // A handed-over subtree ends here; its owner's endFamily takes over its results, and only the
  // owner finishes.
  if (link.subtree) return;
  if (concurrent) endConcurrent(*this);
  if (link.own) endFamily(*this);
  finish();
}

void MipSearch::finish() {
  const bool complete = (flags & kSearchTreeDone) != 0 && !lostNodes;
  // The node being worked on when the search stopped still bounds its subtree.
  // With a node dropped unproven only the root's bound is sure.
  double bound = complete ? incumbentV : (lostNodes ? rootV : bestBoundNow(curV));
  if (complete && solutions == 0) bound = kMinusInf;
  st.hasIncumbent = solutions > 0;
  st.solutions = solutions;
  st.branches = branches;
  st.pathPushes = pushes;
  st.nodeLps = nodesSolved;
  st.treeComplete = complete;
  st.pathFull = (flags & kSearchOverflow) != 0;
  st.incumbent = solutions > 0 ? lp.callerObjective(incumbentV) : 0.0;
  // With no bound, 1e200 is reported in the objective's own sense.
  st.bestBound = bound > kMinusInf ? lp.callerObjective(bound) : (a.opt.maximize ? -1e200 : 1e200);
  if (solSts == 8) {
    // Path overflow: the search ends with what it has and says how to go on.
    if (const CodeRow* row = findCodeRow(930)) {
      LineBuffer& lb = lineOf(a);
      lineClear(lb);
      appendText(lb, "KZSOLV");
      appendText(lb, row->text[0]);
      putLine(a, 12);
    }
  }
  int16_t modSts;
  if (solutions > 0) {
    // modSts 1 only with the normal status and either a complete tree or a bound within tolP of
    // the incumbent.
    const bool closed = solSts == 1 && (complete || bound <= incumbentV + tolP);
    modSts = closed ? 1 : 2;
  } else {
    modSts = solSts == 1 && complete ? 10 : 9;
  }
  // An LP failure becomes status 1 after modSts has used it.
  if (solSts == 9) solSts = 1;
  banner();
  // Back to the continuous bounds.
  while (depth >= 0) {
    const Level& l = path[static_cast<size_t>(depth)];
    undoFixings(l.fixEnd);
    lp.setBounds(l.col, l.savedLo, l.savedUp);
    undoFixings(l.fixBegin);
    --depth;
  }
  undoFixings(0);
  if (solutions > 0) {
    // The incumbent again, with its integer columns fixed, so that the duals
    // and the reports describe it.
    holdIncumbent();
    // Solved without a cutoff and without a stop on nodes so that the fixed LP is taken to its
    // optimum.
    const NodeLpResult r = lp.resolve(kMinusInf, 0);
    // When the fixed LP does not solve, the values the search found stand.
    if (r != NodeLpResult::kOptimal) lp.restoreValues(incX);
  }
  // 0 is passed when an incumbent exists, 12 otherwise, with both statuses.
  lp.endSearch(solutions > 0 ? 0 : 12, modSts, solSts);
}

void runMipSearch(ModelArea& a) {
  if (!a.lp) return;
  MipSearch search(a);
  search.run();
}

}  // namespace kz
