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
#include "model/coef_records.h"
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
  void setCoefficient(int32_t r, int32_t pRow, int32_t j, double value);
  void directionMarks();
  void setStructures();
  void divideRows();
  void bigCoefficients();
  void objectiveConstant();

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

// Writes a new coefficient of row r for column j into both copies of the
// matrix and records the value it had.
void IntegerSteps::setCoefficient(int32_t r, int32_t pRow, int32_t j, double value) {
  for (int32_t p = colBegin(s_, j); p < colEnd(s_, j); ++p) {
    if (s_.rownos[p] != r) continue;
    recordCoefficientChange(a_, r, j, s_.a[p]);
    s_.a[p] = value;
    break;
  }
  s_.rowVal[pRow] = value;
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
      setCoefficient(r, p, j, sg * (g - d));
      b -= d;
      top -= d;
      any = true;
    } else {
      const double d = b - (top + g);  // slack of the row with x_j = 1
      if (d <= 1e-9 * (1.0 + std::fabs(b)) || d >= -g) return;
      setCoefficient(r, p, j, sg * (g + d));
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
    forRow(r, [&](int32_t j, double v, int32_t p) { setCoefficient(r, p, j, v / d); });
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
  if (activeRows >= kMinRows && !st_.infeasible) divideRows();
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
