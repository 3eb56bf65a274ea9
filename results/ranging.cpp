// Cost ranging, activity ranging, bound moves and the tableau on the final
// basis. The solver's form is scaled, shifted, mirrored and minimising;
// every amount is carried to the caller's terms through two factors: the
// change of an item's caller value per unit of its solver variable
// (valueUnit) and the change of the caller's objective per unit of the
// solver's objective (objectiveUnit). With them the caller's reduced cost
// of a nonbasic item is d * objectiveUnit / valueUnit, and the tableau entry
// of basic item k in the column of item c is alpha * valueUnit(k) / valueUnit(c).
#include "results/ranging.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/settings.h"
#include "model/store.h"
#include "results/basis_view.h"
#include "results/retrieval.h"

namespace kz {

namespace {

namespace bv = basisview;
constexpr double kRangeInf = kRangeInfinity;

// Work vectors by basis position / row, kept per thread so that a report
// that ranges every item allocates once.
struct Work {
  std::vector<double> col, row;
};

Work& work(const ModelArea& a) {
  thread_local Work w;
  const size_t need = static_cast<size_t>(bv::size(a)) + 1;
  if (w.col.size() < need) {
    w.col.assign(need, 0.0);
    w.row.assign(need, 0.0);
  }
  return w;
}

double pivotTolerance(const ModelArea& a) {
  const double e = a.opt.yPivot;
  return e > 0.0 && e < 1e-2 ? e : 1e-10;
}

double dualTolerance(const ModelArea& a) {
  const double t = std::fabs(a.opt.reducedCost);
  return t > 0.0 && t < 2e9 ? t : 1e-7;
}

int32_t callerNumber(const ModelArea& a, int32_t k) { return k - 1 + a.store.indexBase; }

double valueUnit(const ModelArea& a, int32_t k) {
  const ModelStore& s = a.store;
  const double f = s.scale ? s.scale[k] : 1.0;
  if (k <= s.n) return (s.kind[k] & kKindMirrored) ? -1.0 / f : 1.0 / f;
  return -bv::logicalCoefficient(a, k) / f;
}

double objectiveUnit(const ModelArea& a) { return (maximizing(a) ? -1.0 : 1.0) * a.store.objScale; }

// The caller's reduced cost of item k, before any tolerance: the change of
// the objective per unit of the item's value.
double rawDual(const ModelArea& a, int32_t k) {
  if (k == a.store.obj || bv::positionOf(a, k) != 0) return 0.0;
  return bv::reducedCost(a, k) * objectiveUnit(a) / valueUnit(a, k);
}

bool isFree(const ModelArea& a, int32_t k) { return bv::lower(a, k) <= -kRangeInf && bv::upper(a, k) >= kRangeInf; }
bool isFixed(const ModelArea& a, int32_t k) { return bv::upper(a, k) - bv::lower(a, k) <= primalTolerance(a); }
bool takesPart(const ModelArea& a, int32_t k) {
  const ModelStore& s = a.store;
  if (k == s.obj || (s.kind[k] & kKindRemoved)) return false;
  return k <= s.n || bv::rowActive(a, k);
}

double objectiveValue(const ModelArea& a) { return activityOf(a, a.store.obj); }

// The best candidate of a ratio test.
struct Step {
  int32_t item = 0;
  double ratio = kRangeInf;
  double pivot = 0.0;
};

// A candidate within `tie` of the best ratio with a larger pivot wins the
// tie; otherwise the smaller ratio wins.
void offer(Step& best, int32_t item, double ratio, double pivot, double tie) {
  if (best.item && std::fabs(ratio - best.ratio) <= tie && std::fabs(pivot) > std::fabs(best.pivot)) {
    best = {item, ratio, pivot};
    return;
  }
  if (ratio < best.ratio) best = {item, ratio, pivot};
}

// The reduced costs move as d_k - t * sgn * h_k, h the tableau row held in
// rho (by basis row): the nonbasic item whose reduced cost first takes the
// wrong sign for the bound it sits on, and the step t. Fixed items never
// limit (either sign is optimal for them); a free nonbasic item limits at
// once.
Step dualRatio(ModelArea& a, const double* rho, double sgn) {
  Step best;
  const double eps = pivotTolerance(a), tolD = dualTolerance(a);
  const int32_t* vars = bv::variables(a);
  const int32_t nv = bv::variableCount(a);
  for (int32_t t = 0; t < nv; ++t) {
    const int32_t k = vars[t];
    if (bv::positionOf(a, k) != 0 || isFixed(a, k)) continue;
    const double h = bv::dotColumn(a, k, rho) * sgn;
    if (std::fabs(h) <= eps) continue;
    double d = bv::reducedCost(a, k);
    if (std::fabs(d) < tolD) d = 0.0;
    double ratio;
    if (isFree(a, k)) {
      ratio = std::fabs(d) / std::fabs(h);
    } else if (bv::atUpper(a, k)) {
      if (h >= 0.0) continue;
      ratio = std::max(-d, 0.0) / -h;
    } else {
      if (h <= 0.0) continue;
      ratio = std::max(d, 0.0) / h;
    }
    offer(best, k, ratio, h, 10.0 * eps);
  }
  return best;
}

// The basic values move as x_B - t * dir * alpha (alpha by position): the
// basic item that first reaches a bound, and the step t. Values outside
// their bounds by a tolerance count as at the bound.
Step primalRatio(ModelArea& a, const double* alpha, double dir) {
  Step best;
  const double eps = pivotTolerance(a);
  const int32_t ma = bv::size(a);
  for (int32_t p = 1; p <= ma; ++p) {
    const double g = alpha[p] * dir;
    if (std::fabs(g) <= eps) continue;
    const int32_t k = bv::basicAt(a, p);
    const double lo = bv::lower(a, k), up = bv::upper(a, k);
    const double x = std::clamp(bv::value(a, k), lo, std::max(lo, up));
    double ratio;
    if (g > 0.0) {
      if (lo <= -kRangeInf) continue;
      ratio = (x - lo) / g;
    } else {
      if (up >= kRangeInf) continue;
      ratio = (up - x) / -g;
    }
    offer(best, k, ratio, g, eps);
  }
  return best;
}

// A range from the steps of the two directions of the solver's variable:
// `down` and `up` in the solver's units, unit the caller's change per
// solver unit (a negative unit exchanges the sides).
struct Sides {
  int32_t downItem = 0, upItem = 0;  // item numbers, or a code when <= 0
  double down = kRangeInf, up = kRangeInf;
  double downObjective = 0.0, upObjective = 0.0;
};

Range toRange(const ModelArea& a, double centre, Sides s, double unit) {
  if (unit < 0.0) {
    std::swap(s.down, s.up);
    std::swap(s.downItem, s.upItem);
    std::swap(s.downObjective, s.upObjective);
    unit = -unit;
  }
  Range r;
  auto code = [&](int32_t item) { return item > 0 ? callerNumber(a, item) : item; };
  r.lowIndex = s.down >= kRangeInf ? kLimitNone : code(s.downItem);
  r.highIndex = s.up >= kRangeInf ? kLimitNone : code(s.upItem);
  r.low = s.down >= kRangeInf ? -kRangeInf : centre - s.down * unit;
  r.high = s.up >= kRangeInf ? kRangeInf : centre + s.up * unit;
  r.lowObjective = s.downObjective;
  r.highObjective = s.upObjective;
  return r;
}

// The objective at the end of a move of `amount` of an item whose caller
// reduced cost is y (infinite moves: unbounded unless y is 0).
double objectiveAfter(double z, double y, double amount) {
  if (amount >= kRangeInf || amount <= -kRangeInf) {
    if (y == 0.0) return z;
    return (y > 0.0) == (amount > 0.0) ? kRangeInf : -kRangeInf;
  }
  return z + y * amount;
}

Range noAnalysis() { return Range{}; }

Range nonbasicActivityRange(ModelArea& a, int32_t i) {
  Work& w = work(a);
  bv::ftranItem(a, i, w.col.data());
  const Step inc = primalRatio(a, w.col.data(), 1.0);
  const Step dec = primalRatio(a, w.col.data(), -1.0);
  Sides s;
  s.up = inc.item ? inc.ratio : kRangeInf;
  s.upItem = inc.item;
  s.down = dec.item ? dec.ratio : kRangeInf;
  s.downItem = dec.item;
  const double u = valueUnit(a, i), z = objectiveValue(a), y = rawDual(a, i);
  Range r = toRange(a, activityOf(a, i), s, u);
  r.lowObjective = objectiveAfter(z, y, r.low <= -kRangeInf ? -kRangeInf : r.low - activityOf(a, i));
  r.highObjective = objectiveAfter(z, y, r.high >= kRangeInf ? kRangeInf : r.high - activityOf(a, i));
  return r;
}

// A basic (slack) row: its right-hand side can move away from the activity
// without limit; towards it the row becomes binding at the activity, and
// the dual ratio test on its tableau row names the item that would enter.
Range basicRowRange(ModelArea& a, int32_t i) {
  double lo = 0.0, up = 0.0;
  itemBounds(a, i, &lo, &up);
  const bool lowerSide = lo > -9.99e22;
  const double v = activityOf(a, i), z = objectiveValue(a);
  int32_t limit = kLimitNone;
  const int32_t p = bv::positionOf(a, i);
  if (p > 0 && isFixed(a, i)) {
    // An equality row whose logical is basic (at 0): any move of its
    // right-hand side takes the logical off its only value.
    Range r;
    r.lowIndex = r.highIndex = callerNumber(a, i);
    r.low = r.high = v;
    r.lowObjective = r.highObjective = z;
    return r;
  }
  if (p > 0) {
    // The logical leaves at the bound where the row's activity is at the
    // side being ranged: the lower side when the row has one.
    const double u = valueUnit(a, i);
    const bool toLowerBound = lowerSide == (u > 0.0);
    Work& w = work(a);
    bv::btranPosition(a, p, w.row.data());
    const Step e = dualRatio(a, w.row.data(), toLowerBound ? -1.0 : 1.0);
    if (e.item) limit = callerNumber(a, e.item);
  }
  Range r;
  r.lowObjective = r.highObjective = z;
  if (!lowerSide) {
    r.low = v;
    r.lowIndex = limit;
    r.high = kRangeInf;
    r.highIndex = kLimitNone;
  } else {
    r.low = -kRangeInf;
    r.lowIndex = kLimitNone;
    r.high = v;
    r.highIndex = limit;
  }
  return r;
}

// A basic column: at each end of its cost range the limiting item enters;
// the column's value in that neighbouring basis bounds its activity range.
Range basicColumnRange(ModelArea& a, int32_t j) {
  Work& w = work(a);
  const int32_t p = bv::positionOf(a, j);
  const double z = objectiveValue(a);
  bv::btranPosition(a, p, w.row.data());
  const Step lowCost = dualRatio(a, w.row.data(), -1.0);
  const Step highCost = dualRatio(a, w.row.data(), 1.0);
  Sides s;
  // A lower cost raises the column's value (a minimising solver form),
  // a higher one lowers it.
  auto side = [&](const Step& st, double* amount, int32_t* item, double* objective) {
    if (!st.item) return;
    const int32_t q = st.item;
    const double dir = st.pivot > 0.0 ? 1.0 : -1.0;
    bv::ftranItem(a, q, w.col.data());
    const Step leave = primalRatio(a, w.col.data(), dir);
    double t = leave.item ? leave.ratio : kRangeInf;
    const double own = bv::upper(a, q) - bv::lower(a, q);
    if (own < t) t = own;
    if (t >= kRangeInf) return;
    *amount = std::fabs(w.col[static_cast<size_t>(p)] * t);
    *item = q;
    *objective = z + rawDual(a, q) * valueUnit(a, q) * dir * t;
  };
  side(lowCost, &s.up, &s.upItem, &s.upObjective);
  side(highCost, &s.down, &s.downItem, &s.downObjective);
  Range r = toRange(a, activityOf(a, j), s, valueUnit(a, j));
  if (r.lowIndex == kLimitNone) r.lowObjective = -kRangeInf;
  if (r.highIndex == kLimitNone) r.highObjective = kRangeInf;
  return r;
}

// The answer of a ranging call, kept in the area's result slots.
Range kept(ModelArea& a, int32_t i, const Range& r) {
  AnalysisSlots& k = a.solution.analysis;
  k.item = i;
  k.lowIndex = r.lowIndex;
  k.highIndex = r.highIndex;
  k.low = r.low;
  k.high = r.high;
  k.lowObjective = r.lowObjective;
  k.highObjective = r.highObjective;
  return r;
}

Range columnCostRange(ModelArea& a, int32_t j);
Range itemActivityRange(ModelArea& a, int32_t i);

}  // namespace

bool analysisAvailable(ModelArea& a) { return a.store.loaded && bv::available(a); }

Range costRange(ModelArea& a, int32_t j) {
  return kept(a, j, j > a.store.n ? itemActivityRange(a, j) : columnCostRange(a, j));
}

Range activityRange(ModelArea& a, int32_t i) { return kept(a, i, itemActivityRange(a, i)); }

namespace {

Range columnCostRange(ModelArea& a, int32_t j) {
  const ModelStore& s = a.store;
  if (!analysisAvailable(a)) return noAnalysis();
  const double c = objectiveOf(a, j), z = objectiveValue(a), x = activityOf(a, j);
  // Caller cost per unit of the solver's cost.
  const double unit = objectiveUnit(a) / valueUnit(a, j);
  Sides sd;
  const int32_t p = bv::positionOf(a, j);
  if ((s.kind[j] & kKindRemoved) || isFixed(a, j)) {
    // Any cost keeps a fixed column where it is.
  } else if (p == 0) {
    double d = bv::reducedCost(a, j);
    if (std::fabs(d) < dualTolerance(a)) d = 0.0;
    if (isFree(a, j)) {
      sd.down = sd.up = 0.0;
      sd.downItem = sd.upItem = kLimitSelf;
    } else if (bv::atUpper(a, j)) {
      sd.up = std::max(-d, 0.0);
      sd.upItem = kLimitSelf;
    } else {
      sd.down = std::max(d, 0.0);
      sd.downItem = kLimitSelf;
    }
  } else {
    Work& w = work(a);
    bv::btranPosition(a, p, w.row.data());
    const Step up = dualRatio(a, w.row.data(), 1.0);
    const Step down = dualRatio(a, w.row.data(), -1.0);
    if (up.item) {
      sd.up = up.ratio;
      sd.upItem = up.item;
    }
    if (down.item) {
      sd.down = down.ratio;
      sd.downItem = down.item;
    }
  }
  Range r = toRange(a, c, sd, unit);
  r.lowObjective = r.low <= -kRangeInf ? (x == 0.0 ? z : (x > 0.0 ? -kRangeInf : kRangeInf)) : z + (r.low - c) * x;
  r.highObjective = r.high >= kRangeInf ? (x == 0.0 ? z : (x > 0.0 ? kRangeInf : -kRangeInf)) : z + (r.high - c) * x;
  return r;
}

Range itemActivityRange(ModelArea& a, int32_t i) {
  const ModelStore& s = a.store;
  if (!analysisAvailable(a)) return noAnalysis();
  const double z = objectiveValue(a);
  if (i == s.obj || (s.kind[i] & kKindRemoved)) {
    Range r;
    r.lowIndex = r.highIndex = kLimitNone;
    r.low = -kRangeInf;
    r.high = kRangeInf;
    r.lowObjective = r.highObjective = z;
    return r;
  }
  if (i > s.n && (!bv::rowActive(a, i) || bv::positionOf(a, i) != 0)) return basicRowRange(a, i);
  if (bv::positionOf(a, i) != 0) return basicColumnRange(a, i);
  return nonbasicActivityRange(a, i);
}

}  // namespace

BoundMove boundMove(ModelArea& a, int32_t i) {
  const ModelStore& s = a.store;
  BoundMove m;
  if (bv::interiorSolve(a)) {
    m.index = kMoveNotSimplex;
    return m;
  }
  if (!analysisAvailable(a)) {
    m.index = kMoveNotOptimal;
    return m;
  }
  if (i < 1 || i > s.total) {
    m.index = kMoveOutOfRange;
    return m;
  }
  const double z = objectiveValue(a), v = activityOf(a, i);
  m.amount = v;
  m.objective = z;
  if (!takesPart(a, i) || bv::positionOf(a, i) != 0 || isFree(a, i)) {
    m.index = kMoveBasic;
    return m;
  }
  const double range = bv::upper(a, i) - bv::lower(a, i);
  if (range < primalTolerance(a)) {
    m.index = kMoveFixed;
    return m;
  }
  const double dir = bv::atUpper(a, i) ? -1.0 : 1.0;
  Work& w = work(a);
  bv::ftranItem(a, i, w.col.data());
  const Step leave = primalRatio(a, w.col.data(), dir);
  const double u = valueUnit(a, i);
  double t;
  if (!leave.item || range - tranEntry(a) <= leave.ratio) {
    t = range;
    m.index = u * dir < 0.0 ? kMoveToLower : kMoveToUpper;
  } else {
    t = leave.ratio;
    m.index = callerNumber(a, leave.item);
  }
  if (t >= kRangeInf) {
    // Nothing stops the move: the item runs to its infinite side.
    m.amount = u * dir < 0.0 ? -kRangeInf : kRangeInf;
    m.objective = objectiveAfter(z, rawDual(a, i), m.amount);
    return m;
  }
  const double move = u * dir * t;
  m.amount = v + move;
  m.objective = z + rawDual(a, i) * move;
  return m;
}

bool simplexMultipliers(ModelArea& a, double* y) {
  const ModelStore& s = a.store;
  if (!analysisAvailable(a)) return false;
  const double eps = pivotTolerance(a);
  y[0] = -1.0;
  for (int32_t r = 1; r < s.m; ++r) {
    const int32_t i = s.obj + r;
    const double v = takesPart(a, i) ? rawDual(a, i) : 0.0;
    y[r] = std::fabs(v) <= eps ? 0.0 : v;
  }
  return true;
}

namespace {

// The tableau column of item c by basis position 0..ma (position 0 the
// objective row) in caller terms, into out.
void columnByPosition(ModelArea& a, int32_t c, double* out) {
  const int32_t ma = bv::size(a);
  const double eps = pivotTolerance(a);
  const int32_t p = c == a.store.obj ? 0 : bv::positionOf(a, c);
  std::fill(out, out + ma + 1, 0.0);
  if (c == a.store.obj || p != 0) {
    out[p] = 1.0;
    return;
  }
  if (!takesPart(a, c)) return;
  bv::ftranItem(a, c, out);
  const double uc = valueUnit(a, c);
  for (int32_t q = 1; q <= ma; ++q)
    out[q] = std::fabs(out[q]) <= eps ? 0.0 : out[q] * valueUnit(a, bv::basicAt(a, q)) / uc;
  const double d = rawDual(a, c);
  out[0] = d == 0.0 ? 0.0 : -d;
}

}  // namespace

int32_t tableauColumn(ModelArea& a, int32_t c, int32_t* index, double* values) {
  const ModelStore& s = a.store;
  if (!analysisAvailable(a)) return 0;
  const int32_t ma = bv::size(a);
  Work& w = work(a);
  columnByPosition(a, c, w.col.data());
  index[0] = callerNumber(a, s.obj);
  values[0] = w.col[0];
  for (int32_t p = 1; p <= ma; ++p) {
    index[p] = callerNumber(a, bv::basicAt(a, p));
    values[p] = w.col[static_cast<size_t>(p)];
  }
  int32_t count = ma + 1;
  for (int32_t r = 1; r < s.m; ++r) {
    const int32_t i = s.obj + r;
    if (bv::rowActive(a, i) || (s.kind[i] & kKindRemoved)) continue;
    index[count] = callerNumber(a, i);
    values[count] = c == i ? 1.0 : 0.0;
    ++count;
  }
  return count;
}

bool tableauVector(ModelArea& a, int32_t c, int16_t* status, double* values) {
  const ModelStore& s = a.store;
  if (!analysisAvailable(a)) return false;
  const int32_t N = s.total;
  std::fill(values, values + N, 0.0);
  const int32_t p = bv::positionOf(a, c);
  const bool inactiveRow = c > s.n && c != s.obj && !bv::rowActive(a, c);
  const bool basic = c == s.obj || p != 0 || inactiveRow;
  if (basic) {
    *status = 1;
  } else {
    const uint32_t st = statusOf(a, c);
    *status = (st & 0x1000u) ? 0x1000 : ((st & 2u) ? 2 : 1);
  }
  Work& w = work(a);
  const double eps = pivotTolerance(a);
  if (!basic) {
    columnByPosition(a, c, w.col.data());
    values[s.obj - 1] = w.col[0];
    for (int32_t q = 1; q <= bv::size(a); ++q) values[bv::basicAt(a, q) - 1] = w.col[static_cast<size_t>(q)];
    return true;
  }
  values[c - 1] = 1.0;
  if (inactiveRow) return true;
  if (c == s.obj) {
    for (int32_t j = 1; j <= N; ++j) {
      if (j == s.obj || !takesPart(a, j) || bv::positionOf(a, j) != 0) continue;
      const double d = rawDual(a, j);
      values[j - 1] = d == 0.0 ? 0.0 : -d;
    }
    return true;
  }
  bv::btranPosition(a, p, w.row.data());
  const double uc = valueUnit(a, c);
  for (int32_t j = 1; j <= N; ++j) {
    if (j == s.obj || !takesPart(a, j) || bv::positionOf(a, j) != 0) continue;
    const double h = bv::dotColumn(a, j, w.row.data());
    values[j - 1] = std::fabs(h) <= eps ? 0.0 : h * uc / valueUnit(a, j);
  }
  return true;
}

}  // namespace kz
