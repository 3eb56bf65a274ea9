// The simplex presolve's reductions: empty, free, singleton, redundant,
// duplicate and forcing rows; fixed, empty, dominated, duplicate and
// implied-free singleton columns; row sides the activity never reaches; the
// infeasibility explanation when the bounds cannot be met.
#include "prep/presolve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "frame/output.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "prep/mip_presolve.h"
#include "prep/presolve_ops.h"

namespace kz {
namespace {

constexpr uint32_t kBitColumnSingletons = 0x1;
constexpr uint32_t kBitSingletonRows = 0x2;
constexpr uint32_t kBitImpliedBounds = 0x8;
constexpr uint32_t kBitForcing = 0x10;
constexpr uint32_t kBitRowSides = 0x20;
constexpr uint32_t kBitDuplicateRows = 0x40;
constexpr uint32_t kBitRedundant = 0x80;
constexpr uint32_t kBitDominated = 0x100;
constexpr uint32_t kBitApproximate = 0x800;
constexpr uint32_t kBitBoundReports = 0x80000;
constexpr int32_t kMinRows = 11;      // fewer active rows end the reductions
constexpr int32_t kMaxPasses = 11;
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr double kImpliedLimit = 16777216.0;  // implied bounds beyond 2^24 are not applied

struct Activity {
  double lo = 0.0, up = 0.0;    // finite parts of the activity bounds
  int32_t loInf = 0, upInf = 0;  // infinite contributions to each side
};

class Reducer {
 public:
  Reducer(ModelArea& a, PresolveState& st, uint32_t mask)
      : a_(a), s_(a.store), st_(st), mask_(mask), eps_(tranEntry(a)), tol_(primalTolerance(a)) {}

  void run();
  int32_t activeRowsAtStart() const { return startRows_; }

 private:
  ModelArea& a_;
  ModelStore& s_;
  PresolveState& st_;
  uint32_t mask_;
  double eps_, tol_;
  std::vector<int32_t> rowCount_, colCount_;
  // Per column: the row whose activity gave its present lower / upper
  // bound (0 when the bound is not an implied one), and the bound it had
  // before the implied ones.
  std::vector<int32_t> impliedLoRow_, impliedUpRow_;
  std::vector<double> plainLo_, plainUp_;
  int32_t activeRows_ = 0;
  int32_t startRows_ = 0;
  bool stop_ = false;
  bool changed_ = false;

  double margin_ = 0.0;  // approximate mode: the outward margin of the next implied bound

  bool approximate() const { return (mask_ & kBitApproximate) != 0; }
  bool gone(int32_t i) const { return (s_.kind[i] & kKindRemoved) != 0; }
  bool special(int32_t j) const { return (s_.kind[j] & (kKindIntegral | kKindAnySemi)) != 0; }

  // Calls f(row item, coefficient) over the active constraint rows of column j.
  template <class F>
  void forColumn(int32_t j, F f) const {
    for (int32_t p = colBegin(s_, j); p < colEnd(s_, j); ++p) {
      const int32_t r = s_.rownos[p];
      if (r <= 0 || r >= s_.m || s_.a[p] == 0.0) continue;
      const int32_t i = s_.obj + r;
      if (!gone(i)) f(i, s_.a[p]);
    }
  }
  // Calls f(column, coefficient) over the active columns of row r.
  template <class F>
  void forRow(int32_t r, F f) const {
    for (int32_t p = s_.rowStart[r]; p < s_.rowStart[r + 1]; ++p) {
      const int32_t j = s_.rowCol[p];
      if (j > s_.n || s_.rowVal[p] == 0.0 || gone(j)) continue;
      f(j, s_.rowVal[p]);
    }
  }

  // The column's cost as stored (the caller's sense) with what the
  // reductions moved onto it.
  double rawCost(int32_t j) const {
    double c = st_.costShift.empty() ? 0.0 : st_.costShift[static_cast<size_t>(j)];
    for (int32_t p = colBegin(s_, j); p < colEnd(s_, j); ++p)
      if (s_.rownos[p] == 0) c += s_.a[p];
    return c;
  }
  double cost(int32_t j) const {
    const double c = rawCost(j);
    return maximizing(a_) ? -c : c;
  }

  Activity activity(int32_t r) const {
    Activity t;
    forRow(r, [&](int32_t j, double v) {
      const double L = s_.lo[j], U = s_.up[j];
      const double atLow = v > 0 ? L : U, atHigh = v > 0 ? U : L;
      if (v > 0 ? lowerInfinite(atLow) : upperInfinite(atLow)) ++t.loInf;
      else t.lo += v * atLow;
      if (v > 0 ? upperInfinite(atHigh) : lowerInfinite(atHigh)) ++t.upInf;
      else t.up += v * atHigh;
    });
    return t;
  }

  // A record the postsolve replays that is not on the caller's stack.
  void pushInternal(int32_t code, int32_t item, int32_t other, double value, double lower, double upper) {
    st_.stack.push_back({code, item, other, value, lower, upper});
  }
  void push(int32_t code, int32_t item, int32_t other = 0, double value = 0.0, double lower = kNoValue,
            double upper = kNoValue) {
    pushRecord(s_, st_, {code, item, other, value, lower, upper});
  }
  // A record on the caller's stack only (the first of a two-record removal).
  void pushVisible(int32_t code, int32_t item) { pushVisibleRecord(s_, code, item); }

  void fixColumn(int32_t j, double v, int32_t code) {
    removeColumnAt(s_, st_, j, v, &rowCount_);
    colCount_[static_cast<size_t>(j)] = 0;
    push(code, j, 0, v);
    changed_ = true;
  }

  void removeRow(int32_t i, int32_t code, int32_t other = 0, double value = 0.0, double lower = kNoValue,
                 double upper = kNoValue) {
    const int32_t r = i - s_.obj;
    forRow(r, [&](int32_t j, double) {
      --colCount_[static_cast<size_t>(j)];
      ++st_.entriesRemoved;
    });
    rowCount_[static_cast<size_t>(r)] = 0;
    s_.kind[i] = (s_.kind[i] & ~kKindStartMarks) | kKindRemoved;
    ++st_.rowsRemoved;
    --activeRows_;
    push(code, i, other, value, lower, upper);
    changed_ = true;
    if (activeRows_ < kMinRows && code != kPsFreeRow) stop_ = true;
  }

  double rowMargin(double v) const { return (std::fabs(v) + 1.0) * 1e-7 + 10.0 * tol_; }

  void explainRow(int32_t i, const Activity& t);
  void explainColumn(int32_t j, double lower, double upper, int32_t row);
  void boundReports();

  void columnPass(int pass);
  void duplicateColumns();
  bool sameColumn(int32_t j, int32_t k);
  void mergeColumn(int32_t k, int32_t j);
  std::vector<std::pair<int32_t, double>> entriesJ_, entriesK_;
  void rowPass(int pass);
  void columnSingletons();
  void duplicateRows();
  bool sameEntries(int32_t r1, int32_t r2) const;
  void dropUnreachedSides(int32_t i, const Activity& t);
  void impliedBounds(int32_t i, Activity t);
  bool forcingRow(int32_t i, const Activity& t);
  void looseImpliedBounds();
  void singletonRow(int32_t i);
  void emptyColumn(int32_t j);
  void dominatedColumn(int32_t j);
};

// ---- infeasibility explanation ----

void Reducer::explainRow(int32_t i, const Activity& t) {
  char name[512], cname[512], line[1400];
  s_.kind[i] |= kKindPossiblyInfeasible;
  s_.loadInfeasible = true;
  st_.infeasible = true;
  stop_ = true;
  writeTextLine(a_, "**** MODEL INFEASIBILITY ****", kClassTrace);
  itemName(s_, i, name, sizeof name);
  std::snprintf(line, sizeof line, "REVIEW ROW --> %s", name);
  writeTextLine(a_, line, kClassTrace);
  const double cl = t.loInf ? -kInfOut : t.lo, cu = t.upInf ? kInfOut : t.up;
  std::snprintf(line, sizeof line, "  CALCULATED & SUPPLIED BOUNDS  %s   %g <c> %g     %g <s> %g  ", name, cl, cu,
                st_.lo0[static_cast<size_t>(i)], st_.up0[static_cast<size_t>(i)]);
  writeTextLine(a_, line, kClassTrace);
  std::snprintf(line, sizeof line, "  COLUMNS IN ROW %s LEADING TO INFEASIBILITY.", name);
  writeTextLine(a_, line, kClassTrace);
  Activity neg, pos;
  forRow(i - s_.obj, [&](int32_t j, double v) {
    itemName(s_, j, cname, sizeof cname);
    std::snprintf(line, sizeof line, "  Col %s   %g    %g <c> %g     %g <s> %g  %s ", cname, v, s_.lo[j], s_.up[j],
                  st_.lo0[static_cast<size_t>(j)], st_.up0[static_cast<size_t>(j)], "");
    writeTextLine(a_, line, kClassTrace);
    Activity& side = v < 0 ? neg : pos;
    const double L = s_.lo[j], U = s_.up[j];
    const double atLow = v > 0 ? L : U, atHigh = v > 0 ? U : L;
    side.lo += (std::fabs(atLow) >= 1e22) ? (v * atLow > 0 ? kInfOut : -kInfOut) : v * atLow;
    side.up += (std::fabs(atHigh) >= 1e22) ? (v * atHigh > 0 ? kInfOut : -kInfOut) : v * atHigh;
  });
  std::snprintf(line, sizeof line,
                "  %g  <=  NegCoef(%g,%g) + PosCoef(%g,%g)  <=  %g  *** UNABLE TO STAY WITHIN BOUNDS.", s_.lo[i],
                neg.lo, neg.up, pos.lo, pos.up, s_.up[i]);
  writeTextLine(a_, line, kClassTrace);
  boundReports();
}

void Reducer::explainColumn(int32_t j, double lower, double upper, int32_t row) {
  char name[512], rname[512], line[1400];
  s_.kind[j] |= kKindPossiblyInfeasible;
  s_.loadInfeasible = true;
  st_.infeasible = true;
  stop_ = true;
  writeTextLine(a_, "**** MODEL INFEASIBILITY ****", kClassTrace);
  itemName(s_, j, name, sizeof name);
  std::snprintf(line, sizeof line, "INFEASIBLE COLUMN %s    %g <c> %g     %g <s> %g  ", name, lower, upper,
                st_.lo0[static_cast<size_t>(j)], st_.up0[static_cast<size_t>(j)]);
  writeTextLine(a_, line, kClassTrace);
  std::snprintf(line, sizeof line, "POSSIBLE ROWS LEADING TO %s INFEASIBILITY.", name);
  writeTextLine(a_, line, kClassTrace);
  for (int32_t p = colBegin(s_, j); p < colEnd(s_, j); ++p) {
    const int32_t r = s_.rownos[p];
    if (r <= 0 || r >= s_.m) continue;
    const int32_t i = s_.obj + r;
    itemName(s_, i, rname, sizeof rname);
    std::snprintf(line, sizeof line, "  Row %s   %g <c> %g     %g <s> %g  %s", rname, s_.lo[i], s_.up[i],
                  st_.lo0[static_cast<size_t>(i)], st_.up0[static_cast<size_t>(i)],
                  i == row ? " <--- infeasible candicate." : "");
    writeTextLine(a_, line, kClassTrace);
  }
  writeTextLine(a_, "......", kClassTrace);
  boundReports();
}

void Reducer::boundReports() {
  if (!(mask_ & kBitBoundReports)) return;
  char name[512], line[1400];
  writeTextLine(a_, "Column Bound Report", kClassTrace);
  for (int32_t j = 1; j <= s_.n; ++j) {
    itemName(s_, j, name, sizeof name);
    const double L0 = st_.lo0[static_cast<size_t>(j)], U0 = st_.up0[static_cast<size_t>(j)];
    std::snprintf(line, sizeof line, " %d Col: %s   %g <c> %g     %g <i> %g  %s    %s", j - 1 + s_.indexBase, name,
                  s_.lo[j], s_.up[j], L0, U0, gone(j) ? "Removed" : "",
                  lowerInfinite(L0) && upperInfinite(U0) ? "...OrigFree" : "");
    writeTextLine(a_, line, kClassTrace);
  }
  writeTextLine(a_, "Row Bound Report", kClassTrace);
  for (int32_t i = s_.obj + 1; i <= s_.total; ++i) {
    itemName(s_, i, name, sizeof name);
    const double L0 = st_.lo0[static_cast<size_t>(i)], U0 = st_.up0[static_cast<size_t>(i)];
    std::snprintf(line, sizeof line, " %d Row: %s   %g <c> %g     %g <i> %g  %s    %s", i - s_.obj, name, s_.lo[i],
                  s_.up[i], L0, U0, gone(i) ? "Removed" : "",
                  lowerInfinite(L0) && upperInfinite(U0) ? "...OrigFree" : "");
    writeTextLine(a_, line, kClassTrace);
  }
}

// ---- columns ----

// A column without active entries sits at the bound its cost prefers; one
// whose cost pulls it to an infinite bound stays for the simplex to report.
void Reducer::emptyColumn(int32_t j) {
  const double c = cost(j), L = s_.lo[j], U = s_.up[j];
  double v;
  if (c > 0.0) {
    if (lowerInfinite(L)) return;
    v = L;
  } else if (c < 0.0) {
    if (upperInfinite(U)) return;
    v = U;
  } else {
    v = !lowerInfinite(L) ? L : (!upperInfinite(U) ? U : 0.0);
  }
  fixColumn(j, v, kPsDominatedColumn);
}

// A column whose every row is one-sided and leans the same way as its cost
// sits at the bound that both prefer.
void Reducer::dominatedColumn(int32_t j) {
  const double L = s_.lo[j], U = s_.up[j];
  if ((lowerInfinite(L) && upperInfinite(U)) || U == 0.0) return;
  const double c = cost(j);
  int dir = 0;
  bool ok = true;
  forColumn(j, [&](int32_t i, double v) {
    if (!ok) return;
    const bool hasL = !lowerInfinite(s_.lo[i]), hasU = !upperInfinite(s_.up[i]);
    if (!hasL && !hasU) return;
    if (hasL && hasU) {
      ok = false;
      return;
    }
    const int d = (v > 0 ? 1 : -1) * (hasL ? 1 : -1);
    if (dir != 0 && d != dir) ok = false;
    dir = d;
  });
  if (!ok || dir == 0 || dir * c > 0.0) return;
  if (dir > 0) {
    if (!upperInfinite(U)) fixColumn(j, U, kPsDominatedColumn);
  } else if (!lowerInfinite(L)) {
    fixColumn(j, L, kPsDominatedColumn);
  }
}

void Reducer::columnPass(int pass) {
  for (int32_t j = 1; j <= s_.n && !stop_; ++j) {
    if (gone(j) || special(j)) continue;
    const double L = s_.lo[j], U = s_.up[j];
    if (!lowerInfinite(L) && !upperInfinite(U) && U - L <= eps_) {
      if (U < L - tol_) continue;  // crossed: the bound checks have reported it
      double v = L == U ? L : 0.5 * (L + U);
      if (std::fabs(v) <= eps_) v = 0.0;
      fixColumn(j, v, kPsFixedColumn);
      continue;
    }
    if (mask_ == 0 && pass > 0) continue;
    if (colCount_[static_cast<size_t>(j)] == 0) emptyColumn(j);
    else if ((mask_ & kBitDominated) && pass < 3) dominatedColumn(j);
  }
}

// ---- duplicate columns ----

// Whether columns j and k have the same active constraint entries.
bool Reducer::sameColumn(int32_t j, int32_t k) {
  if (colCount_[static_cast<size_t>(j)] != colCount_[static_cast<size_t>(k)]) return false;
  auto collect = [&](int32_t c, std::vector<std::pair<int32_t, double>>& out) {
    out.clear();
    forColumn(c, [&](int32_t i, double v) { out.emplace_back(i, v); });
    std::sort(out.begin(), out.end());
  };
  collect(j, entriesJ_);
  collect(k, entriesK_);
  return entriesJ_ == entriesK_;
}

// Column k leaves into column j, which has the same entries and the same
// cost: x_j + x_k moves as one column. k is held at a finite bound and j's
// range grows by k's: [l_j + l_k - h, u_j + u_k - h] with h the held value.
// The postsolve splits the value again.
void Reducer::mergeColumn(int32_t k, int32_t j) {
  const double lk = s_.lo[k], uk = s_.up[k], lj = s_.lo[j], uj = s_.up[j];
  const double h = !lowerInfinite(lk) ? lk : uk;
  removeColumnAt(s_, st_, k, h, &rowCount_);
  colCount_[static_cast<size_t>(k)] = 0;
  s_.lo[j] = lowerInfinite(lj) || lowerInfinite(lk) ? -kInfOut * 10 : lj + (lk - h);
  s_.up[j] = upperInfinite(uj) || upperInfinite(uk) ? kInfOut * 10 : uj + (uk - h);
  pushInternal(kPsMergedColumn, k, j, h, lj, uj);
  changed_ = true;
}

// Columns with the same constraint entries. With the same cost they move
// as one column (merged); otherwise, when the cheaper one can grow without
// end, the dearer one sits at its lower bound, and when the dearer one can
// fall without end, the cheaper one sits at its upper bound: whatever the
// dearer one carries the cheaper one carries for less.
void Reducer::duplicateColumns() {
  if (st_.integersKept) return;
  std::vector<std::pair<uint64_t, int32_t>> keys;
  for (int32_t j = 1; j <= s_.n; ++j) {
    if (gone(j) || special(j) || colCount_[static_cast<size_t>(j)] == 0) continue;
    uint64_t key = static_cast<uint64_t>(colCount_[static_cast<size_t>(j)]);
    forColumn(j, [&](int32_t i, double v) {
      uint64_t bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      uint64_t e = (static_cast<uint64_t>(i) + 0x9e3779b97f4a7c15ull) * 0xff51afd7ed558ccdull ^ bits;
      e ^= e >> 29;
      e *= 0xc4ceb9fe1a85ec53ull;
      key += e ^ (e >> 32);  // independent of the order of the entries
    });
    keys.emplace_back(key, j);
  }
  std::sort(keys.begin(), keys.end());
  auto implied = [&](int32_t c) {
    const size_t u = static_cast<size_t>(c);
    return impliedLoRow_[u] != 0 || impliedUpRow_[u] != 0;
  };
  for (size_t g = 0; g < keys.size() && !stop_;) {
    size_t h = g + 1;
    while (h < keys.size() && keys[h].first == keys[g].first) ++h;
    const size_t end = std::min(h, g + 64);
    for (size_t p = g; p < end && !stop_; ++p) {
      const int32_t j = keys[p].second;
      for (size_t q = p + 1; q < end && !stop_ && !gone(j); ++q) {
        const int32_t k = keys[q].second;
        if (gone(k) || implied(j) || implied(k) || !sameColumn(j, k)) continue;
        const double cj = cost(j), ck = cost(k);
        if (cj == ck) {
          // k is held at a finite bound: one with none stays.
          if (!lowerInfinite(s_.lo[k]) || !upperInfinite(s_.up[k])) mergeColumn(k, j);
          else if (!lowerInfinite(s_.lo[j]) || !upperInfinite(s_.up[j])) mergeColumn(j, k);
          continue;
        }
        const int32_t cheap = cj < ck ? j : k, dear = cj < ck ? k : j;
        if (upperInfinite(s_.up[cheap]) && !lowerInfinite(s_.lo[dear])) fixColumn(dear, s_.lo[dear], kPsDominatedColumn);
        else if (lowerInfinite(s_.lo[dear]) && !upperInfinite(s_.up[cheap])) fixColumn(cheap, s_.up[cheap], kPsDominatedColumn);
      }
    }
    g = h;
  }
}

// ---- rows ----

// A row with one entry moves its bounds onto the column and leaves.
void Reducer::singletonRow(int32_t i) {
  const int32_t r = i - s_.obj;
  int32_t j = 0;
  double v = 0.0;
  forRow(r, [&](int32_t col, double coef) {
    j = col;
    v = coef;
  });
  if (j == 0 || special(j) || std::fabs(v) < 1e-9) return;
  const double L = s_.lo[i], U = s_.up[i];
  double lo = -kInfOut * 10, up = kInfOut * 10;
  bool hasLo = false, hasUp = false;
  if (v > 0) {
    if (!lowerInfinite(L)) hasLo = true, lo = L / v;
    if (!upperInfinite(U)) hasUp = true, up = U / v;
  } else {
    if (!upperInfinite(U)) hasLo = true, lo = U / v;
    if (!lowerInfinite(L)) hasUp = true, up = L / v;
  }
  double& cl = s_.lo[j];
  double& cu = s_.up[j];
  double movedLo = kNoValue, movedUp = kNoValue;
  int32_t code = kPsSingletonRow;
  if (hasLo && (lowerInfinite(cl) || lo > cl)) {
    if (!upperInfinite(cu) && lo > cu + 32.0 * (std::fabs(lo) + 2.0) * tol_) return explainColumn(j, lo, cu, i);
    if (!upperInfinite(cu) && lo > cu) lo = cu;
    cl = movedLo = lo;
    impliedLoRow_[static_cast<size_t>(j)] = 0;
    code |= v > 0 ? kPsSingletonLower : kPsSingletonUpper;
  }
  if (hasUp && (upperInfinite(cu) || up < cu)) {
    if (!lowerInfinite(cl) && up < cl - 32.0 * (std::fabs(up) + 2.0) * tol_) return explainColumn(j, cl, up, i);
    if (!lowerInfinite(cl) && up < cl) up = cl;
    cu = movedUp = up;
    impliedUpRow_[static_cast<size_t>(j)] = 0;
    code |= v > 0 ? kPsSingletonUpper : kPsSingletonLower;
  }
  removeRow(i, code, j, v, movedLo, movedUp);
}

void Reducer::rowPass(int pass) {
  const bool conflictOff = conflictMode(a_) == 0;
  const bool singletons = pass == 0 ? conflictOff : (mask_ & kBitSingletonRows) != 0;
  for (int32_t r = 1; r < s_.m && !stop_; ++r) {
    const int32_t i = s_.obj + r;
    if (gone(i)) continue;
    const double L = s_.lo[i], U = s_.up[i];
    const int32_t count = rowCount_[static_cast<size_t>(r)];
    if (count == 0) {
      const double m0 = 32.0 * (eps_ + tol_);
      if ((lowerInfinite(L) || L <= m0) && (upperInfinite(U) || U >= -m0)) {
        removeRow(i, kPsEmptyRow);
      } else {
        explainRow(i, Activity{});
      }
      continue;
    }
    if (lowerInfinite(L) && upperInfinite(U)) {
      removeRow(i, kPsFreeRow);
      continue;
    }
    if (count == 1) {
      if (singletons) singletonRow(i);
      continue;
    }
    if (mask_ == 0 && pass > 0) continue;
    const Activity t = activity(r);
    if ((t.loInf == 0 && !upperInfinite(U) && t.lo > U + rowMargin(t.lo)) ||
        (t.upInf == 0 && !lowerInfinite(L) && t.up < L - rowMargin(t.up))) {
      explainRow(i, t);
      return;
    }
    if (mask_ & kBitRedundant) {
      const bool lowSafe = lowerInfinite(L) || (t.loInf == 0 && t.lo >= L - eps_ * (1.0 + std::fabs(L)));
      const bool highSafe = upperInfinite(U) || (t.upInf == 0 && t.up <= U + eps_ * (1.0 + std::fabs(U)));
      if (lowSafe && highSafe) {
        removeRow(i, kPsRedundantRow);
        continue;
      }
    }
    if (mask_ & kBitRowSides) dropUnreachedSides(i, t);
    if ((mask_ & kBitForcing) && pass == 0 && conflictOff && forcingRow(i, t)) continue;
    if (mask_ & kBitImpliedBounds) impliedBounds(i, activity(r));
  }
}

// A row whose activity bound meets a row bound: every column sits at the
// bound that gives it, and the row leaves with them.
bool Reducer::forcingRow(int32_t i, const Activity& t) {
  const int32_t r = i - s_.obj;
  const double L = s_.lo[i], U = s_.up[i];
  int side = 0;
  if (t.upInf == 0 && !lowerInfinite(L) && t.up <= L + eps_ * (1.0 + std::fabs(L))) side = 1;
  else if (t.loInf == 0 && !upperInfinite(U) && t.lo >= U - eps_ * (1.0 + std::fabs(U))) side = -1;
  if (side == 0) return false;
  std::vector<std::pair<int32_t, double>> cols;
  forRow(r, [&](int32_t j, double v) { cols.emplace_back(j, (v > 0) == (side > 0) ? s_.up[j] : s_.lo[j]); });
  // Only loaded bounds force: a column held at a bound another row implies
  // would come back off every bound of the caller's model.
  for (auto [j, x] : cols) {
    const size_t u = static_cast<size_t>(j);
    if (special(j) || (x == s_.up[j] ? impliedUpRow_[u] : impliedLoRow_[u]) != 0) return false;
  }
  for (auto [j, x] : cols) fixColumn(j, x, kPsForcedColumn);
  removeRow(i, kPsForcingRow);
  return true;
}

// ---- column singletons, duplicate rows, row sides ----

// A continuous column whose only active entry lies in a row that keeps it
// within its bounds whatever the row's other columns do (an implied-free
// column) leaves with its row: the column absorbs the row. A column with a
// cost does so only from an equality row, whose other columns then carry
// its cost: c_j x_j = c_j (b - sum a_k x_k) / a_j. The postsolve makes the
// column basic and puts the row at a bound; the row's dual is c_j / a_j.
void Reducer::columnSingletons() {
  for (int32_t j = 1; j <= s_.n && !stop_; ++j) {
    if (gone(j) || special(j) || colCount_[static_cast<size_t>(j)] != 1) continue;
    int32_t i = 0;
    double a = 0.0;
    forColumn(j, [&](int32_t row, double v) {
      i = row;
      a = v;
    });
    if (i == 0 || std::fabs(a) < 1e-7) continue;
    const int32_t r = i - s_.obj;
    if (rowCount_[static_cast<size_t>(r)] < 2) continue;
    const double L = s_.lo[i], U = s_.up[i], Lj = s_.lo[j], Uj = s_.up[j];
    if (lowerInfinite(L) && upperInfinite(U)) continue;
    const double c = rawCost(j);
    const bool equality = !lowerInfinite(L) && !upperInfinite(U) && U - L <= eps_ * (1.0 + std::fabs(L));
    if (c != 0.0 && (st_.integersKept || !equality || std::fabs(a) < 1e-3)) continue;
    const bool hasLj = !lowerInfinite(Lj), hasUj = !upperInfinite(Uj);
    if (hasLj && hasUj && Uj - Lj <= eps_) continue;
    if (hasLj || hasUj) {
      // The activity range of the row's other columns.
      Activity o;
      forRow(r, [&](int32_t k, double v) {
        if (k == j) return;
        // Without the implied bounds: those may rest on this column's own
        // bounds, which its removal would drop.
        const size_t u = static_cast<size_t>(k);
        const double lk = impliedLoRow_[u] ? plainLo_[u] : s_.lo[k], uk = impliedUpRow_[u] ? plainUp_[u] : s_.up[k];
        const double atLow = v > 0 ? lk : uk, atHigh = v > 0 ? uk : lk;
        if (v > 0 ? lowerInfinite(atLow) : upperInfinite(atLow)) ++o.loInf;
        else o.lo += v * atLow;
        if (v > 0 ? upperInfinite(atHigh) : lowerInfinite(atHigh)) ++o.upInf;
        else o.up += v * atHigh;
      });
      // a x_j lies in [L - o.up, U - o.lo]; that range must sit inside the
      // range a x_j has over the column's bounds.
      const bool hasMin = a > 0 ? hasLj : hasUj, hasMax = a > 0 ? hasUj : hasLj;
      const double cMin = a * (a > 0 ? Lj : Uj), cMax = a * (a > 0 ? Uj : Lj);
      bool ok = true;
      if (hasMin) {
        const double lowest = L - o.up;
        ok = !lowerInfinite(L) && o.upInf == 0 && lowest >= cMin - eps_ * (1.0 + std::fabs(cMin));
      }
      if (ok && hasMax) {
        const double highest = U - o.lo;
        ok = !upperInfinite(U) && o.loInf == 0 && highest <= cMax + eps_ * (1.0 + std::fabs(cMax));
      }
      if (!ok) continue;
    }
    // The column leaves first (its own record), then the row with it.
    if (c != 0.0) {
      if (st_.costShift.empty()) st_.costShift.assign(static_cast<size_t>(s_.n) + 1, 0.0);
      forRow(r, [&](int32_t k, double v) {
        if (k != j) st_.costShift[static_cast<size_t>(k)] -= c * v / a;
      });
    }
    pushVisible(kPsColumnSingleton, j);
    double hold = 0.0;
    if (hasLj && hold < Lj) hold = Lj;
    if (hasUj && hold > Uj) hold = Uj;
    s_.lo[j] = s_.up[j] = hold;
    s_.kind[j] = (s_.kind[j] & ~(kKindLower | kKindUpper | kKindFree | kKindStartMarks)) | kKindFixed | kKindRemoved;
    colCount_[static_cast<size_t>(j)] = 0;
    ++st_.columnsRemoved;
    ++st_.entriesRemoved;
    --rowCount_[static_cast<size_t>(r)];
    removeRow(i, kPsColumnSingleton, j, a, Lj, Uj);
    // The record names the column; the row is its partner.
    PresolveRecord& rec = st_.stack.back();
    rec.item = j;
    rec.other = i;
  }
}

// Whether two rows have the same active columns with the same coefficients.
bool Reducer::sameEntries(int32_t r1, int32_t r2) const {
  if (rowCount_[static_cast<size_t>(r1)] != rowCount_[static_cast<size_t>(r2)]) return false;
  int32_t p = s_.rowStart[r1], q = s_.rowStart[r2];
  const int32_t pe = s_.rowStart[r1 + 1], qe = s_.rowStart[r2 + 1];
  auto skip = [&](int32_t& at, int32_t end) {
    while (at < end && (s_.rowCol[at] > s_.n || s_.rowVal[at] == 0.0 || gone(s_.rowCol[at]))) ++at;
  };
  for (;;) {
    skip(p, pe);
    skip(q, qe);
    if (p >= pe || q >= qe) return p >= pe && q >= qe;
    if (s_.rowCol[p] != s_.rowCol[q] || s_.rowVal[p] != s_.rowVal[q]) return false;
    ++p;
    ++q;
  }
}

// Rows with the same entries: when the bounds of one lie inside those of
// the other, the wider row can never bind and leaves.
void Reducer::duplicateRows() {
  std::vector<std::pair<uint32_t, int32_t>> keys;
  for (int32_t r = 1; r < s_.m; ++r) {
    const int32_t count = rowCount_[static_cast<size_t>(r)];
    if (gone(s_.obj + r) || count < 2) continue;
    uint32_t key = 0, k = 0;
    forRow(r, [&](int32_t j, double) { key += static_cast<uint32_t>(j) * static_cast<uint32_t>(count - k++); });
    keys.emplace_back(key, r);
  }
  std::sort(keys.begin(), keys.end());
  auto low = [&](int32_t i) { return lowerInfinite(s_.lo[i]) ? -HUGE_VAL : s_.lo[i]; };
  auto high = [&](int32_t i) { return upperInfinite(s_.up[i]) ? HUGE_VAL : s_.up[i]; };
  for (size_t g = 0; g < keys.size() && !stop_;) {
    size_t h = g + 1;
    while (h < keys.size() && keys[h].first == keys[g].first) ++h;
    // Groups of equal keys are small; a long one is compared in part.
    const size_t end = std::min(h, g + 64);
    for (size_t p = g; p < end && !stop_; ++p) {
      const int32_t r1 = keys[p].second, i1 = s_.obj + r1;
      for (size_t q = p + 1; q < end && !stop_ && !gone(i1); ++q) {
        const int32_t r2 = keys[q].second, i2 = s_.obj + r2;
        if (gone(i2) || !sameEntries(r1, r2)) continue;
        int32_t keep = 0, drop = 0;
        if (low(i1) >= low(i2) && high(i1) <= high(i2)) keep = i1, drop = i2;
        else if (low(i2) >= low(i1) && high(i2) <= high(i1)) keep = i2, drop = i1;
        if (keep == 0) continue;
        pushVisible(kPsDuplicateRow, keep);
        removeRow(drop, kPsDuplicateRow, keep);
      }
    }
    g = h;
  }
}

// A row side that the activity cannot reach over the column bounds never
// binds: it is dropped, so that the simplex and the later reductions see a
// one-sided row.
void Reducer::dropUnreachedSides(int32_t i, const Activity& t) {
  double& L = s_.lo[i];
  double& U = s_.up[i];
  if (lowerInfinite(L) || upperInfinite(U)) {
    // One-sided already: only a side inside the activity range is kept.
    if (!lowerInfinite(L) && t.loInf == 0 && t.lo >= L) {
      L = -kInfOut * 10;
      changed_ = true;
    } else if (!upperInfinite(U) && t.upInf == 0 && t.up <= U) {
      U = kInfOut * 10;
      changed_ = true;
    }
    return;
  }
  if (U - L <= eps_ * (1.0 + std::fabs(L))) return;
  if (t.loInf == 0 && t.lo >= L) {
    L = -kInfOut * 10;
    changed_ = true;
  } else if (t.upInf == 0 && t.up <= U) {
    U = kInfOut * 10;
    changed_ = true;
  }
}

// The bounds a row's activity implies for its columns: a x_j lies within
// [L - (maximum of the others), U - (minimum of the others)]. A bound is
// tightened only when that gains more than the approximation tolerance;
// every tightening is recorded with its row, so that the postsolve can
// hand a column that ends on such a bound over to the row. A column whose
// bounds meet leaves.
void Reducer::impliedBounds(int32_t i, Activity t) {
  const int32_t r = i - s_.obj;
  if (t.loInf > 1 && t.upInf > 1) return;
  const double gain = std::max(a_.opt.aprxBound, 0.0);
  for (int32_t p = s_.rowStart[r]; p < s_.rowStart[r + 1] && !stop_; ++p) {
    const int32_t j = s_.rowCol[p];
    const double a = s_.rowVal[p];
    if (j > s_.n || a == 0.0 || gone(j) || special(j) || std::fabs(a) < 1e-7) continue;
    const double L = s_.lo[i], U = s_.up[i];
    const double lj = s_.lo[j], uj = s_.up[j];
    const bool hl = !lowerInfinite(lj), hu = !upperInfinite(uj);
    // The activity range of the row's other columns.
    const bool minInf = a > 0 ? !hl : !hu, maxInf = a > 0 ? !hu : !hl;
    const double minTerm = minInf ? 0.0 : a * (a > 0 ? lj : uj), maxTerm = maxInf ? 0.0 : a * (a > 0 ? uj : lj);
    const int32_t loInf = t.loInf - (minInf ? 1 : 0), upInf = t.upInf - (maxInf ? 1 : 0);
    const double oLo = t.lo - minTerm, oUp = t.up - maxTerm;
    double lo = kNoValue, up = kNoValue;
    // Rounding in the sums: a candidate is moved outward by what the
    // cancellation may have lost.
    // Rounding in the sums: a candidate is moved outward by what the
    // cancellation may have lost; one within the entry tolerance of 0 is 0.
    const double scale = std::fabs(t.lo) + std::fabs(t.up) + std::fabs(minTerm) + std::fabs(maxTerm);
    auto candidate = [&](double side, double other, int dir) {
      double q = (side - other) / a;
      q += dir * 1e-15 * (std::fabs(side) + std::fabs(other) + scale) / std::fabs(a);
      return std::fabs(q) <= eps_ ? 0.0 : q;
    };
    if (!upperInfinite(U) && loInf == 0) {
      if (a > 0) up = candidate(U, oLo, 1);
      else lo = candidate(U, oLo, -1);
    }
    if (!lowerInfinite(L) && upInf == 0) {
      if (a > 0) lo = candidate(L, oUp, -1);
      else up = candidate(L, oUp, 1);
    }
    if (approximate()) {
      // Moved outward by a margin that grows with every use and rounded
      // outward to a whole number: loose bounds that the simplex seldom
      // meets, and that no rounding in the sums can make too tight.
      if (!std::isnan(lo) && lo != st_.lo0[static_cast<size_t>(j)]) lo = std::floor(lo - margin_);
      if (!std::isnan(up) && up != st_.up0[static_cast<size_t>(j)]) up = std::ceil(up + margin_);
    }
    const bool tightLo = !std::isnan(lo) && std::fabs(lo) <= kImpliedLimit && (!hl || lo > lj + gain);
    const bool tightUp = !std::isnan(up) && std::fabs(up) <= kImpliedLimit && (!hu || up < uj - gain);
    if (!tightLo && !tightUp) continue;
    double nl = tightLo ? lo : lj, nu = tightUp ? up : uj;
    const bool hasNl = tightLo || hl, hasNu = tightUp || hu;
    if (hasNl && hasNu && nl > nu) {
      const double v = tightLo ? nl : nu;
      if (nl > nu + 10.0 * ((std::fabs(v) + 1.0) * eps_ + tol_)) {
        explainRow(i, t);
        return;
      }
      if (tightLo) nl = nu;
      else nu = nl;
    }
    // The row's activity range with the column's new bounds.
    auto term = [&](double lb, double ub, bool hasLb, bool hasUb, int sign) {
      const bool mi = a > 0 ? !hasLb : !hasUb, ma = a > 0 ? !hasUb : !hasLb;
      if (mi) t.loInf += sign;
      else t.lo += sign * a * (a > 0 ? lb : ub);
      if (ma) t.upInf += sign;
      else t.up += sign * a * (a > 0 ? ub : lb);
    };
    term(lj, uj, hl, hu, -1);
    term(nl, nu, hasNl, hasNu, 1);
    const size_t u = static_cast<size_t>(j);
    if (tightLo) {
      if (impliedLoRow_[u] == 0) plainLo_[u] = lj;
      impliedLoRow_[u] = i;
    }
    if (tightUp) {
      if (impliedUpRow_[u] == 0) plainUp_[u] = uj;
      impliedUpRow_[u] = i;
    }
    s_.lo[j] = nl;
    s_.up[j] = nu;
    pushInternal(kPsImpliedBound, j, i, a, tightLo ? nl : kNoValue, tightUp ? nu : kNoValue);
    if (approximate()) margin_ += 16.0;
    changed_ = true;
    if (hasNl && hasNu && nu - nl <= eps_ && rowCount_[static_cast<size_t>(r)] >= 2) {
      double v = nl == nu ? nl : 0.5 * (nl + nu);
      if (std::fabs(v) <= eps_) v = 0.0;
      fixColumn(j, v, kPsImpliedColumn);
      t = activity(r);
    }
  }
}

void Reducer::run() {
  const int32_t m = s_.m;
  rowCount_.assign(static_cast<size_t>(m), 0);
  colCount_.assign(static_cast<size_t>(s_.n) + 1, 0);
  activeRows_ = 0;
  for (int32_t r = 1; r < m; ++r) {
    const int32_t i = s_.obj + r;
    if (gone(i)) continue;
    ++activeRows_;
    forRow(r, [&](int32_t j, double) {
      ++rowCount_[static_cast<size_t>(r)];
      ++colCount_[static_cast<size_t>(j)];
    });
  }
  startRows_ = activeRows_;
  if (activeRows_ < kMinRows) return;
  impliedLoRow_.assign(static_cast<size_t>(s_.n) + 1, 0);
  impliedUpRow_.assign(static_cast<size_t>(s_.n) + 1, 0);
  plainLo_.assign(static_cast<size_t>(s_.n) + 1, 0.0);
  plainUp_.assign(static_cast<size_t>(s_.n) + 1, 0.0);
  if (mask_ & kBitDuplicateRows) duplicateRows();
  for (int pass = 0; pass < kMaxPasses && !stop_; ++pass) {
    changed_ = false;
    if ((mask_ & kBitColumnSingletons) && !stop_) columnSingletons();
    columnPass(pass);
    // Before the rows' implied bounds: a column that carries one is not merged.
    // Not while a conflict analysis may follow: it hands the removed items
    // the basis marks of their copies in the analysis area, and a merged
    // pair could then come back basic twice over.
    if ((mask_ & kBitDominated) && pass < 3 && !stop_ && conflictMode(a_) == 0) duplicateColumns();
    if (!stop_) rowPass(pass);
    if (!changed_ || (mask_ == 0 && pass > 0)) break;
  }
  if (!st_.infeasible) looseImpliedBounds();
}

// The implied bounds served the reductions. A column that stays keeps the
// bounds it had without them wherever the row that implied them stays too:
// the row holds the column there anyway, and a simplex that ends on a bound
// no row of the caller's model carries would leave the postsolve a basis
// to repair. A bound whose row left (redundant given other bounds) stays.
void Reducer::looseImpliedBounds() {
  for (int32_t j = 1; j <= s_.n; ++j) {
    const size_t u = static_cast<size_t>(j);
    if (gone(j)) continue;
    if (impliedLoRow_[u] != 0 && !gone(impliedLoRow_[u])) s_.lo[j] = plainLo_[u];
    if (impliedUpRow_[u] != 0 && !gone(impliedUpRow_[u])) s_.up[j] = plainUp_[u];
  }
}

}  // namespace

PresolveState* presolveState(const ModelArea& a) { return a.presolve.get(); }

void addShiftedCosts(const ModelArea& a, std::vector<double>& objCoef) {
  const PresolveState* st = a.presolve.get();
  const ModelStore& s = a.store;
  if (!st || st->restoring || !s.postsolvePending || st->costShift.empty()) return;
  const double g = s.scale ? s.scale[s.obj] : 1.0;
  for (int32_t j = 1; j <= s.n && static_cast<size_t>(j) < objCoef.size(); ++j) {
    double d = st->costShift[static_cast<size_t>(j)];
    if (d == 0.0 || (s.kind[j] & kKindRemoved)) continue;
    if (s.kind[j] & kKindMirrored) d = -d;
    objCoef[static_cast<size_t>(j)] += s.scale ? d * g / s.scale[j] : d;
  }
}

uint32_t presolveWorkingMask(const ModelArea& a) {
  const ModelStore& s = a.store;
  const bool special = s.binaries + s.generalIntegers + s.semis + s.convexRows + s.piecewiseRows + s.sos1Rows + s.enumerators > 0;
  return special ? static_cast<uint32_t>(a.opt.mPresolve) : static_cast<uint32_t>(a.opt.presolve);
}

int presolveModel(ModelArea& a) {
  if (a.presolve && a.presolve->restoring) return 0;
  if (!a.presolve) a.presolve = std::make_shared<PresolveState>();
  PresolveState& st = *a.presolve;
  ModelStore& s = a.store;
  st.stack.clear();
  st.costShift.clear();
  st.rowsRemoved = st.columnsRemoved = 0;
  st.entriesRemoved = 0;
  st.infeasible = false;
  st.iterationsAtPostsolve = -1;
  st.integersKept = false;
  st.changedWithoutRecord = false;
  st.setRow.clear();
  st.setRows = st.setColumns = st.bigColumns = 0;
  // Special models other than plain integer ones, quadratic ones and the
  // interior-point path keep their whole model; so does a load with a
  // start basis.
  const bool integers = presolveKeepsIntegers(a);
  const bool special = s.binaries + s.generalIntegers + s.semis + s.convexRows + s.piecewiseRows + s.sos1Rows + s.enumerators > 0;
  if ((special && !integers) || s.loadInfeasible) return 0;
  if ((s.method & kMethodInterior) || s.qpTerms > 0) return 0;
  if (s.startBasisGiven || s.attached.scale) return 0;
  for (int32_t i = 1; i <= s.total; ++i)
    if (s.kind[i] & kKindBasic) return 0;
  const size_t items = static_cast<size_t>(s.total) + 1;
  st.lo0.assign(s.lo, s.lo + items);
  st.up0.assign(s.up, s.up + items);
  st.kind0.assign(s.kind, s.kind + items);
  // The reductions run when the working mask selects any; with Presolve No
  // (0x800) the model is left whole. With 0x800 among other bits the
  // implied bounds are approximate: moved outward and rounded outward.
  uint32_t mask = s.workingMask & ~(kBitApproximate | kBitBoundReports);
  if (mask == 0) return 0;
  st.integersKept = integers;
  int32_t rows = 0;
  for (int32_t r = 1; r < s.m; ++r) rows += (s.kind[s.obj + r] & kKindRemoved) ? 0 : 1;
  if (integers && rows >= 11) roundIntegerBounds(a, st);
  Reducer reducer(a, st, mask | (s.workingMask & (kBitBoundReports | kBitApproximate)));
  reducer.run();
  if (integers) integerReductions(a, st, mask, reducer.activeRowsAtStart());
  return 0;
}

}  // namespace kz
