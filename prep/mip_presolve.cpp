// The presolve steps of models with integer columns and the marks the
// search reads. Every step keeps the set of integer solutions: a bound is
// only rounded inward to the integers, a binary is only fixed when its
// other value leaves a row unsatisfiable, and a coefficient is only
// tightened where the row reads the same at both values of its binary.
#include "prep/mip_presolve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "frame/output.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "prep/presolve_ops.h"
#include "prep/vub_tighten.h"

namespace kz {
namespace {

constexpr uint32_t kBitBinaryFixing = 0x200;
constexpr uint32_t kBitBigCoefficients = 0x400;
constexpr int32_t kMinRows = 11;
constexpr int kMaxFixingPasses = 20;
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

struct Range {
  double lo = 0.0, up = 0.0;     // finite parts of the activity bounds
  int32_t loInf = 0, upInf = 0;  // infinite contributions to each side
  bool freeColumn = false;
  bool pureBinary = true;        // every active column binary
  int32_t count = 0;
};

class IntegerSteps {
 public:
  IntegerSteps(ModelArea& a, PresolveState& st, uint32_t mask)
      : a_(a), s_(a.store), st_(st), mask_(mask), tol_(primalTolerance(a)), eps_(tranEntry(a)) {}

  void run(int32_t activeRows);

 private:
  ModelArea& a_;
  ModelStore& s_;
  PresolveState& st_;
  uint32_t mask_;
  double tol_, eps_;

  bool gone(int32_t i) const { return (s_.kind[i] & kKindRemoved) != 0; }
  bool binary(int32_t j) const { return (s_.kind[j] & kKindBinary) != 0; }
  bool integral(int32_t j) const { return (s_.kind[j] & kKindIntegral) != 0; }

  template <class F>
  void forRow(int32_t r, F f) const {
    for (int32_t p = s_.rowStart[r]; p < s_.rowStart[r + 1]; ++p) {
      const int32_t j = s_.rowCol[p];
      if (j > s_.n || s_.rowVal[p] == 0.0 || gone(j)) continue;
      f(j, s_.rowVal[p], p);
    }
  }
  template <class F>
  void forColumn(int32_t j, F f) const {
    for (int32_t p = colBegin(s_, j); p < colEnd(s_, j); ++p) {
      const int32_t r = s_.rownos[p];
      if (r <= 0 || r >= s_.m || s_.a[p] == 0.0) continue;
      if (!gone(s_.obj + r)) f(s_.obj + r, s_.a[p]);
    }
  }

  Range range(int32_t r) const {
    Range t;
    forRow(r, [&](int32_t j, double v, int32_t) {
      ++t.count;
      const double L = s_.lo[j], U = s_.up[j];
      if (lowerInfinite(L) && upperInfinite(U)) t.freeColumn = true;
      if (!binary(j)) t.pureBinary = false;
      const double atLow = v > 0 ? L : U, atHigh = v > 0 ? U : L;
      if (v > 0 ? lowerInfinite(atLow) : upperInfinite(atLow)) ++t.loInf;
      else t.lo += v * atLow;
      if (v > 0 ? upperInfinite(atHigh) : lowerInfinite(atHigh)) ++t.upInf;
      else t.up += v * atHigh;
    });
    return t;
  }

  double cost(int32_t j) const {
    double c = 0.0;
    for (int32_t p = colBegin(s_, j); p < colEnd(s_, j); ++p)
      if (s_.rownos[p] == 0) c += s_.a[p];
    return c;
  }

  void push(int32_t code, int32_t j, double v) { pushRecord(s_, st_, {code, j, 0, v, kNoValue, kNoValue}); }

  // The column leaves the model at value v; its rows carry its part.
  void fix(int32_t j, double v, int32_t code) {
    removeColumnAt(s_, st_, j, v, nullptr);
    push(code, j, v);
    changed_ = true;
  }

  void fixedAndEmptyColumns();
  bool binaryFixingPass();
  void knapsackRows();
  void tightenRow(int32_t r);
  void directionMarks();
  void setStructures();
  void divideRows();
  void bigCoefficients();
  void objectiveConstant();

  // Integer-row strengthening.
  struct Link {
    int32_t binary = 0;        // 0: no link
    double v0 = 0.0, v1 = 0.0;  // the column's bound at binary 0 and at 1
    bool exact = true;         // the bound holds at fractional values of the binary too
  };
  struct RowMaximum {
    bool usable = false;  // every column bounded on the side used, some binary involved
    bool exact = true;    // the maximum holds for the rows' relaxation, not only at integer points
    double value = 0.0;   // the largest activity (the row read as sum g x <= b)
    double margin = 0.0;  // rounding allowance
  };
  bool binary01(int32_t j) const { return binary(j) && s_.lo[j] == 0.0 && s_.up[j] == 1.0; }
  void offerLink(int32_t x, int32_t y, bool upperSide, double w0, double w1);
  void buildLinks();
  int32_t groupOf(int32_t y, int32_t row) const;
  RowMaximum rowMaximum(int32_t r, double sg);
  double maximumWith(const RowMaximum& t, int32_t y, int32_t row, bool at1) const;
  bool strengthenCoefficient(int32_t r, double sg, const RowMaximum& t, double b);
  void strengthenRows();

  std::vector<Link> upLink_, loLink_;
  std::vector<double> gain_;          // per binary: what its 1 adds to the activity
  std::vector<int32_t> touched_;      // binaries with a gain in the current row
  std::vector<char> seen_;            // per binary: in touched_
  std::vector<double> groupBest_, groupSecond_;  // per set row: the two largest gains
  std::vector<int32_t> groupBestOf_;  // per set row: the binary with the largest gain
  std::vector<int32_t> groups_;       // set rows touched by the current row

  bool changed_ = false;
};

// Integer columns whose rounded bounds coincide, and integer columns in no
// constraint row at the bound their cost prefers.
void IntegerSteps::fixedAndEmptyColumns() {
  const double sense = maximizing(a_) ? -1.0 : 1.0;
  for (int32_t j = 1; j <= s_.n; ++j) {
    if (gone(j) || !integral(j)) continue;
    const double L = s_.lo[j], U = s_.up[j];
    if (!lowerInfinite(L) && !upperInfinite(U) && U == L) {
      fix(j, L, kPsFixedColumn);
      continue;
    }
    bool inRow = false;
    forColumn(j, [&](int32_t, double) { inRow = true; });
    if (inRow) continue;
    const double c = sense * cost(j);
    if (c >= 0.0 && !lowerInfinite(L)) fix(j, L, kPsFixedColumn);
    else if (c <= 0.0 && !upperInfinite(U)) fix(j, U, kPsFixedColumn);
  }
}

// A binary whose one value leaves a row beyond reach of its bounds takes
// the other: with A- the least activity (the binary at its better end), a
// binary with a > 0 that makes A- + a exceed U is 0, one with a < 0 whose
// 0 makes A- - a exceed U is 1; likewise from the row's lower side.
bool IntegerSteps::binaryFixingPass() {
  bool any = false;
  for (int32_t r = 1; r < s_.m; ++r) {
    const int32_t i = s_.obj + r;
    if (gone(i)) continue;
    if (lowerInfinite(s_.lo[i]) && upperInfinite(s_.up[i])) continue;
    Range t = range(r);
    if (t.count == 0 || t.freeColumn) continue;
    bool rowChanged = true;
    while (rowChanged) {
      rowChanged = false;
      // A column fixed at 1 moves the row's sides.
      const double L = s_.lo[i], U = s_.up[i];
      forRow(r, [&](int32_t j, double v, int32_t) {
        if (rowChanged || !binary(j) || s_.lo[j] != 0.0 || s_.up[j] != 1.0) return;
        const double m = (std::fabs(v) + 1.0) * tol_;
        double to = -1.0;
        if (!upperInfinite(U) && t.loInf == 0) {
          if (v > 0 && t.lo + v > U + m) to = 0.0;
          if (v < 0 && t.lo - v > U + m) to = 1.0;
        }
        if (to < 0.0 && !lowerInfinite(L) && t.upInf == 0) {
          if (v < 0 && t.up + v < L - m) to = 0.0;
          if (v > 0 && t.up - v < L - m) to = 1.0;
        }
        if (to < 0.0) return;
        fix(j, to, kPsBinaryFixed);
        rowChanged = any = true;
      });
      if (rowChanged) t = range(r);
    }
  }
  return any;
}

// Coefficient tightening of a one-sided row over binaries: where one value
// of a binary leaves the row slack whatever the others do, its coefficient
// (and for a positive one the row side) moves by that slack, so that the
// row reads the same at every binary point and cuts more of the fractional
// ones.
void IntegerSteps::tightenRow(int32_t r) {
  const int32_t i = s_.obj + r;
  double& L = s_.lo[i];
  double& U = s_.up[i];
  const bool upper = !upperInfinite(U) && lowerInfinite(L);
  const bool lower = !lowerInfinite(L) && upperInfinite(U);
  if (!upper && !lower) return;
  // The row as sum g x <= b with g = a (upper side) or -a (lower side).
  const double sg = upper ? 1.0 : -1.0;
  double b = upper ? U : -L;
  double top = 0.0;  // the largest sum g x
  forRow(r, [&](int32_t, double v, int32_t) { top += std::max(sg * v, 0.0); });
  if (top <= b + tol_) return;  // redundant: left to the caller of this step
  bool any = false;
  forRow(r, [&](int32_t j, double v, int32_t p) {
    const double g = sg * v;
    if (g > 0) {
      const double d = b - (top - g);  // slack of the row with x_j = 0
      if (d <= 1e-9 * (1.0 + std::fabs(b)) || d >= g) return;
      setRowCoefficient(a_, r, p, j, sg * (g - d));
      b -= d;
      top -= d;
      any = true;
    } else {
      const double d = b - (top + g);  // slack of the row with x_j = 1
      if (d <= 1e-9 * (1.0 + std::fabs(b)) || d >= -g) return;
      setRowCoefficient(a_, r, p, j, sg * (g + d));
      any = true;
    }
  });
  if (!any) return;
  if (upper) U = b;
  else L = -b;
  st_.changedWithoutRecord = true;
  changed_ = true;
}

// Rows over binaries only (more than two entries): a row that all its
// binaries together cannot violate leaves; a binary whose coefficient
// alone exceeds the slack is fixed (binary fixing); rows of at most
// KNAPREDU entries are tightened.
void IntegerSteps::knapsackRows() {
  const int32_t limit = a_.opt.knapsack;
  if (limit <= 0) return;
  int32_t active = 0;
  for (int32_t r = 1; r < s_.m; ++r) active += gone(s_.obj + r) ? 0 : 1;
  for (int32_t r = 1; r < s_.m; ++r) {
    const int32_t i = s_.obj + r;
    if (gone(i)) continue;
    const Range t = range(r);
    if (!t.pureBinary || t.count <= 2) continue;
    const double L = s_.lo[i], U = s_.up[i];
    if (lowerInfinite(L) && upperInfinite(U)) continue;
    const bool lowSafe = lowerInfinite(L) || t.lo >= L - tol_;
    const bool highSafe = upperInfinite(U) || t.up <= U + tol_;
    if (lowSafe && highSafe && active > kMinRows) {
      --active;
      // Redundant over every binary point.
      forRow(r, [&](int32_t, double, int32_t) { ++st_.entriesRemoved; });
      s_.kind[i] = (s_.kind[i] & ~kKindStartMarks) | kKindRemoved;
      ++st_.rowsRemoved;
      push(kPsRedundantRow, i, 0.0);
      continue;
    }
    if (t.count <= limit) tightenRow(r);
  }
}

// An integer column whose every constraint row is one-sided and leans the
// same way: a smaller (or a larger) value never costs feasibility.
void IntegerSteps::directionMarks() {
  for (int32_t j = 1; j <= s_.n; ++j) {
    s_.auxCol[j] &= ~(kAuxPrefersDown | kAuxPrefersUp);
    if (gone(j) || !integral(j)) continue;
    int dir = 0;
    bool ok = true;
    forColumn(j, [&](int32_t i, double v) {
      if (!ok) return;
      const bool hasL = !lowerInfinite(s_.lo[i]), hasU = !upperInfinite(s_.up[i]);
      if (!hasL && !hasU) return;
      if ((hasL && hasU) || (s_.kind[i] & kKindHeld)) {
        ok = false;
        return;
      }
      const int d = (v > 0 ? 1 : -1) * (hasL ? 1 : -1);
      if (dir != 0 && d != dir) ok = false;
      dir = d;
    });
    if (!ok || dir == 0) continue;
    s_.auxCol[j] |= dir > 0 ? kAuxPrefersUp : kAuxPrefersDown;
  }
}

// Rows that let at most one of their binaries be 1 (all ones, upper side
// 1, least activity or lower side 0 or 1) and their binaries; each binary
// keeps the longest such row as its set row.
void IntegerSteps::setStructures() {
  for (int32_t k = 1; k <= s_.total; ++k) s_.flags2[k] &= ~kFlag2SetStructure;
  st_.setRow.assign(static_cast<size_t>(s_.n) + 1, 0);
  st_.setRows = st_.setColumns = 0;
  if (s_.binaries == 0 || a_.opt.sos == 0) return;
  std::vector<int32_t> length(static_cast<size_t>(s_.n) + 1, 0);
  for (int32_t r = 1; r < s_.m; ++r) {
    const int32_t i = s_.obj + r;
    if (gone(i)) continue;
    const Range t = range(r);
    if (t.count == 0 || !t.pureBinary) continue;
    bool ones = true;
    forRow(r, [&](int32_t, double v, int32_t) { ones = ones && v == 1.0; });
    if (!ones || s_.up[i] != 1.0) continue;
    const double L = s_.lo[i];
    const bool lowOk = L == 0.0 || L == 1.0 || (t.loInf == 0 && (t.lo == 0.0 || t.lo == 1.0));
    if (!lowOk) continue;
    s_.flags2[i] |= kFlag2SetStructure;
    ++st_.setRows;
    forRow(r, [&](int32_t j, double, int32_t) {
      if (!(s_.flags2[j] & kFlag2SetStructure)) ++st_.setColumns;
      s_.flags2[j] |= kFlag2SetStructure;
      if (t.count > length[static_cast<size_t>(j)]) {
        length[static_cast<size_t>(j)] = t.count;
        st_.setRow[static_cast<size_t>(j)] = i;
      }
    });
  }
}

// Integer columns with a coefficient too large for the integrality
// tolerance to mean much: their fractional parts are read with care.
void IntegerSteps::bigCoefficients() {
  st_.bigColumns = 0;
  const double big = tol_ > 0.0 ? 0.1 / tol_ : 1e7;
  for (int32_t j = 1; j <= s_.n; ++j) {
    s_.flags2[j] &= ~kFlag2BigCoefficient;
    if (gone(j) || !integral(j) || !(mask_ & kBitBigCoefficients)) continue;
    bool hit = false;
    forColumn(j, [&](int32_t, double v) { hit = hit || std::fabs(v) >= big; });
    if (!hit) continue;
    s_.flags2[j] |= kFlag2BigCoefficient;
    ++st_.bigColumns;
  }
}

// A row over binaries whose coefficients are all whole multiples of one
// step is divided by it: the coefficients become whole numbers, and so
// does the row's activity at every binary point, so its sides round
// inward to whole numbers. The coefficients are read on a binary grid fine
// enough for the largest (2^30 / 2^b with 2^b above it); a row whose
// coefficients are not on that grid is left alone.
void IntegerSteps::divideRows() {
  if (!(mask_ & kBitBinaryFixing) || s_.binaries == 0) return;
  for (int32_t r = 1; r < s_.m; ++r) {
    const int32_t i = s_.obj + r;
    if (gone(i) || (s_.flags2[i] & kFlag2SetStructure)) continue;
    if (lowerInfinite(s_.lo[i]) && upperInfinite(s_.up[i])) continue;
    const Range t = range(r);
    if (t.count == 0 || !t.pureBinary) continue;
    double big = 0.0;
    forRow(r, [&](int32_t, double v, int32_t) { big = std::max(big, std::fabs(v)); });
    if (big == 0.0 || big == 1.0 || big >= 536870912.0) continue;
    int b = 0;
    std::frexp(big, &b);
    const double c = std::ldexp(1.0, 30 - b);
    int64_t g = 0;
    bool onGrid = true;
    forRow(r, [&](int32_t, double v, int32_t) {
      const double scaled = c * std::fabs(v);
      const double k = std::floor(scaled + 1e-10);
      if (std::fabs(scaled - k) > 1e-9) onGrid = false;
      if (k > 0.0) g = std::gcd(g, static_cast<int64_t>(k));
    });
    if (!onGrid || static_cast<double>(g) <= c) continue;
    const double d = static_cast<double>(g) / c;  // the step
    forRow(r, [&](int32_t j, double v, int32_t p) { setRowCoefficient(a_, r, p, j, v / d); });
    double& L = s_.lo[i];
    double& U = s_.up[i];
    if (!lowerInfinite(L)) L = std::ceil(L / d - 1e-9 * (1.0 + std::fabs(L / d)));
    if (!upperInfinite(U)) U = std::floor(U / d + 1e-9 * (1.0 + std::fabs(U / d)));
    st_.changedWithoutRecord = true;
  }
}

// The removed columns' share of the objective becomes the objective row's
// constant, so that every objective value the search compares and prints
// is that of the caller's model.
void IntegerSteps::objectiveConstant() {
  double c = 0.0;
  for (int32_t j = 1; j <= s_.n; ++j)
    if (gone(j) && s_.lo[j] != 0.0) c += cost(j) * s_.lo[j];
  if (c == 0.0 || !s_.rowShift) return;
  s_.rowShift[s_.obj] += c;
}

// ---- Integer-row strengthening ----
//
// A two-entry row a x + c y over a binary y and another column x bounds x
// by one value at y = 0 and another at y = 1 (a variable upper or lower
// bound); the binaries of one set row are 1 one at a time. A one-sided row
// whose columns are bounded then has a largest activity over the integer
// points that can lie well below the one its bounds give: each column
// linked to a binary contributes its bound at y = 0, each binary the
// difference its 1 makes (its own coefficient and its linked columns'),
// and a set row only the largest positive difference among its binaries.
// With that maximum the row is removed when no integer point can violate
// it, has its side moved down to it when that cuts fractional points, or
// has the coefficients of its binaries brought nearer to 0 so that it
// reads the same at every integer point.

constexpr double kLinkHuge = 1e9;      // bounds beyond this make no link
constexpr double kLinkTinyCoef = 1e-7;  // nor do entries this small
constexpr int kMaxStrengthenSteps = 64;  // coefficient changes per row

// x's bound (upper when upperSide) is w0 at y = 0 and w1 at y = 1 by its
// row; with its own bound in place the link is kept when it says more
// than that bound at one of the two values.
void IntegerSteps::offerLink(int32_t x, int32_t y, bool upperSide, double w0, double w1) {
  const double own = upperSide ? s_.up[x] : s_.lo[x];
  const bool bounded = upperSide ? !upperInfinite(own) : !lowerInfinite(own);
  Link k;
  k.binary = y;
  k.v0 = w0;
  k.v1 = w1;
  if (bounded) {
    const bool c0 = upperSide ? w0 > own : w0 < own;
    const bool c1 = upperSide ? w1 > own : w1 < own;
    if (c0 && c1) return;
    if (c0) k.v0 = own;
    if (c1) k.v1 = own;
    // Cut by the column's own bound at one value only, the link holds at
    // the integer points, not on the segment between them.
    k.exact = c0 == c1;
  }
  if (std::fabs(k.v0) > kLinkHuge || std::fabs(k.v1) > kLinkHuge) return;
  if (std::fabs(k.v0 - k.v1) <= 1e-9 * (1.0 + std::max(std::fabs(k.v0), std::fabs(k.v1)))) return;
  Link& cur = upperSide ? upLink_[static_cast<size_t>(x)] : loLink_[static_cast<size_t>(x)];
  // Of two links the one with the tighter bounds stays.
  const double sum = k.v0 + k.v1, curSum = cur.v0 + cur.v1;
  if (cur.binary == 0 || (upperSide ? sum < curSum : sum > curSum)) cur = k;
}

void IntegerSteps::buildLinks() {
  const size_t cols = static_cast<size_t>(s_.n) + 1;
  upLink_.assign(cols, Link{});
  loLink_.assign(cols, Link{});
  for (int32_t r = 1; r < s_.m; ++r) {
    const int32_t i = s_.obj + r;
    if (gone(i) || (s_.kind[i] & kKindHeld)) continue;
    const double L = s_.lo[i], U = s_.up[i];
    if (lowerInfinite(L) && upperInfinite(U)) continue;
    int32_t count = 0, col[2] = {0, 0};
    double val[2] = {0.0, 0.0};
    forRow(r, [&](int32_t j, double v, int32_t) {
      if (count < 2) col[count] = j, val[count] = v;
      ++count;
    });
    if (count != 2) continue;
    const bool b0 = binary01(col[0]), b1 = binary01(col[1]);
    if (b0 == b1) continue;
    const int k = b0 ? 0 : 1;
    const int32_t y = col[k], x = col[1 - k];
    const double c = val[k], a = val[1 - k];
    if (std::fabs(a) < kLinkTinyCoef || std::fabs(c) < kLinkTinyCoef) continue;
    // a x + c y <= U bounds x from above for a > 0, from below for a < 0;
    // a x + c y >= L the other way round.
    if (!upperInfinite(U)) offerLink(x, y, a > 0, U / a, (U - c) / a);
    if (!lowerInfinite(L)) offerLink(x, y, a < 0, L / a, (L - c) / a);
  }
  gain_.assign(cols, 0.0);
  seen_.assign(cols, 0);
  const size_t items = static_cast<size_t>(s_.total) + 1;
  groupBest_.assign(items, 0.0);
  groupSecond_.assign(items, 0.0);
  groupBestOf_.assign(items, 0);
  touched_.clear();
  groups_.clear();
}

// The set row whose binaries y is 1 one at a time with (0: none), other
// than the row under strengthening itself.
int32_t IntegerSteps::groupOf(int32_t y, int32_t row) const {
  if (static_cast<size_t>(y) >= st_.setRow.size()) return 0;
  const int32_t g = st_.setRow[static_cast<size_t>(y)];
  if (g <= 0 || g == row || gone(g) || !(s_.flags2[g] & kFlag2SetStructure)) return 0;
  return g;
}

// The largest activity of row r read as sum (sg a) x over the integer
// points of the links and set rows. Leaves the binaries' gains and the
// groups' best gains in place for maximumWith.
IntegerSteps::RowMaximum IntegerSteps::rowMaximum(int32_t r, double sg) {
  const int32_t row = s_.obj + r;
  for (int32_t y : touched_) gain_[static_cast<size_t>(y)] = 0.0, seen_[static_cast<size_t>(y)] = 0;
  touched_.clear();
  for (int32_t grp : groups_) groupBestOf_[static_cast<size_t>(grp)] = 0;
  groups_.clear();
  RowMaximum t;
  t.usable = true;
  double base = 0.0, scale = 0.0;
  auto addGain = [&](int32_t y, double g) {
    if (!seen_[static_cast<size_t>(y)]) seen_[static_cast<size_t>(y)] = 1, touched_.push_back(y);
    gain_[static_cast<size_t>(y)] += g;
  };
  forRow(r, [&](int32_t j, double v, int32_t) {
    if (!t.usable) return;
    const double g = sg * v;
    scale += std::fabs(g);
    if (binary01(j)) {
      addGain(j, g);
      return;
    }
    const Link& k = g > 0 ? upLink_[static_cast<size_t>(j)] : loLink_[static_cast<size_t>(j)];
    if (k.binary > 0 && !gone(k.binary) && binary01(k.binary)) {
      base += g * k.v0;
      addGain(k.binary, g * (k.v1 - k.v0));
      scale += std::fabs(g) * (std::fabs(k.v0) + std::fabs(k.v1));
      t.exact = t.exact && k.exact;
      return;
    }
    const double bound = g > 0 ? s_.up[j] : s_.lo[j];
    if (g > 0 ? upperInfinite(bound) : lowerInfinite(bound)) {
      t.usable = false;
      return;
    }
    base += g * bound;
    scale += std::fabs(g * bound);
  });
  if (!t.usable || touched_.empty()) {
    t.usable = false;
    return t;
  }
  double value = base;
  for (int32_t y : touched_) {
    const double g = gain_[static_cast<size_t>(y)];
    const int32_t grp = groupOf(y, row);
    if (grp == 0) {
      value += std::max(g, 0.0);
      continue;
    }
    const size_t u = static_cast<size_t>(grp);
    if (groupBestOf_[u] == 0) {
      groups_.push_back(grp);
      groupBestOf_[u] = y;
      groupBest_[u] = g;
      groupSecond_[u] = -HUGE_VAL;
    } else if (g > groupBest_[u]) {
      groupSecond_[u] = groupBest_[u];
      groupBest_[u] = g;
      groupBestOf_[u] = y;
    } else if (g > groupSecond_[u]) {
      groupSecond_[u] = g;
    }
  }
  for (int32_t grp : groups_) value += std::max(groupBest_[static_cast<size_t>(grp)], 0.0);
  t.value = value;
  t.margin = 1e-9 * (1.0 + scale);
  return t;
}

// The largest activity with binary y held at 1 (at1) or at 0.
double IntegerSteps::maximumWith(const RowMaximum& t, int32_t y, int32_t row, bool at1) const {
  const double g = gain_[static_cast<size_t>(y)];
  const int32_t grp = groupOf(y, row);
  if (grp == 0) return t.value - std::max(g, 0.0) + (at1 ? g : 0.0);
  const size_t u = static_cast<size_t>(grp);
  const double share = std::max(groupBest_[u], 0.0);
  if (at1) return t.value - share + g;  // the others of the set are 0
  const double other = groupBestOf_[u] == y ? groupSecond_[u] : groupBest_[u];
  return t.value - share + std::max(other, 0.0);
}

// One coefficient of a binary of row r brought nearer to 0 by the slack
// the row keeps at the binary's 1 (b the row's side, read as sum g x <= b):
// with g < 0 the row at y = 1 never passes M1, so g goes up by b - M1 and
// the row reads as before at y = 1, unchanged at y = 0. (The rule for
// g > 0, which lowers g and b together by the slack at y = 0, is left
// out: on pure binary models it cost the search more nodes than it saved,
// p0548 about three times as many.) False when no binary gains.
bool IntegerSteps::strengthenCoefficient(int32_t r, double sg, const RowMaximum& t, double b) {
  const int32_t row = s_.obj + r;
  bool done = false;
  forRow(r, [&](int32_t j, double v, int32_t p) {
    if (done || !binary01(j)) return;
    const double g = sg * v;
    if (g >= 0.0) return;
    const double d = b - maximumWith(t, j, row, true);
    const double least = 1e-6 * (1.0 + std::fabs(g)) + tol_ + t.margin;
    if (d <= least || d >= -g * (1.0 - 1e-6)) return;
    const double ng = g + d;
    if (std::fabs(ng) <= eps_) return;
    setRowCoefficient(a_, r, p, j, sg * ng);
    done = true;
  });
  return done;
}

void IntegerSteps::strengthenRows() {
  if (s_.binaries == 0 || !s_.rowStart) return;
  int32_t active = 0;
  for (int32_t r = 1; r < s_.m; ++r) active += gone(s_.obj + r) ? 0 : 1;
  if (active <= 5) return;
  buildLinks();
  const double widen = std::max(a_.opt.aprxBound, 0.0);
  for (int32_t r = 1; r < s_.m; ++r) {
    const int32_t i = s_.obj + r;
    if (gone(i) || (s_.kind[i] & kKindHeld) || (s_.flags2[i] & kFlag2SetStructure)) continue;
    double& L = s_.lo[i];
    double& U = s_.up[i];
    const bool upper = !upperInfinite(U) && lowerInfinite(L);
    const bool lower = !lowerInfinite(L) && upperInfinite(U);
    if (!upper && !lower) continue;
    int32_t count = 0;
    forRow(r, [&](int32_t, double, int32_t) { ++count; });
    if (count < 3) continue;  // two-entry rows are the links themselves
    const double sg = upper ? 1.0 : -1.0;
    const double b = upper ? U : -L;
    RowMaximum t = rowMaximum(r, sg);
    if (!t.usable) continue;
    if (t.value <= b + 1e-9 * (1.0 + std::fabs(b))) {
      if (t.exact && active > kMinRows) {
        // No point of the other rows' relaxation violates the row.
        --active;
        st_.entriesRemoved += count;
        s_.kind[i] = (s_.kind[i] & ~kKindStartMarks) | kKindRemoved;
        ++st_.rowsRemoved;
        push(kPsStrengthenedRow, i, 0.0);
        changed_ = true;
        continue;
      }
      // No integer point reaches the side: it comes down to the maximum,
      // with the approximate-bound allowance on top.
      const double nb = t.value + widen;
      if (nb < b - 1e-9 * (1.0 + std::fabs(b))) {
        if (upper) U = nb;
        else L = -nb;
        st_.changedWithoutRecord = true;
        changed_ = true;
      }
      continue;
    }
    for (int step = 0; step < kMaxStrengthenSteps; ++step) {
      if (!strengthenCoefficient(r, sg, t, b)) break;
      // The caller's model comes back whole after the search.
      st_.changedWithoutRecord = true;
      changed_ = true;
      t = rowMaximum(r, sg);
      if (!t.usable) break;
    }
  }
  touched_.clear();
  groups_.clear();
}

void IntegerSteps::run(int32_t activeRows) {
  if (activeRows >= kMinRows && !st_.infeasible) {
    fixedAndEmptyColumns();
    if (mask_ & kBitBinaryFixing) {
      for (int pass = 0; pass < kMaxFixingPasses && s_.binaries > 0; ++pass)
        if (!binaryFixingPass()) break;
      knapsackRows();
      if (tightenSwitchedBounds(a_, st_) > 0) changed_ = true;
    }
  }
  directionMarks();
  setStructures();
  if (activeRows >= kMinRows && !st_.infeasible) {
    divideRows();
    if (mask_ & kBitBinaryFixing) strengthenRows();
  }
  bigCoefficients();
  objectiveConstant();
}

}  // namespace

bool presolveKeepsIntegers(const ModelArea& a) {
  const ModelStore& s = a.store;
  if (relaxed(a) || s.binaries + s.generalIntegers == 0) return false;
  if (s.semis + s.convexRows + s.piecewiseRows + s.sos1Rows + s.enumerators > 0) return false;
  if (s.attached.increment || a.opt.coarse != 1.0) return false;
  return true;
}

bool roundIntegerBounds(ModelArea& a, PresolveState& st) {
  ModelStore& s = a.store;
  const double t = 1e-6;
  for (int32_t j = 1; j <= s.n; ++j) {
    if ((s.kind[j] & kKindRemoved) || !(s.kind[j] & kKindIntegral)) continue;
    double L = s.lo[j], U = s.up[j];
    if (!lowerInfinite(L)) L = std::ceil(L - t);
    if (!upperInfinite(U)) U = std::floor(U + t);
    // Bounds that hold no integer are left for the search to report.
    if (!lowerInfinite(L) && !upperInfinite(U) && U < L) continue;
    if (L != s.lo[j] || U != s.up[j]) st.changedWithoutRecord = true;
    s.lo[j] = L;
    s.up[j] = U;
  }
  return true;
}

void integerReductions(ModelArea& a, PresolveState& st, uint32_t mask, int32_t activeRows) {
  IntegerSteps(a, st, mask).run(activeRows);
}

}  // namespace kz
