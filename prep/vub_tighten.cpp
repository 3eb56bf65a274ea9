// The tightening of variable-upper-bound rows. The bounds used are those
// every feasible point of the model in the store satisfies: the columns'
// own bounds (as the reductions left them) and what the rows still in the
// model imply about them. With I binary the row a F - b I <= 0 says F <= 0
// at I = 0 and F <= b / a at I = 1; where F <= u < b / a holds anyway, the
// row a F - a u I <= 0 has the same integer points and cuts the fractional
// ones with a F > a u I.
#include "prep/vub_tighten.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/settings.h"
#include "model/store_ops.h"
#include "prep/presolve_ops.h"

namespace kz {
namespace {

constexpr int kRounds = 8;
constexpr double kHuge = 1e9;        // implied bounds beyond this are not kept
constexpr double kTinyCoef = 1e-7;   // entries this small imply no bound
constexpr double kRelMargin = 1e-9;  // outward margin of every implied bound

class SwitchedBounds {
 public:
  SwitchedBounds(ModelArea& a, PresolveState& st) : a_(a), s_(a.store), st_(st), tol_(primalTolerance(a)) {}
  int32_t run();

 private:
  ModelArea& a_;
  ModelStore& s_;
  PresolveState& st_;
  double tol_;
  std::vector<double> lo_, up_;

  bool gone(int32_t i) const { return (s_.kind[i] & kKindRemoved) != 0; }
  bool binary(int32_t j) const {
    return (s_.kind[j] & kKindIntegral) && !(s_.kind[j] & kKindMirrored) && s_.lo[j] == 0.0 && s_.up[j] == 1.0;
  }

  template <class F>
  void forRow(int32_t r, F f) const {
    for (int32_t p = s_.rowStart[r]; p < s_.rowStart[r + 1]; ++p) {
      const int32_t j = s_.rowCol[p];
      if (j < 1 || j > s_.n || s_.rowVal[p] == 0.0 || gone(j)) continue;
      f(j, s_.rowVal[p], p);
    }
  }

  bool propagateRow(int32_t r);
  bool lower(int32_t j, double v);
  bool upper(int32_t j, double v);
  int32_t tightenRow(int32_t r);
};

double margin(double v) { return kRelMargin * std::max(1.0, std::fabs(v)); }

bool SwitchedBounds::upper(int32_t j, double v) {
  const size_t u = static_cast<size_t>(j);
  // Not rounded to the integers: rounded bounds make rows over general
  // integers tighter than the search copes with well (blend2).
  v += margin(v);
  if (std::fabs(v) > kHuge || v >= up_[u] - 1e-7 * std::max(1.0, std::fabs(v))) return false;
  up_[u] = v;
  return true;
}

bool SwitchedBounds::lower(int32_t j, double v) {
  const size_t u = static_cast<size_t>(j);
  v -= margin(v);
  if (std::fabs(v) > kHuge || v <= lo_[u] + 1e-7 * std::max(1.0, std::fabs(v))) return false;
  lo_[u] = v;
  return true;
}

// The bounds one row implies for its columns from the others' bounds.
bool SwitchedBounds::propagateRow(int32_t r) {
  const int32_t i = s_.obj + r;
  const double L = s_.lo[i], U = s_.up[i];
  const bool hasL = !lowerInfinite(L), hasU = !upperInfinite(U);
  if (!hasL && !hasU) return false;
  double mn = 0.0, mx = 0.0, scale = 0.0;
  int32_t mnInf = 0, mxInf = 0;
  bool usable = true;
  forRow(r, [&](int32_t j, double v, int32_t) {
    if (std::fabs(v) < kTinyCoef) usable = false;
    const double l = lo_[static_cast<size_t>(j)], u = up_[static_cast<size_t>(j)];
    const double atMin = v > 0 ? l : u, atMax = v > 0 ? u : l;
    if (lowerInfinite(atMin) || upperInfinite(atMin)) ++mnInf;
    else mn += v * atMin, scale = std::max(scale, std::fabs(v * atMin));
    if (lowerInfinite(atMax) || upperInfinite(atMax)) ++mxInf;
    else mx += v * atMax, scale = std::max(scale, std::fabs(v * atMax));
  });
  if (!usable || scale > kHuge || (mnInf > 1 && mxInf > 1)) return false;
  bool moved = false;
  forRow(r, [&](int32_t j, double v, int32_t) {
    const double l = lo_[static_cast<size_t>(j)], u = up_[static_cast<size_t>(j)];
    const double atMin = v > 0 ? l : u, atMax = v > 0 ? u : l;
    const bool minInf = lowerInfinite(atMin) || upperInfinite(atMin);
    const bool maxInf = lowerInfinite(atMax) || upperInfinite(atMax);
    // Least and largest activity of the other columns.
    const bool othersMin = minInf ? mnInf == 1 : mnInf == 0;
    const bool othersMax = maxInf ? mxInf == 1 : mxInf == 0;
    const double restMin = minInf ? mn : mn - v * atMin;
    const double restMax = maxInf ? mx : mx - v * atMax;
    const double slackTol = margin(scale);
    if (hasU && othersMin) {
      const double q = (U - restMin + slackTol) / v;  // v x <= U - restMin
      moved = (v > 0 ? upper(j, q) : lower(j, q)) || moved;
    }
    if (hasL && othersMax) {
      const double q = (L - restMax - slackTol) / v;  // v x >= L - restMax
      moved = (v > 0 ? lower(j, q) : upper(j, q)) || moved;
    }
  });
  return moved;
}

// A row of two entries, one side zero: g F + h I <= 0 with g > 0, h < 0
// (the upper side as stored, or the lower side with the signs turned).
int32_t SwitchedBounds::tightenRow(int32_t r) {
  const int32_t i = s_.obj + r;
  const double L = s_.lo[i], U = s_.up[i];
  double sg = 0.0;
  if (!upperInfinite(U) && lowerInfinite(L) && U == 0.0) sg = 1.0;
  else if (!lowerInfinite(L) && upperInfinite(U) && L == 0.0) sg = -1.0;
  if (sg == 0.0) return 0;
  int32_t count = 0, cols[2] = {0, 0}, pos[2] = {0, 0};
  double vals[2] = {0.0, 0.0};
  forRow(r, [&](int32_t j, double v, int32_t p) {
    if (count < 2) cols[count] = j, vals[count] = sg * v, pos[count] = p;
    ++count;
  });
  if (count != 2) return 0;
  int k = -1;  // the binary with the negative coefficient
  if (vals[1] < 0 && vals[0] > 0 && binary(cols[1])) k = 1;
  else if (vals[0] < 0 && vals[1] > 0 && binary(cols[0])) k = 0;
  if (k < 0) return 0;
  const int32_t I = cols[k], F = cols[1 - k];
  const double g = vals[1 - k], b = -vals[k];
  const double u = up_[static_cast<size_t>(F)];
  if (upperInfinite(u) || u > kHuge || u <= tol_) return 0;
  const double nb = g * (u + margin(u));
  if (!(nb < b * (1.0 - 1e-6)) || nb <= 0.0) return 0;
  // Both copies of the matrix; the caller's value is recorded.
  setRowCoefficient(a_, r, pos[k], I, -sg * nb);
  return 1;
}

int32_t SwitchedBounds::run() {
  if (s_.scaled || !s_.rowStart || !s_.rowCol || !s_.rowVal || s_.binaries == 0) return 0;
  lo_.assign(static_cast<size_t>(s_.n) + 1, 0.0);
  up_.assign(static_cast<size_t>(s_.n) + 1, 0.0);
  for (int32_t j = 1; j <= s_.n; ++j) {
    lo_[static_cast<size_t>(j)] = s_.lo[j];
    up_[static_cast<size_t>(j)] = s_.up[j];
  }
  for (int round = 0; round < kRounds; ++round) {
    bool moved = false;
    for (int32_t r = 1; r < s_.m; ++r)
      if (!gone(s_.obj + r)) moved = propagateRow(r) || moved;
    if (!moved) break;
  }
  // Bounds that cross: the model is left to the search to report.
  for (int32_t j = 1; j <= s_.n; ++j)
    if (!gone(j) && lo_[static_cast<size_t>(j)] > up_[static_cast<size_t>(j)] + tol_) return 0;
  int32_t changed = 0;
  for (int32_t r = 1; r < s_.m; ++r)
    if (!gone(s_.obj + r)) changed += tightenRow(r);
  if (changed > 0) st_.changedWithoutRecord = true;
  return changed;
}

}  // namespace

int32_t tightenSwitchedBounds(ModelArea& a, PresolveState& st) { return SwitchedBounds(a, st).run(); }

}  // namespace kz
