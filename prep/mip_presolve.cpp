// The presolve steps of models with integer columns. Every step keeps the
// set of integer solutions: a bound is only rounded inward to the
// integers.
#include "prep/mip_presolve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "frame/output.h"
#include "model/settings.h"
#include "model/store_ops.h"

namespace kz {
namespace {

constexpr int32_t kMinRows = 11;
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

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

  double cost(int32_t j) const {
    double c = 0.0;
    for (int32_t p = colBegin(s_, j); p < colEnd(s_, j); ++p)
      if (s_.rownos[p] == 0) c += s_.a[p];
    return c;
  }

  void push(int32_t code, int32_t j, double v) {
    st_.stack.push_back({code, j, 0, v, kNoValue, kNoValue});
    if (code != kPsFixedColumn && s_.presolveCode && s_.presolveCount < s_.total + 1) {
      s_.presolveCode[s_.presolveCount] = code;
      s_.presolveOperand[s_.presolveCount] = j;
      ++s_.presolveCount;
    }
  }

  // The column leaves the model at value v; its rows carry its part.
  void fix(int32_t j, double v, int32_t code) {
    s_.lo[j] = s_.up[j] = v;
    s_.kind[j] = (s_.kind[j] & ~(kKindLower | kKindUpper | kKindFree | kKindStartMarks)) | kKindFixed | kKindRemoved;
    forColumn(j, [&](int32_t i, double coef) {
      const double d = coef * v;
      if (!lowerInfinite(s_.lo[i])) s_.lo[i] -= d;
      if (!upperInfinite(s_.up[i])) s_.up[i] -= d;
      ++st_.entriesRemoved;
    });
    ++st_.columnsRemoved;
    push(code, j, v);
    changed_ = true;
  }

  void fixedAndEmptyColumns();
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
  if (activeRows >= kMinRows && !st_.infeasible) fixedAndEmptyColumns();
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
