// Column rules and piecewise-linear sets of the search.
#include "mip/special.h"

#include <algorithm>
#include <cmath>

#include "frame/limits.h"
#include "model/settings.h"
#include "model/store.h"
#include "model/store_ops.h"

namespace kz {

// Must run before any other member. Every array the other methods index (rules, set ranges, rank
// pool, levels) is sized here from the model, with columns numbered 1..n and slot 0 unused. The lp
// argument is not read.
void SpecialSets::setUp(const ModelArea& a, const NodeLp& lp, int32_t pathCapacity) {
  const ModelStore& s = a.store;
  const int32_t n = s.n;
  tol_.lower = a.opt.lTolerance;
  tol_.upper = a.opt.uTolerance;
  tol_.binary = a.opt.bvTolerance;
  tol_.entry = tranEntry(a);
  tol_.primal = primalTolerance(a);
  tol_.coarse = a.opt.coarse > 0.0 ? a.opt.coarse : 1.0;
  // Slot 0 and removed columns keep a default-constructed rule.
  rules_.assign(static_cast<size_t>(n) + 1, ColumnRule{});
  priority_ = s.attached.priority;
  for (int32_t j = 1; j <= n; ++j) {
    const uint32_t k = s.kind[j];
    if (k & kKindRemoved) continue;
    ColumnRule& r = rules_[static_cast<size_t>(j)];
    // The attached and bound arrays are 0-based, hence j - 1. A missing array reads as increment
    // 0, lower bound 0 and an infinite upper bound.
    const double inc = s.attached.increment ? s.attached.increment[j - 1] : 0.0;
    const double lo = s.bndmin ? s.bndmin[j - 1] : 0.0;
    const double up = s.bndmax ? s.bndmax[j - 1] : kInfOut;
    if (k & kKindAnySemi) {
      r.cls = (k & kKindSemi2) ? ColumnClass::kSemi2 : ColumnClass::kSemi1;
      r.integer = (k & kKindIntegral) != 0;
      r.increment = inc;
      // A negative lower bound gives threshold 0.
      r.threshold = std::max(lo, 0.0);
      r.upper = up;
      if (r.integer) {
        // The threshold of a semi-continuous integer lies on its grid.
        const Rounded g = roundOnGrid(inc, tol_, r.threshold);
        // Type 1 rounds the threshold up onto the grid and type 2 rounds it down, while the upper
        // bound always rounds down. With increment 2 and threshold 3, type 1 gets 4 and type 2
        // gets 2.
        r.threshold = r.cls == ColumnClass::kSemi1 ? g.up : g.down;
        if (!upperInfinite(up)) r.upper = roundOnGrid(inc, tol_, up).down;
      }
      // A type 2 column with no finite upper bound takes its threshold as its upper value.
      if (r.cls == ColumnClass::kSemi2 && upperInfinite(r.upper)) r.upper = r.threshold;
    } else if (k & kKindBinary) {
      r.cls = ColumnClass::kBinary;
    } else if (k & kKindInteger) {
      r.cls = ColumnClass::kInteger;
      r.increment = inc;
      // The grid is offset by the lower bound only when the kind asks for it and that bound is
      // finite.
      if ((k & kKindIncFromLower) && !lowerInfinite(lo)) r.anchor = lo;
    }
  }
  // Piecewise-linear sets: the members of each marked row in storage
  // order, with their coefficients as reference values.
  std::vector<int32_t> setOf(static_cast<size_t>(s.total) + 2, -1);
  int32_t sets = 0;
  // Sets are numbered in row order, and removed rows never form a set.
  for (int32_t i = s.obj + 1; i <= s.total; ++i)
    if (s.auxRow && (s.auxRow[i] & kAuxRowPiecewise) && !(s.kind[i] & kKindRemoved)) setOf[static_cast<size_t>(i)] = sets++;
  pwStart_.assign(static_cast<size_t>(sets) + 1, 0);
  std::vector<double> weight;
  if (sets > 0) {
    // First pass: count the nonzero entries of each set into pwStart_[t + 1]. The objective row
    // (0) and row numbers from m on are skipped here and in the fill pass.
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
        const int32_t r = s.rownos[p];
        if (r <= 0 || r >= s.m || s.a[p] == 0.0) continue;
        const int32_t t = setOf[static_cast<size_t>(s.obj + r)];
        if (t >= 0) ++pwStart_[static_cast<size_t>(t) + 1];
      }
    // Prefix sums make set t occupy [pwStart_[t], pwStart_[t + 1]) of pwCol_. Counts 3 and 2 give
    // starts 0, 3, 5.
    for (int32_t t = 0; t < sets; ++t) pwStart_[static_cast<size_t>(t) + 1] += pwStart_[static_cast<size_t>(t)];
    pwCol_.assign(static_cast<size_t>(pwStart_.back()), 0);
    weight.assign(pwCol_.size(), 0.0);
    // at holds each set's next free slot. Filling column by column leaves the members of a set in
    // ascending column order.
    std::vector<int32_t> at(pwStart_.begin(), pwStart_.end() - 1);
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
        const int32_t r = s.rownos[p];
        if (r <= 0 || r >= s.m || s.a[p] == 0.0) continue;
        const int32_t t = setOf[static_cast<size_t>(s.obj + r)];
        if (t < 0) continue;
        double v = s.a[p];
        // In scaled storage the entry is multiplied by the column scale and divided by the row
        // scale before it is used as a reference value.
        if (s.scaled && s.scale) v = v * s.scale[j] / s.scale[s.obj + r];
        const size_t q = static_cast<size_t>(at[static_cast<size_t>(t)]++);
        pwCol_[q] = j;
        weight[q] = v;
      }
  }
  // A member is a discontinuity point when its successor has the same
  // reference value (the function jumps there), unless the whole set has
  // one reference value (a set given by its order alone).
  pwDisc_.assign(pwCol_.size(), 0);
  extraLevels_ = 0;
  for (int32_t t = 0; t < sets; ++t) {
    const int32_t b = pwStart_[static_cast<size_t>(t)], e = pwStart_[static_cast<size_t>(t) + 1];
    // Each piecewise member reserves one extra path level.
    extraLevels_ += std::max(0, e - b);
    bool allSame = true;
    // A set of one member counts as all-same and gets no marks.
    for (int32_t p = b + 1; p < e; ++p) allSame = allSame && weight[static_cast<size_t>(p)] == weight[static_cast<size_t>(b)];
    if (allSame) continue;
    for (int32_t p = b; p + 1 < e; ++p) {
      const double w0 = weight[static_cast<size_t>(p)], w1 = weight[static_cast<size_t>(p) + 1];
      // Equality is relative: |w0 - w1| <= 1e-12 * max(1, |w0|). Weights 2, 5, 5, 8 mark only
      // position 1, and the last member is never marked.
      if (std::fabs(w0 - w1) <= 1e-12 * std::max(1.0, std::fabs(w0))) pwDisc_[static_cast<size_t>(p)] = 1;
    }
  }
  // SOS rows: set-packing rows of binaries (unit entries, upper bound 1,
  // lower bound 0, 1 or none), read from the unscaled entries, and the
  // rows marked as sets of type 1 whatever their members and bounds.
  sosStart_.assign(1, 0);
  sosCol_.clear();
  sosMarked_.clear();
  // All offsets start at 0, so every column reads as a member of no SOS row when no set is built.
  colSosStart_.assign(static_cast<size_t>(n) + 2, 0);
  colSos_.clear();
  enumerators_ = s.enumerators;
  // Set-packing rows are looked for only when the sos option is on and the model has binaries.
  // Marked rows are taken in any case.
  const bool packing = a.opt.sos != 0 && s.binaries > 0;
  if (packing || s.sos1Rows > 0) {
    const int32_t m = s.m;
    std::vector<int8_t> ok(static_cast<size_t>(m), 0);  // 1 packing row, 2 marked set
    std::vector<int32_t> count(static_cast<size_t>(m), 0);
    for (int32_t r = 1; r < m; ++r) {
      const int32_t i = s.obj + r;
      // Piecewise rows never double as SOS rows, and the marked flag wins before any bound test.
      if ((s.kind[i] & kKindRemoved) || (s.auxRow && (s.auxRow[i] & kAuxRowPiecewise))) continue;
      if (s.kind[i] & kKindSos1Row) {
        ok[static_cast<size_t>(r)] = 2;
        continue;
      }
      if (!packing) continue;
      // Row bounds follow the n column bounds. A missing upper-bound array reads as 0, so no
      // packing row is found then.
      const double lo = s.bndmin ? s.bndmin[n + r] : 0.0, up = s.bndmax ? s.bndmax[n + r] : 0.0;
      if (up == 1.0 && (lo <= 0.0 || lo == 1.0)) ok[static_cast<size_t>(r)] = 1;
    }
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
        const int32_t r = s.rownos[p];
        // This pass counts the members of every candidate row. It drops a packing row at its first
        // member that is not an unremoved, non-semi binary, or whose unscaled coefficient is off 1
        // by more than 1e-12. Once a row is dropped, its later entries are skipped.
        if (r <= 0 || r >= m || !ok[static_cast<size_t>(r)] || s.a[p] == 0.0) continue;
        if (ok[static_cast<size_t>(r)] == 1) {
          double v = s.a[p];
          if (s.scaled && s.scale) v = v * s.scale[j] / s.scale[s.obj + r];
          const bool bin = (s.kind[j] & kKindBinary) && !(s.kind[j] & (kKindRemoved | kKindAnySemi));
          if (!bin || std::fabs(v - 1.0) > 1e-12) ok[static_cast<size_t>(r)] = 0;
        }
        ++count[static_cast<size_t>(r)];
      }
    std::vector<int32_t> rowSet(static_cast<size_t>(m), -1);
    // Only rows with at least two members become sets, numbered in row order; sosMarked_ runs
    // parallel to them.
    for (int32_t r = 1; r < m; ++r)
      if (ok[static_cast<size_t>(r)] && count[static_cast<size_t>(r)] >= 2) {
        rowSet[static_cast<size_t>(r)] = static_cast<int32_t>(sosStart_.size()) - 1;
        sosStart_.push_back(sosStart_.back() + count[static_cast<size_t>(r)]);
        sosMarked_.push_back(ok[static_cast<size_t>(r)] == 2 ? 1 : 0);
      }
    sosCol_.assign(static_cast<size_t>(sosStart_.back()), 0);
    std::vector<int32_t> at(sosStart_.begin(), sosStart_.end() - 1);
    std::vector<std::vector<int32_t>> perCol(static_cast<size_t>(n) + 1);
    // Second pass: fill each set's members in column order and list, per column, every set that
    // holds it.
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
        const int32_t r = s.rownos[p];
        if (r <= 0 || r >= m || rowSet[static_cast<size_t>(r)] < 0 || s.a[p] == 0.0) continue;
        const int32_t t = rowSet[static_cast<size_t>(r)];
        sosCol_[static_cast<size_t>(at[static_cast<size_t>(t)]++)] = j;
        perCol[static_cast<size_t>(j)].push_back(t);
      }
    for (int32_t j = 1; j <= n; ++j) {
      auto& v = perCol[static_cast<size_t>(j)];
      // The set row of a column is the one with the most members.
      std::stable_sort(v.begin(), v.end(), [&](int32_t x, int32_t y) {
        return sosStart_[static_cast<size_t>(x) + 1] - sosStart_[static_cast<size_t>(x)] >
               sosStart_[static_cast<size_t>(y) + 1] - sosStart_[static_cast<size_t>(y)];
      });
      colSosStart_[static_cast<size_t>(j) + 1] = colSosStart_[static_cast<size_t>(j)] + static_cast<int32_t>(v.size());
      colSos_.insert(colSos_.end(), v.begin(), v.end());
    }
  }
  colSosStart_[static_cast<size_t>(n) + 1] = colSosStart_[static_cast<size_t>(n)];
  markedCount_ = 0;
  // Each marked set reserves one path level per member, added after the piecewise levels.
  for (size_t t = 0; t < sosMarked_.size(); ++t)
    if (sosMarked_[t]) {
      ++markedCount_;
      extraLevels_ += sosStart_[t + 1] - sosStart_[t];
    }
  sosBad_.assign(sosMarked_.size(), 0);
  sosBadCount_ = 0;
  // The rank pool holds the ranked members of every level on the path at once (see beginLevel).
  // The levels vector gets one record per depth up to pathCapacity + extraLevels_.
  rankPool_.assign(2 * static_cast<size_t>(n) + static_cast<size_t>(pathCapacity) + static_cast<size_t>(extraLevels_) + 16, 0);
  score_.assign(static_cast<size_t>(n) + 1, 0.0);
  pwBad_.assign(static_cast<size_t>(sets), 0);
  levels.assign(static_cast<size_t>(pathCapacity + extraLevels_) + 1, SetLevel{});
  (void)lp;
}

// Rounds v to the nearer grid neighbour, with ties going down. Binary, integer and integral
// semi-continuous columns are boxed at that value, snapped to 0 within the lower tolerance. A
// continuous type 1 column is fixed at 0 when v is at most the primal tolerance, else kept in
// [threshold, infinite). A continuous type 2 column keeps (-infinite, threshold] up to threshold
// plus the lower tolerance, else it is fixed at its upper value. Other columns stay free.
void SpecialSets::incumbentBox(int32_t j, double v, double* lo, double* hi) const {
  const ColumnRule& r = rules_[static_cast<size_t>(j)];
  const Rounded g = roundValue(r, tol_, v);
  const double near = std::fabs(v - g.down) <= std::fabs(g.up - v) ? g.down : g.up;
  *lo = *hi = near;
  if (r.integer || r.cls == ColumnClass::kBinary || r.cls == ColumnClass::kInteger) {
    if (std::fabs(near) <= tol_.lower) *lo = *hi = 0.0;
    return;
  }
  if (r.cls == ColumnClass::kSemi1) {
    if (v <= tol_.primal) {
      *lo = *hi = 0.0;
    } else {
      *lo = r.threshold;
      *hi = kInfOut;
    }
  } else if (r.cls == ColumnClass::kSemi2) {
    if (v <= r.threshold + tol_.lower) {
      *lo = -kInfOut;
      *hi = r.threshold;
    } else {
      *lo = *hi = r.upper;
    }
  } else {
    *lo = -kInfOut;
    *hi = kInfOut;
  }
}

// Resets the record at depth d. Its rank region starts right after the members ranked at depth d -
// 1, so levels must be begun in depth order; beginning depth d again reuses its region.
void SpecialSets::beginLevel(int32_t d) {
  SetLevel& l = levels[static_cast<size_t>(d)];
  l = SetLevel{};
  if (d > 0) {
    const SetLevel& p = levels[static_cast<size_t>(d) - 1];
    l.rankBegin = p.rankBegin + p.rankCount;
  }
}

// Candidates are the other members of the row that have room to move and can still reach 0.
int32_t SpecialSets::rankSosDown(const NodeLp& lp, int32_t d, int32_t j, int32_t set) {
  SetLevel& l = levels[static_cast<size_t>(d)];
  l.rankCount = 0;
  if (!sosMember(j)) return 0;
  const int32_t r = set >= 0 ? set : colSos_[static_cast<size_t>(colSosStart_[static_cast<size_t>(j)])];
  int32_t* out = rankPool_.data() + l.rankBegin;
  const int32_t room = static_cast<int32_t>(rankPool_.size()) - l.rankBegin;
  int32_t c = 0;
  for (int32_t p = sosStart_[static_cast<size_t>(r)]; p < sosStart_[static_cast<size_t>(r) + 1]; ++p) {
    const int32_t k = sosCol_[static_cast<size_t>(p)];
    if (k == j || lp.upper(k) <= lp.lower(k) || !mayBeZero(lp, k)) continue;
    // Only members of the same or a better priority.
    if (priority_ && priority_[k - 1] > priority_[j - 1]) continue;
    // Overflowing the pool's remaining room returns 0 with rankCount 0, so the down branch then
    // fixes nothing.
    if (c >= room) return 0;
    // Basic members by their value (likely to be 1 last), nonbasic ones
    // by their reduced cost (the dearest first).
    score_[static_cast<size_t>(k)] = lp.basic(k) ? lp.callerValue(k) + 1.0 : -std::fabs(lp.reducedCost(k));
    out[c++] = k;
  }
  // Sorts by ascending score, with ties broken by column. Nonbasic members (score -|reduced cost|,
  // at most 0) come first, largest reduced cost leading. Reduced costs 3 and 1 and a basic value
  // 0.4 score -3, -1 and 1.4, in that order.
  std::sort(out, out + c, [&](int32_t x, int32_t y) {
    return score_[static_cast<size_t>(x)] < score_[static_cast<size_t>(y)] || (score_[static_cast<size_t>(x)] == score_[static_cast<size_t>(y)] && x < y);
  });
  l.rankCount = c;
  return c;
}

// Maps caller value 0 into the LP's internal values and widens the primal tolerance by the
// column's slope. A tolerance of 1e-6 with slope 2 allows 5e-7 beyond each bound.
bool SpecialSets::mayBeZero(const NodeLp& lp, int32_t j) const {
  const double x = lp.internalValue(j, 0.0);
  const double slack = tol_.primal / std::fabs(lp.slope(j));
  return lp.lower(j) <= x + slack && x - slack <= lp.upper(j);
}

// Records the violated marked sets in sosBad_ for chooseSosBranch, so it must run first at each
// point. sosBad_ has one slot per SOS row.
int32_t SpecialSets::infeasibleSosSets(const NodeLp& lp) {
  int32_t bad = 0;
  if (markedCount_ > 0)
    for (int32_t t = 0; t < sosRows(); ++t) {
      if (!sosMarked_[static_cast<size_t>(t)]) continue;
      int32_t nonzero = 0;
      // Counting stops at two nonzero members, which already violate the set.
      for (int32_t p = sosStart_[static_cast<size_t>(t)]; p < sosStart_[static_cast<size_t>(t) + 1] && nonzero < 2; ++p)
        if (std::fabs(lp.callerValue(sosCol_[static_cast<size_t>(p)])) > tol_.primal) ++nonzero;
      if (nonzero > 1) sosBad_[static_cast<size_t>(bad++)] = t;
    }
  sosBadCount_ = bad;
  return bad;
}

bool SpecialSets::chooseSosBranch(const NodeLp& lp, SosChoice* out) const {
  // The violated set with the most nonzero members; in it the member of
  // the largest magnitude. When it carries most of the set it keeps the
  // set (up), else it leaves with a ranked half of the others (down).
  int32_t bestCount = 0;
  // Sets are scanned in the order infeasibleSosSets recorded them. A set with two members that
  // cannot be 0 ends the scan with false, even after an earlier choice. A set with exactly one
  // such member is taken at once as a forced up branch.
  for (int32_t i = 0; i < sosBadCount_; ++i) {
    const int32_t t = sosBad_[static_cast<size_t>(i)];
    int32_t nonzero = 0, forced = 0, forcedCol = 0, big = 0;
    double bigV = -1.0, sum = 0.0;
    for (int32_t p = sosStart_[static_cast<size_t>(t)]; p < sosStart_[static_cast<size_t>(t) + 1]; ++p) {
      const int32_t k = sosCol_[static_cast<size_t>(p)];
      const double v = std::fabs(lp.callerValue(k));
      if (!mayBeZero(lp, k)) {
        ++forced;
        forcedCol = k;
      }
      if (v <= tol_.primal) continue;
      ++nonzero;
      sum += v;
      if (v > bigV) {
        bigV = v;
        big = k;
      }
    }
    if (forced > 1) return false;  // two members that cannot be 0
    if (forced == 1) {
      out->set = t;
      out->col = forcedCol;
      out->up = true;
      out->alternative = false;
      return true;
    }
    // Strict > keeps the first set on ties. Up wins when the largest value is at least the sum of
    // the rest: 0.6, 0.3, 0.1 branch up; 0.4, 0.35, 0.25 branch down.
    if (nonzero > bestCount) {
      bestCount = nonzero;
      out->set = t;
      out->col = big;
      out->up = bigV >= sum - bigV;
      out->alternative = true;
    }
  }
  return bestCount > 0;
}

// True only for a column with equal bounds whose caller value at its lower bound is within the
// primal tolerance of 0.
bool SpecialSets::fixedAtZero(const NodeLp& lp, int32_t j) const {
  if (lp.upper(j) - lp.lower(j) > 0.0) return false;
  return std::fabs(lp.callerValue(j, lp.lower(j))) <= tol_.primal;
}

namespace {

// First and last nonzero positions of a set and whether it violates the
// set condition.
struct Span {
  int32_t first = -1, last = -1, count = 0;
};

}  // namespace

// Records the violated sets in pwBad_ (one slot per set) for choosePieceBranch, so it must run
// first. Positions are counted from the set's start.
int32_t SpecialSets::infeasiblePieceSets(const NodeLp& lp) {
  int32_t bad = 0;
  const int32_t sets = pieceSets();
  for (int32_t t = 0; t < sets; ++t) {
    const int32_t b = pwStart_[static_cast<size_t>(t)], e = pwStart_[static_cast<size_t>(t) + 1];
    Span sp;
    for (int32_t p = b; p < e; ++p) {
      const int32_t j = pwCol_[static_cast<size_t>(p)];
      if (std::fabs(lp.callerValue(j)) <= tol_.primal) continue;
      if (sp.first < 0) sp.first = p - b;
      sp.last = p - b;
      ++sp.count;
    }
    // Nonzero members at positions 2 and 4 violate the set. So do positions 2 and 3 when position
    // 2 is a discontinuity point; otherwise 2 and 3 are allowed.
    const bool infeasible = sp.count > 2 || (sp.count == 2 && (sp.last != sp.first + 1 || pwDisc_[static_cast<size_t>(b + sp.first)]));
    if (infeasible) pwBad_[static_cast<size_t>(bad++)] = t;
  }
  badCount_ = bad;
  return bad;
}

bool SpecialSets::choosePieceBranch(const NodeLp& lp, SetLevel* out) {
  // The infeasible set whose nonzero members lie widest apart; its split
  // lies in the middle of them (a discontinuity point between two
  // neighbours splits them apart).
  int32_t best = -1, bestWidth = -1, bestSplit = 0;
  double bestLeft = 0.0, bestRight = 0.0;
  for (int32_t i = 0; i < badCount_; ++i) {
    const int32_t t = pwBad_[static_cast<size_t>(i)];
    const int32_t b = pwStart_[static_cast<size_t>(t)], e = pwStart_[static_cast<size_t>(t) + 1];
    int32_t first = -1, last = -1;
    for (int32_t p = b; p < e; ++p)
      if (std::fabs(lp.callerValue(pwCol_[static_cast<size_t>(p)])) > tol_.primal) {
        if (first < 0) first = p - b;
        last = p - b;
      }
    // A set needs two distinct nonzero positions to be split.
    if (first < 0 || last <= first) continue;
    int32_t split;
    if (last - first >= 2) {
      // Nonzero positions 1 and 5 give split 3.
      split = (first + last) / 2;
      // Next to a discontinuity point the split can separate it from its
      // successor instead.
    } else {
      split = first;  // two neighbours, the first a discontinuity point
    }
    const bool disc = pwDisc_[static_cast<size_t>(b + split)] != 0;
    // The left sum covers positions before the split, plus the split member when it is a
    // discontinuity point. The right sum covers positions after it; a split member that is not a
    // discontinuity point counts on neither side.
    double left = 0.0, right = 0.0;
    for (int32_t p = b; p < e; ++p) {
      const double v = std::fabs(lp.callerValue(pwCol_[static_cast<size_t>(p)]));
      const int32_t pos = p - b;
      if (pos < split || (pos == split && disc)) left += v;
      if (pos > split) right += v;
    }
    // Strict > keeps the first set among equal widths.
    if (last - first > bestWidth) {
      best = t;
      bestWidth = last - first;
      bestSplit = split;
      bestLeft = left;
      bestRight = right;
    }
  }
  if (best < 0) return false;
  // Kind 3 marks the level as piecewise, and applyPiece reads its set, split and code.
  out->kind = 3;
  out->set = best;
  out->split = bestSplit;
  out->flipped = false;
  // First the side that keeps more of the current point.
  out->code = bestLeft >= bestRight ? 1 : 2;
  return true;
}

}  // namespace kz
