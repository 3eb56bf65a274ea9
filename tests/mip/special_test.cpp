// Special structures of the search: the rounding rules of every column kind,
// and small models with semi-continuous columns, increments and
// piecewise-linear sets whose optima are derived in the comments and checked
// against an enumeration (every allowed choice of the discrete columns
// solved as an LP). Every incumbent is checked on the caller's own arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "capture.h"
#include "mip/search.h"
#include "mip/special_rounding.h"
#include "model/area.h"
#include "model/mps.h"
#include "prep/internal_form.h"
#include "tests/mip/mip_fixture.h"

namespace {

using lpfix::Area;
using lpfix::Model;
constexpr double kInf = lpfix::kInf;
constexpr int32_t kInt = 0x4, kSemi1 = 0x8, kSemi2 = 0x10;
constexpr int32_t kPiecewiseRow = 0x80000;

// ---- rounding ----

struct RoundCase {
  const char* name;
  kz::ColumnRule rule;
  double x, down, up;
  bool integral;
};

kz::ColumnRule integerRule(double inc) {
  kz::ColumnRule r;
  r.cls = kz::ColumnClass::kInteger;
  r.increment = inc;
  return r;
}
kz::ColumnRule semiRule(kz::ColumnClass c, double t, double u, bool integer = false) {
  kz::ColumnRule r;
  r.cls = c;
  r.threshold = t;
  r.upper = u;
  r.integer = integer;
  return r;
}
kz::ColumnRule weighted(kz::ColumnRule r, double w) {
  r.weight = w;
  return r;
}
kz::ColumnRule anchored(kz::ColumnRule r, double at) {
  r.anchor = at;
  return r;
}

class Rounding : public ::testing::TestWithParam<RoundCase> {};

TEST_P(Rounding, GivesTheNeighbouringAllowedValues) {
  const RoundCase& c = GetParam();
  const kz::Rounded r = kz::roundValue(c.rule, kz::RoundingTolerances{}, c.x);
  EXPECT_DOUBLE_EQ(r.down, c.down);
  EXPECT_DOUBLE_EQ(r.up, c.up);
  EXPECT_EQ(r.integral, c.integral);
}

using kz::ColumnClass;
INSTANTIATE_TEST_SUITE_P(
    Special, Rounding,
    ::testing::Values(
        RoundCase{"Binary", {ColumnClass::kBinary}, 0.4, 0, 1, false},
        RoundCase{"BinaryNearOne", {ColumnClass::kBinary}, 1.0 - 5e-8, 1, 1, true},
        RoundCase{"Integer", integerRule(0), 2.5, 2, 3, false},
        RoundCase{"IntegerWithinTolerance", integerRule(0), 3.000004, 3, 3, true},
        RoundCase{"IntegerNegative", integerRule(0), -2.5, -3, -2, false},
        RoundCase{"Step5", integerRule(5), 12.0, 10, 15, false},
        RoundCase{"Step5OnGrid", integerRule(5), 15.0, 15, 15, true},
        RoundCase{"StepHalf", integerRule(0.5), 9.25, 9, 9.5, false},
        RoundCase{"StepAnchoredAtLower", anchored(integerRule(5), 2), 9.0, 7, 12, false},
        RoundCase{"Fibonacci", integerRule(kz::kGridFibonacci), 6.4, 5, 8, false},
        RoundCase{"FibonacciMember", integerRule(kz::kGridFibonacci), 13.0, 13, 13, true},
        RoundCase{"FibonacciBelowOne", integerRule(kz::kGridFibonacci), 0.5, 0, 1, false},
        RoundCase{"Primes", integerRule(kz::kGridPrimes), 10.0, 7, 11, false},
        RoundCase{"PrimesSmall", integerRule(kz::kGridPrimes), 2.5, 2, 3, false},
        RoundCase{"PrimesBetween", integerRule(kz::kGridPrimes), 24.5, 23, 29, false},
        RoundCase{"PowersOfTwo", integerRule(-2), 5.0, 4, 8, false},
        RoundCase{"PowersOfTwoBelowOne", integerRule(-2), 0.5, 0, 1, false},
        RoundCase{"PowersOfThreeMember", integerRule(-3), 27.0, 27, 27, true},
        RoundCase{"Factorials", integerRule(kz::kGridFactorials), 10.0, 6, 24, false},
        RoundCase{"WeightedStep", weighted(integerRule(0), 2.5), 6.0, 5, 7.5, false},
        RoundCase{"WeightedBinary", weighted({ColumnClass::kBinary}, 4), 2.0, 0, 4, false},
        RoundCase{"Semi1BelowThreshold", semiRule(ColumnClass::kSemi1, 10, 20), 4.0, 0, 10, false},
        RoundCase{"Semi1JustAboveThreshold", semiRule(ColumnClass::kSemi1, 10, 20), 10.000001, 10, 10, true},
        RoundCase{"Semi1Above", semiRule(ColumnClass::kSemi1, 10, 20), 13.7, 13.7, 13.7, true},
        RoundCase{"Semi1AtZero", semiRule(ColumnClass::kSemi1, 10, 20), 0.0, 0, 0, true},
        RoundCase{"Semi1IntegerAbove", semiRule(ColumnClass::kSemi1, 2, 20, true), 3.5, 3, 4, false},
        RoundCase{"Semi1IntegerBelow", semiRule(ColumnClass::kSemi1, 2, 20, true), 1.5, 0, 2, false},
        RoundCase{"Semi2Below", semiRule(ColumnClass::kSemi2, 3, 6), 2.2, 2.2, 2.2, true},
        RoundCase{"Semi2AtThreshold", semiRule(ColumnClass::kSemi2, 3, 6), 3.000001, 3, 3, true},
        RoundCase{"Semi2Between", semiRule(ColumnClass::kSemi2, 3, 6), 4.5, 3, 6, false},
        RoundCase{"Semi2AtUpper", semiRule(ColumnClass::kSemi2, 3, 6), 6.0, 6, 6, true}),
    [](const ::testing::TestParamInfo<RoundCase>& i) { return std::string(i.param.name); });

TEST(Special, CoarseSettingIsTheStepOfPlainIntegers) {
  kz::RoundingTolerances t;
  t.coarse = 4.0;
  const kz::Rounded r = kz::roundValue(integerRule(0), t, 9.0);
  EXPECT_DOUBLE_EQ(r.down, 8.0);
  EXPECT_DOUBLE_EQ(r.up, 12.0);
  EXPECT_FALSE(r.integral);
}

// ---- an enumeration oracle ----

// One discrete column or set and its allowed choices, each a list of
// column boxes (column, lower, upper) that replace the column's bounds.
struct Box {
  int32_t col;
  double lo, up;
};
using Alternative = std::vector<Box>;
using Group = std::vector<Alternative>;

// Best objective over every combination of alternatives, each solved as an
// LP with every discrete mark removed; NaN when none is feasible.
double enumerate(const Model& base, const std::vector<Group>& groups) {
  std::vector<size_t> pick(groups.size(), 0);
  double best = std::nan("");
  for (;;) {
    Model md = base;
    for (auto& c : md.cols) {
      // A semi-continuous column's lower bound is its threshold, 0 is allowed.
      if (c.status & (kSemi1 | kSemi2)) c.lo = 0.0;
      c.status = 0;
    }
    for (auto& r : md.rows) r.status = 0;
    for (size_t g = 0; g < groups.size(); ++g)
      for (const Box& b : groups[g][pick[g]]) {
        auto& c = md.cols[static_cast<size_t>(b.col)];
        c.lo = std::max(c.lo, b.lo);
        c.up = std::min(c.up, b.up);
      }
    bool boxesOk = true;
    for (const auto& c : md.cols) boxesOk = boxesOk && c.lo <= c.up;
    if (boxesOk) {
      Area ar;
      ar.clp("Mute Yes");
      if (ar.load(md) == 0 && ar.solve() == 0 && ar.modSts == 1) {
        const double v = ar.act(md.n);
        if (std::isnan(best) || (md.maximize ? v > best : v < best)) best = v;
      }
    }
    size_t g = 0;
    while (g < groups.size() && ++pick[g] == groups[g].size()) pick[g++] = 0;
    if (g == groups.size()) break;
  }
  return best;
}

Group gridValues(int32_t col, const std::vector<double>& values) {
  Group g;
  for (double v : values) g.push_back({{col, v, v}});
  return g;
}
Group semi1(int32_t col, double t, double u) { return {{{col, 0, 0}}, {{col, t, u}}}; }
Group semi2(int32_t col, double t, double u) { return {{{col, 0, t}}, {{col, u, u}}}; }
// A piecewise set over the columns cols: singletons and neighbour pairs,
// except a pair that starts at a discontinuity point.
Group pieces(const std::vector<int32_t>& cols, const std::vector<bool>& disc) {
  Group g;
  const size_t k = cols.size();
  for (size_t q = 0; q < k; ++q)
    for (size_t len = 1; len <= 2 && q + len <= k; ++len) {
      if (len == 2 && disc[q]) continue;
      Alternative alt;
      for (size_t p = 0; p < k; ++p)
        if (p < q || p >= q + len) alt.push_back({cols[p], 0, 0});
      g.push_back(alt);
    }
  return g;
}

// Checks the discrete kinds on the returned values.
struct Kinds {
  std::vector<double> grid;           // allowed values of an integer column (empty: none)
  int32_t gridCol = -1;
  int32_t semiCol = -1, semiType = 0;
  double threshold = 0, upper = 0;
  std::vector<int32_t> setCols;
  std::vector<bool> disc;
};

void checkKinds(Area& ar, const Kinds& k) {
  const double tol = 1e-6;
  if (k.gridCol >= 0) {
    const double v = ar.act(k.gridCol);
    bool on = false;
    for (double g : k.grid) on = on || std::fabs(v - g) <= tol;
    EXPECT_TRUE(on) << "column " << k.gridCol << " off its grid: " << v;
  }
  if (k.semiCol >= 0) {
    const double v = ar.act(k.semiCol);
    if (k.semiType == 1)
      EXPECT_TRUE(std::fabs(v) <= tol || (v >= k.threshold - tol && v <= k.upper + tol)) << v;
    else
      EXPECT_TRUE((v >= -tol && v <= k.threshold + tol) || std::fabs(v - k.upper) <= tol) << v;
  }
  if (!k.setCols.empty()) {
    int32_t first = -1, last = -1, count = 0;
    for (size_t p = 0; p < k.setCols.size(); ++p)
      if (std::fabs(ar.act(k.setCols[p])) > tol) {
        if (first < 0) first = static_cast<int32_t>(p);
        last = static_cast<int32_t>(p);
        ++count;
      }
    EXPECT_LE(count, 2);
    if (count == 2) {
      EXPECT_EQ(last, first + 1);
      EXPECT_FALSE(k.disc[static_cast<size_t>(first)]) << "a discontinuity point with its successor";
    }
  }
}

struct ModelCase {
  const char* name;
  std::function<Model()> model;
  std::function<std::vector<Group>()> groups;
  Kinds kinds;
  double optimum;        // derived by hand; NaN: the model is infeasible
  const char* banner;
};

class Models : public ::testing::TestWithParam<ModelCase> {};

TEST_P(Models, SolveToTheEnumeratedOptimum) {
  const ModelCase& mc = GetParam();
  Model md = mc.model();
  const double oracle = enumerate(md, mc.groups());
  if (std::isnan(mc.optimum)) {
    EXPECT_TRUE(std::isnan(oracle)) << "the enumeration found " << oracle;
  } else {
    EXPECT_NEAR(oracle, mc.optimum, 1e-7) << "the enumeration disagrees with the derivation";
  }
  Area ar;
  Capture cap(ar.b());
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  if (std::isnan(mc.optimum)) {
    EXPECT_EQ(ar.modSts, 10);
    EXPECT_EQ(ar.solSts, 1);
    return;
  }
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(ar.solSts, 1);
  // Semi-continuous columns are checked by their type: the caller's lower
  // bound is the threshold.
  auto orig = mipfix::originalOf(md);
  const double obj = mipfix::checkIncumbent(ar, orig);
  EXPECT_NEAR(obj, mc.optimum, 1e-6);
  EXPECT_NEAR(ar.act(md.n), mc.optimum, 1e-6);
  checkKinds(ar, mc.kinds);
  if (mc.banner) {
    bool seen = false;
    for (const auto& l : cap.lines) seen = seen || l.text.find(mc.banner) != std::string::npos;
    EXPECT_TRUE(seen) << mc.banner;
  }
}

// min x + 2 y, x + y >= 3: the relaxation takes x = 3, below the threshold
// 5 of x (type I, upper 10). Choices: x = 0, y = 3 costs 6; x = 5 costs 5.
Model semiAtThreshold() {
  Model md;
  md.cols = {{"X", 5, 10, {{0, 1}, {1, 1}}, kSemi1}, {"Y", 0, 10, {{0, 2}, {1, 1}}}};
  md.rows = {{"D", 3, kInf}};
  return md;
}
// The same with y costing 1.5: x = 0, y = 3 costs 4.5 < 5.
Model semiAtZero() {
  Model md = semiAtThreshold();
  md.cols[1].e[0].second = 1.5;
  return md;
}
// Demand 7: x = 7 (above the threshold) costs 7; the relaxation is allowed.
// With demand 7 and x <= 6.5 by a row, x = 6.5, y = 0.5 costs 7.5.
Model semiAbove() {
  Model md = semiAtThreshold();
  md.rows = {{"D", 7, kInf}, {"CAP", -kInf, 6.5}};
  md.cols[0].e.push_back({2, 1});
  return md;
}
// max 2 x + y, x + y <= 5.5, y <= 2.5, x type II with threshold 3, upper 6:
// the relaxation takes x = 5.5. Choices: x <= 3 gives x = 3, y = 2.5: 8.5;
// x = 6 is infeasible.
Model semi2AtThreshold() {
  Model md;
  md.maximize = true;
  md.cols = {{"X", 3, 6, {{0, 2}, {1, 1}}, kSemi2}, {"Y", 0, 2.5, {{0, 1}, {1, 1}}}};
  md.rows = {{"C", -kInf, 5.5}};
  return md;
}
// max 2 x + 2.5 y, x + y <= 7, y <= 3: the relaxation takes y = 3, x = 4
// (15.5), between the threshold 3 and the upper bound 6. Choices: x = 6,
// y = 1: 14.5; x = 3, y = 3: 13.5. The optimum sits at the upper bound.
Model semi2Upper() {
  Model md;
  md.maximize = true;
  md.cols = {{"X", 3, 6, {{0, 2}, {1, 1}}, kSemi2}, {"Y", 0, 3, {{0, 2.5}, {1, 1}}}};
  md.rows = {{"C", -kInf, 7}};
  return md;
}
// Type I with threshold above every feasible level: x must be 0 and the
// demand 12 cannot be met (y <= 10, x in {0} or [13, 20] but x <= 11).
Model semiInfeasible() {
  Model md;
  md.cols = {{"X", 13, 20, {{0, 1}, {1, 1}, {2, 1}}, kSemi1}, {"Y", 0, 10, {{0, 2}, {1, 1}}}};
  md.rows = {{"D", 12, kInf}, {"CAP", -kInf, 11}};
  return md;
}

// max 3 x + 2 y, 2 x + y <= 23, y <= 4.5 (continuous), x in [0, 20] on a
// grid. Relaxation x = 9.25, y = 4.5: 36.75. Per grid the best x: step 5:
// x = 10, y = 3: 36; step 0.5: x = 9.5, y = 4: 36.5; Fibonacci: x = 8,
// y = 4.5: 33; primes: x = 11, y = 1: 35; powers of 2: x = 8: 33;
// factorials: x = 6, y = 4.5: 27.
Model gridModel() {
  Model md;
  md.maximize = true;
  md.cols = {{"X", 0, 20, {{0, 3}, {1, 2}}, kInt}, {"Y", 0, 4.5, {{0, 2}, {1, 1}}}};
  md.rows = {{"C", -kInf, 23}};
  return md;
}

// A cost with a jump: points (x, f) = (0, 0), (4, 4), (4, 6), (10, 9) as
// weights of lambda columns L0..L3 (sum 1); the piecewise row holds x + 1
// (reference values 1, 5, 5, 11) and x <= 7. min f - 1.2 x: the points
// give 0, -0.8, 1.2, -3; the relaxation mixes L0 and L3 (x = 7, -2.1),
// not neighbours. On the segment L2-L3 at x = 7 (halves): 7.5 - 8.4 = -0.9,
// better than L1 alone (-0.8). L1 is a discontinuity point.
Model pieceModel() {
  Model md;
  const double X[] = {0, 4, 4, 10}, F[] = {0, 4, 6, 9};
  for (int k = 0; k < 4; ++k)
    md.cols.push_back({"L" + std::to_string(k), 0, 1, {{0, F[k] - 1.2 * X[k]}, {1, 1}, {2, X[k] + 1}}});
  md.rows = {{"ONE", 1, 1}, {"PWL", -kInf, 8, kPiecewiseRow}};
  return md;
}
// The same set where an ordinary integer column also needs branching: an
// integer y with y <= x / 2 earning 0.9 each. At x = 7 y = 3 earns 2.7:
// -0.9 - 2.7 = -3.6; at x = 4 (L1) y = 2: -0.8 - 1.8 = -2.6; the best is
// -3.6 (x = 7: L2 = L3 = 0.5, y = 3).
Model pieceAndInteger() {
  Model md = pieceModel();
  for (int k = 1; k < 4; ++k) md.cols[static_cast<size_t>(k)].e.push_back({3, -(k == 3 ? 10.0 : 4.0) / 2.0});
  md.cols.push_back({"Y", 0, 10, {{0, -0.9}, {3, 1}}, kInt});
  md.rows.push_back({"HALF", -kInf, 0});
  return md;
}

// A three-member set whose rows ask for its first and last member at once:
// the relaxation (0.5, 0, 0.5) is feasible, no allowed support is.
Model pieceInfeasible() {
  Model md;
  for (int k = 0; k < 3; ++k) {
    Model::Col c{"L" + std::to_string(k), 0, 1, {{0, double(k)}, {1, 1}, {2, double(k + 1)}}};
    if (k == 0) c.e.push_back({3, 1});
    if (k == 2) c.e.push_back({4, 1});
    md.cols.push_back(c);
  }
  md.rows = {{"ONE", 1, 1}, {"PWL", -kInf, 10, kPiecewiseRow}, {"A", 0.3, kInf}, {"B", 0.3, kInf}};
  return md;
}

const std::vector<double> kStep5 = {0, 5, 10, 15, 20};
std::vector<double> stepHalf() {
  std::vector<double> v;
  for (int i = 0; i <= 40; ++i) v.push_back(0.5 * i);
  return v;
}
const std::vector<double> kFib = {0, 1, 2, 3, 5, 8, 13};
const std::vector<double> kPrimes = {0, 1, 2, 3, 5, 7, 11, 13, 17, 19};
const std::vector<double> kPow2 = {0, 1, 2, 4, 8, 16};
const std::vector<double> kFact = {0, 1, 2, 6};

Kinds gridKinds(const std::vector<double>& g) {
  Kinds k;
  k.grid = g;
  k.gridCol = 0;
  return k;
}
Kinds semiKinds(int type, double t, double u) {
  Kinds k;
  k.semiCol = 0;
  k.semiType = type;
  k.threshold = t;
  k.upper = u;
  return k;
}
Kinds pieceKinds() {
  Kinds k;
  k.setCols = {0, 1, 2, 3};
  k.disc = {false, true, false, false};
  return k;
}

// A model whose column 0 carries an increment (the increment array is
// attached to the area before the load).
struct GridCase {
  const char* name;
  double increment;
  std::vector<double> grid;
  double optimum;
};

class Grids : public ::testing::TestWithParam<GridCase> {};

TEST_P(Grids, SolveToTheEnumeratedOptimum) {
  const GridCase& gc = GetParam();
  Model md = gridModel();
  EXPECT_NEAR(enumerate(md, {gridValues(0, gc.grid)}), gc.optimum, 1e-7);
  Area ar;
  std::vector<double> inc = {gc.increment, 1.0};
  kz::lookupModelArea(ar.b()->area)->store.attached.increment = inc.data();
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  auto orig = mipfix::originalOf(md);
  orig.integer[0] = 0;  // the grid is checked below
  const double obj = mipfix::checkIncumbent(ar, orig);
  EXPECT_NEAR(obj, gc.optimum, 1e-6);
  EXPECT_NEAR(ar.act(md.n), gc.optimum, 1e-6);
  checkKinds(ar, gridKinds(gc.grid));
  kz::lookupModelArea(ar.b()->area)->store.attached.increment = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Special, Grids,
                         ::testing::Values(GridCase{"Step5", 5, kStep5, 36}, GridCase{"StepHalf", 0.5, stepHalf(), 36.5},
                                           GridCase{"Fibonacci", kz::kGridFibonacci, kFib, 33},
                                           GridCase{"Primes", kz::kGridPrimes, kPrimes, 35},
                                           GridCase{"PowersOfTwo", -2, kPow2, 33},
                                           GridCase{"Factorials", kz::kGridFactorials, kFact, 27}),
                         [](const ::testing::TestParamInfo<GridCase>& i) { return std::string(i.param.name); });

const double kInfeasible = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Special, Models,
    ::testing::Values(
        ModelCase{"Semi1AtThreshold", semiAtThreshold, [] { return std::vector<Group>{semi1(0, 5, 10)}; },
                  semiKinds(1, 5, 10), 5.0, "S E M I - C O N T I N U O U S   S O L U T I O N ---> OBJ: "},
        ModelCase{"Semi1AtZero", semiAtZero, [] { return std::vector<Group>{semi1(0, 5, 10)}; }, semiKinds(1, 5, 10),
                  4.5, nullptr},
        ModelCase{"Semi1Above", semiAbove, [] { return std::vector<Group>{semi1(0, 5, 10)}; }, semiKinds(1, 5, 10),
                  7.5, nullptr},
        ModelCase{"Semi1Infeasible", semiInfeasible, [] { return std::vector<Group>{semi1(0, 13, 20)}; },
                  semiKinds(1, 13, 20), kInfeasible, nullptr},
        ModelCase{"Semi2AtThreshold", semi2AtThreshold, [] { return std::vector<Group>{semi2(0, 3, 6)}; },
                  semiKinds(2, 3, 6), 8.5, nullptr},
        ModelCase{"Semi2AtUpper", semi2Upper, [] { return std::vector<Group>{semi2(0, 3, 6)}; },
                  semiKinds(2, 3, 6), 14.5, nullptr},
        ModelCase{"PiecewiseWithDiscontinuity", pieceModel,
                  [] { return std::vector<Group>{pieces({0, 1, 2, 3}, {false, true, false, false})}; }, pieceKinds(),
                  -0.9, "P I E C E W I S E   S O L U T I O N ---> OBJ: "},
        ModelCase{"PiecewiseAndInteger", pieceAndInteger,
                  [] {
                    Group y;
                    for (int v = 0; v <= 10; ++v) y.push_back({{4, double(v), double(v)}});
                    return std::vector<Group>{pieces({0, 1, 2, 3}, {false, true, false, false}), y};
                  },
                  pieceKinds(), -3.6, "I N T E G E R  &  P I E C E W I S E   S O L U T I O N"},
        ModelCase{"PiecewiseInfeasible", pieceInfeasible,
                  [] { return std::vector<Group>{pieces({0, 1, 2}, {false, false, false})}; }, Kinds{}, kInfeasible,
                  nullptr}),
    [](const ::testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

// ---- models read from MPS files ----

std::string dataDir() {
  const char* d = std::getenv("KZ_TEST_DATA");
  return d ? d : "";
}

std::string writeTemp(const std::string& stem, const std::string& text) {
  const std::string path = ::testing::TempDir() + stem + ".mps";
  std::ofstream(path) << text;
  return path;
}

// Reads and solves an MPS file (with an increment array attached when asked)
// and checks the incumbent on the file's own arrays.
void solveMps(const std::string& path, double optimum, bool increments, const Kinds& kinds) {
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  std::vector<double> inc(8000, 1.0);
  kz::ModelStore& st = kz::lookupModelArea(ar.b()->area)->store;
  if (increments) st.attached.increment = inc.data();
  mipfix::MpsModel mm;
  ASSERT_TRUE(mm.read(ar, path)) << path << " rc " << ar.b()->rc;
  ASSERT_EQ(mm.load(ar), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(ar.solSts, 1);
  auto orig = mm.orig;
  for (int32_t j = 0; j < orig.n; ++j) {
    if (mm.status[static_cast<size_t>(j)] & (kSemi1 | kSemi2)) orig.lo[static_cast<size_t>(j)] = 0.0;
    if (increments && inc[static_cast<size_t>(j)] != 1.0) orig.integer[static_cast<size_t>(j)] = 0;
  }
  const double obj = mipfix::checkIncumbent(ar, orig);
  EXPECT_NEAR(obj, optimum, 1e-6 * (1.0 + std::fabs(optimum)));
  checkKinds(ar, kinds);
  st.attached.increment = nullptr;
}

// The features model: x3 is integer (INTORG) with an SC bound and LO 1.1,
// so x3 is 0 or an integer of at least 2. max x1 + 2 x2 - 0.1 x3 - 3 x4
// with x3 + x4 >= 0.5: x4 costs 3, x3 = 2 costs 0.2, so x3 = 2, x4 = 0 and
// the rest as the LP: 25/3 - 0.2.
TEST(SpecialFiles, SemiContinuousIntegerFeature) {
  const std::string path = dataDir() + "/features/semi-continuous.mps";
  if (dataDir().empty() || !std::ifstream(path).good()) GTEST_SKIP() << "test data missing: " << path;
  Kinds k;
  k.semiCol = 2;
  k.semiType = 1;
  k.threshold = 2.0;
  k.upper = 1e30;
  k.grid = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  k.gridCol = 2;
  solveMps(path, 25.0 / 3.0 - 0.2, false, k);
}

// The piecewise model above as an S2 set (members in order, reference
// values all 1, so no discontinuity point): the segment L1-L2 at x = 4 is
// allowed now but gives at best -0.8; the optimum stays -0.9 on L2-L3.
TEST(SpecialFiles, SosTwoSetFromTheSosSection) {
  const std::string text =
      "NAME          SOS2\n"
      "ROWS\n"
      " N  COST\n"
      " E  ONE\n"
      " L  XCAP\n"
      "COLUMNS\n"
      "    L0        COST      0              ONE       1\n"
      "    L1        COST      -0.8           ONE       1\n"
      "    L1        XCAP      4\n"
      "    L2        COST      1.2            ONE       1\n"
      "    L2        XCAP      4\n"
      "    L3        COST      -3             ONE       1\n"
      "    L3        XCAP      10\n"
      "RHS\n"
      "    RHS       ONE       1              XCAP      7\n"
      "SOS\n"
      " S2 SET1\n"
      "    L0\n"
      "    L1\n"
      "    L2\n"
      "    L3\n"
      "ENDATA\n";
  Kinds k;
  k.setCols = {0, 1, 2, 3};
  k.disc = {false, false, false, false};
  solveMps(writeTemp("sos2", text), -0.9, false, k);
}

// The grid model with a KZ_INCRE line: max 3 x + 2 y on the Fibonacci
// numbers gives x = 8, y = 4.5: 33 (see gridModel).
TEST(SpecialFiles, FibonacciIncrementFromTheColumnsSection) {
  const std::string text =
      "NAME          GRID\n"
      "OBJSENSE\n"
      "    MAX\n"
      "ROWS\n"
      " N  OBJ\n"
      " L  C\n"
      "COLUMNS\n"
      "    M1        'MARKER'                 'INTORG'\n"
      "    X         OBJ       3              C         2\n"
      "    X         KZ_INCRE  FIBONACCI\n"
      "    M2        'MARKER'                 'INTEND'\n"
      "    Y         OBJ       2              C         1\n"
      "RHS\n"
      "    RHS       C         23\n"
      "BOUNDS\n"
      " UP BND       X         20\n"
      " UP BND       Y         4.5\n"
      "ENDATA\n";
  solveMps(writeTemp("grid", text), 33.0, true, gridKinds(kFib));
}

// Every structure in one model of independent blocks (all minimised):
// the S2 set of SosTwoSetFromTheSosSection (-0.9), Semi1AtThreshold (5),
// Semi2AtUpper negated (-14.5) and the step-5 grid model negated (-36):
// -46.4. Written by the MPS writer and read back, it solves to the same.
Model everything() {
  Model md;
  const double c[] = {0, -0.8, 1.2, -3}, X[] = {0, 4, 4, 10};
  for (int k = 0; k < 4; ++k) {
    Model::Col col{"L" + std::to_string(k), 0, 1, {{0, c[k]}, {1, 1}}};
    if (k > 0) col.e.push_back({2, X[k]});
    col.e.push_back({3, 1});
    md.cols.push_back(col);
  }
  md.rows = {{"ONE", 1, 1}, {"XCAP", -kInf, 7}, {"SET", 0, 1, kPiecewiseRow}};
  md.cols.push_back({"S1", 5, 10, {{0, 1}, {4, 1}}, kSemi1});
  md.cols.push_back({"Y1", 0, 10, {{0, 2}, {4, 1}}});
  md.rows.push_back({"D1", 3, kInf});
  md.cols.push_back({"S2", 3, 6, {{0, -2}, {5, 1}}, kSemi2});
  md.cols.push_back({"Y2", 0, 3, {{0, -2.5}, {5, 1}}});
  md.rows.push_back({"C2", -kInf, 7});
  md.cols.push_back({"G", 0, 20, {{0, -3}, {6, 2}}, kInt});
  md.cols.push_back({"Y3", 0, 4.5, {{0, -2}, {6, 1}}});
  md.rows.push_back({"C3", -kInf, 23});
  return md;
}

TEST(SpecialFiles, EveryStructureSurvivesTheMpsRoundTrip) {
  Model md = everything();
  std::vector<double> inc(md.cols.size(), 1.0);
  inc[8] = 5.0;
  const std::string path = ::testing::TempDir() + "everything.mps";
  {
    Area ar;
    ASSERT_EQ(ar.clp("Mute Yes"), 0);
    kz::ModelArea* area = kz::lookupModelArea(ar.b()->area);
    area->store.attached.increment = inc.data();
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(kz::writeMpsFile(*area, path.c_str()), 0);
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, 1);
    EXPECT_NEAR(ar.act(md.n), -46.4, 1e-6);
    area->store.attached.increment = nullptr;
  }
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("KZ_INCRE"), std::string::npos) << text;
  EXPECT_NE(text.find(" S2 SET"), std::string::npos) << text;
  EXPECT_NE(text.find(" SC "), std::string::npos) << text;
  EXPECT_NE(text.find(" SD "), std::string::npos) << text;
  Kinds k;
  k.setCols = {0, 1, 2, 3};
  k.disc = {false, false, false, false};
  solveMps(path, -46.4, true, k);
}

// ---- set-packing rows of binaries (SOS branching) and the basis memory ----

// Best objective of a pure binary model by trying every 0/1 vector.
double bruteForceBinary(const Model& md) {
  const size_t n = md.cols.size(), m = md.rows.size();
  double best = std::nan("");
  for (uint32_t mask = 0; mask < (1u << n); ++mask) {
    std::vector<double> act(m + 1, 0.0);
    for (size_t j = 0; j < n; ++j)
      if (mask & (1u << j))
        for (auto [r, v] : md.cols[j].e) act[static_cast<size_t>(r)] += v;
    bool ok = true;
    for (size_t i = 0; i < m && ok; ++i) ok = act[i + 1] >= md.rows[i].lo - 1e-9 && act[i + 1] <= md.rows[i].up + 1e-9;
    if (ok && (std::isnan(best) || (md.maximize ? act[0] > best : act[0] < best))) best = act[0];
  }
  return best;
}

// Three groups of four binaries, at most one per group (the third: exactly
// one), values v and weights w, a knapsack row w x <= 17, and a row that
// ties the first item of group 1 to the last item of group 3.
Model groups() {
  Model md;
  md.maximize = true;
  const double v[] = {9, 7, 12, 5, 8, 11, 6, 10, 4, 13, 7, 9};
  const double w[] = {6, 5, 9, 3, 5, 8, 4, 7, 2, 9, 5, 6};
  for (int j = 0; j < 12; ++j) {
    Model::Col c{"B" + std::to_string(j), 0, 1, {{0, v[j]}, {1 + j / 4, 1}, {4, w[j]}}, kInt};
    if (j == 0) c.e.push_back({5, 1});
    if (j == 11) c.e.push_back({5, -1});
    md.cols.push_back(c);
  }
  md.rows = {{"G1", -kInf, 1}, {"G2", 0, 1}, {"G3", 1, 1}, {"CAP", -kInf, 17}, {"TIE", -kInf, 0}};
  return md;
}

// Groups of five with a weaker knapsack: the down branch of a five-member
// set fixes two of the four others.
Model groupsOfFive() {
  Model md;
  md.maximize = true;
  const double v[] = {6, 9, 7, 8, 5, 10, 4, 7, 9, 8};
  const double w[] = {4, 7, 5, 6, 3, 8, 2, 5, 7, 6};
  for (int j = 0; j < 10; ++j) md.cols.push_back({"B" + std::to_string(j), 0, 1, {{0, v[j]}, {1 + j / 5, 1}, {3, w[j]}}, kInt});
  md.rows = {{"G1", -kInf, 1}, {"G2", -kInf, 1}, {"CAP", -kInf, 11.5}};
  return md;
}

struct SetCase {
  const char* name;
  Model (*model)();
  const char* options;
};

class SetRows : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetRows, SolveToTheBruteForceOptimum) {
  const SetCase& sc = GetParam();
  Model md = sc.model();
  const double best = bruteForceBinary(md);
  ASSERT_FALSE(std::isnan(best));
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  if (*sc.options) ASSERT_EQ(ar.clp(sc.options), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(ar.solSts, 1);
  const double obj = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
  EXPECT_NEAR(obj, best, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Special, SetRows,
                         ::testing::Values(SetCase{"Groups", groups, ""}, SetCase{"GroupsWithoutSos", groups, "SOS No"},
                                           SetCase{"GroupsBasisMemory", groups, "Set BASISMEM 4"},
                                           SetCase{"GroupsBasisMemoryOne", groups, "Set BASISMEM 1"},
                                           SetCase{"GroupsStrategy2", groups, "Strategy 2"},
                                           SetCase{"GroupsOfFive", groupsOfFive, ""},
                                           SetCase{"GroupsOfFiveBasisMemory", groupsOfFive, "Set BASISMEM 8"}),
                         [](const ::testing::TestParamInfo<SetCase>& i) { return std::string(i.param.name); });

// The basis memory changes where a flipped level starts, never the optimum.
TEST(Special, BasisMemoryGivesTheSameOptima) {
  for (auto make : {semiAtThreshold, semi2Upper, pieceModel, pieceAndInteger}) {
    Model md = make();
    double obj[2];
    for (int on = 0; on < 2; ++on) {
      Area ar;
      ASSERT_EQ(ar.clp("Mute Yes"), 0);
      if (on) ASSERT_EQ(ar.clp("Set BASISMEM 5"), 0);
      ASSERT_EQ(ar.load(md), 0);
      ASSERT_EQ(ar.solve(), 0);
      EXPECT_EQ(ar.modSts, 1);
      obj[on] = ar.act(md.n);
    }
    EXPECT_NEAR(obj[0], obj[1], 1e-7);
  }
}

// ---- sets of type 1 over continuous columns ----

constexpr int32_t kSos1Row = 0x40;  // row status: a set of type 1

// Three sets of continuous columns, each row 0 <= sum <= 1 marked as a set
// of type 1 (at most one member nonzero). max 3 X1 + 2 X2 + 4 X3 + 2 Z1 +
// 3 Z2 + Y + 5 W1 + 4 W2 + 6 W3 + 3 W4 + 2 W5 (stated as the minimum of
// its negative, so that an MPS file carries it) with CAP: X + Z + Y <= 1.5,
// T: X3 - Z2 <= 0.2, X <= 0.6, Z <= 0.8, Y <= 1, W <= 0.3.
// The relaxation takes X3 = 0.6, Z2 = 0.8, X1 = 0.1 (set A twice) and W1 =
// W2 = W3 = 0.3, W4 = 0.1 (set C four times): 5.1 + 4.8.
// One member per set: X3 with Z2 gives X3 = 0.6, Z2 = 0.8, Y = 0.1: 4.9;
// X3 with Z1 leaves X3 <= 0.2: 0.8 + 1.6 + 0.5 = 2.9; X1 with Z2: 1.8 +
// 2.4 + 0.1 = 4.3; the rest less. Set C alone: W3 = 0.3: 1.8. Optimum 6.7
// (-6.7 minimised).
// The first set branches up on X3 (it carries most of the set), the third
// down on W1 (one of four equal members: a ranked half goes with it, the
// flip takes the other half out).
Model sos1Model() {
  Model md;
  const double cx[] = {-3, -2, -4}, cz[] = {-2, -3}, cw[] = {-5, -4, -6, -3, -2};
  for (int k = 0; k < 3; ++k) {
    Model::Col c{"X" + std::to_string(k + 1), 0, 0.6, {{0, cx[k]}, {1, 1}, {3, 1}}};
    if (k == 2) c.e.push_back({4, 1});
    md.cols.push_back(c);
  }
  for (int k = 0; k < 2; ++k) {
    Model::Col c{"Z" + std::to_string(k + 1), 0, 0.8, {{0, cz[k]}, {2, 1}, {3, 1}}};
    if (k == 1) c.e.push_back({4, -1});
    md.cols.push_back(c);
  }
  md.cols.push_back({"Y", 0, 1, {{0, -1}, {3, 1}}});
  for (int k = 0; k < 5; ++k) md.cols.push_back({"W" + std::to_string(k + 1), 0, 0.3, {{0, cw[k]}, {5, 1}}});
  md.rows = {{"SETA", 0, 1, kSos1Row}, {"SETB", 0, 1, kSos1Row}, {"CAP", -kInf, 1.5}, {"T", -kInf, 0.2},
             {"SETC", 0, 1, kSos1Row}};
  return md;
}

const std::vector<std::vector<int32_t>> kSos1Sets = {{0, 1, 2}, {3, 4}, {6, 7, 8, 9, 10}};

// One member per set may be nonzero: the others at 0.
Group oneOf(const std::vector<int32_t>& cols) {
  Group g;
  for (size_t q = 0; q < cols.size(); ++q) {
    Alternative alt;
    for (size_t p = 0; p < cols.size(); ++p)
      if (p != q) alt.push_back({cols[p], 0, 0});
    g.push_back(alt);
  }
  return g;
}

void checkOneNonzero(Area& ar, const std::vector<int32_t>& cols) {
  int32_t nonzero = 0;
  for (int32_t j : cols) nonzero += std::fabs(ar.act(j)) > 1e-7 ? 1 : 0;
  EXPECT_LE(nonzero, 1) << "a set of type 1 with " << nonzero << " members nonzero";
}

class Sos1Sets : public ::testing::TestWithParam<const char*> {};

TEST_P(Sos1Sets, SolveToTheEnumeratedOptimum) {
  Model md = sos1Model();
  std::vector<Group> groups;
  for (const auto& c : kSos1Sets) groups.push_back(oneOf(c));
  ASSERT_NEAR(enumerate(md, groups), -6.7, 1e-7) << "the enumeration disagrees with the derivation";
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  if (*GetParam()) ASSERT_EQ(ar.clp(GetParam()), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(ar.solSts, 1);
  const double obj = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
  EXPECT_NEAR(obj, -6.7, 1e-6);
  EXPECT_NEAR(ar.act(md.n), -6.7, 1e-6);
  for (const auto& c : kSos1Sets) checkOneNonzero(ar, c);
}

std::string sos1CaseName(const ::testing::TestParamInfo<const char*>& i) {
  static const char* const kNames[] = {"Default", "BasisMemory", "Strategy2", "SosOptionOff"};
  return kNames[i.index];
}

INSTANTIATE_TEST_SUITE_P(Special, Sos1Sets, ::testing::Values("", "Set BASISMEM 4", "Strategy 2", "SOS No"),
                         sos1CaseName);

// A member that cannot be 0 (lower bound 0.2) keeps the set: the other
// member stays 0. max X1 + 3 X2 with X1 in [0.2, 1], X2 <= 1 and the set
// {X1, X2} (its row sum <= 2): X1 = 1, X2 = 0 gives 1 (the relaxation's
// 4 is not allowed and X2 cannot take over).
TEST(Special, Sos1MemberThatCannotBeZeroKeepsTheSet) {
  Model md;
  md.maximize = true;
  md.cols = {{"X1", 0.2, 1, {{0, 1}, {1, 1}}}, {"X2", 0, 1, {{0, 3}, {1, 1}}}};
  md.rows = {{"SET", -kInf, 2, kSos1Row}};
  ASSERT_NEAR(enumerate(md, {oneOf({0, 1})}), 1.0, 1e-7);
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(mipfix::checkIncumbent(ar, mipfix::originalOf(md)), 1.0, 1e-6);
  checkOneNonzero(ar, {0, 1});
}

// A binary and a continuous member that cannot be 0 in one set: the
// binary branches by its own rules and must end at 0. max 3 b + y with
// y in [0.5, 1], 2 b + y <= 2.3: the relaxation takes b = 0.9, y = 0.5
// (3.2); b = 1 leaves y <= 0.3 and the set forbids it anyway: b = 0,
// y = 1 gives 1.
TEST(Special, Sos1BinaryMemberBesideAMemberThatCannotBeZero) {
  Model md;
  md.maximize = true;
  md.cols = {{"B", 0, 1, {{0, 3}, {1, 1}, {2, 2}}, kInt}, {"Y", 0.5, 1, {{0, 1}, {1, 1}, {2, 1}}}};
  md.rows = {{"SET", -kInf, 2, kSos1Row}, {"C", -kInf, 2.3}};
  ASSERT_NEAR(enumerate(md, {oneOf({0, 1}), gridValues(0, {0, 1})}), 1.0, 1e-7);
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(mipfix::checkIncumbent(ar, mipfix::originalOf(md)), 1.0, 1e-6);
  checkOneNonzero(ar, {0, 1});
}

// Two members that cannot be 0 in one set: no solution.
TEST(Special, Sos1SetWithTwoMembersAwayFromZeroIsInfeasible) {
  Model md;
  md.cols = {{"X1", 0.2, 1, {{0, 1}, {1, 1}}}, {"X2", 0.5, 1, {{0, 1}, {1, 1}}}};
  md.rows = {{"SET", -kInf, 5, kSos1Row}};
  EXPECT_TRUE(std::isnan(enumerate(md, {oneOf({0, 1})})));
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 10);
}

// The sets written as S1 sets of the SOS section and read back: the
// reader marks their rows again and the model solves to the same optimum.
TEST(SpecialFiles, Sos1SetsSurviveTheMpsRoundTrip) {
  Model md = sos1Model();
  const std::string path = ::testing::TempDir() + "sos1.mps";
  {
    Area ar;
    ASSERT_EQ(ar.clp("Mute Yes"), 0);
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(kz::writeMpsFile(*kz::lookupModelArea(ar.b()->area), path.c_str()), 0);
  }
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" S1 SETA"), std::string::npos) << text;
  EXPECT_NE(text.find(" S1 SETC"), std::string::npos) << text;
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  mipfix::MpsModel mm;
  ASSERT_TRUE(mm.read(ar, path)) << ar.b()->rc;
  int32_t marked = 0;
  for (int32_t r = 1; r < mm.row; ++r) marked += (mm.status[static_cast<size_t>(mm.column + r)] & kSos1Row) ? 1 : 0;
  EXPECT_EQ(marked, 3);
  ASSERT_EQ(mm.load(ar), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(mipfix::checkIncumbent(ar, mm.orig), -6.7, 1e-6);
  for (const auto& c : kSos1Sets) checkOneNonzero(ar, c);
}

// ---- special grids keep the caller's bounds ----

// max 3 x + 2 y, y <= 4.5, x integer on a grid with bounds off the grid.
// Fibonacci, x in [4, 12], 2 x + y <= 13: the relaxation takes x = 4.25;
// below it the grid has no value within the bounds (3 < 4), above it x = 5,
// y = 3: 21 (x = 8 leaves no room). Powers of 2.5, x in [2, 6.3],
// 2 x + y <= 16: the relaxation takes x = 5.75; x = 6.25, y = 3.5: 25.75
// (x = 2.5, y = 4.5: 16.5). Whole-number bounds would drop 6.25.
struct BoundCase {
  const char* name;
  double increment, lo, up, cap;
  std::vector<double> grid;
  double optimum;
};

class GridBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(GridBounds, StayAsTheCallerGaveThem) {
  const BoundCase& bc = GetParam();
  Model md = gridModel();
  md.cols[0].lo = bc.lo;
  md.cols[0].up = bc.up;
  md.rows[0].up = bc.cap;
  EXPECT_NEAR(enumerate(md, {gridValues(0, bc.grid)}), bc.optimum, 1e-7);
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  std::vector<double> inc = {bc.increment, 1.0};
  kz::ModelArea* area = kz::lookupModelArea(ar.b()->area);
  area->store.attached.increment = inc.data();
  ASSERT_EQ(ar.load(md), 0);
  double lo = 0, up = 0;
  kz::callerColumnBounds(*area, 1, &lo, &up);
  EXPECT_EQ(lo, bc.lo);
  EXPECT_EQ(up, bc.up);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(md.bndmin[0], bc.lo);
  EXPECT_EQ(md.bndmax[0], bc.up);
  auto orig = mipfix::originalOf(md);
  orig.integer[0] = 0;  // the grid is checked below
  EXPECT_NEAR(mipfix::checkIncumbent(ar, orig), bc.optimum, 1e-6);
  checkKinds(ar, gridKinds(bc.grid));
  area->store.attached.increment = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Special, GridBounds,
                         ::testing::Values(BoundCase{"Fibonacci", kz::kGridFibonacci, 4, 12, 13, {5, 8}, 21},
                                           BoundCase{"PowersOfTwoAndAHalf", -2.5, 2, 6.3, 16, {2.5, 6.25}, 25.75}),
                         [](const ::testing::TestParamInfo<BoundCase>& i) { return std::string(i.param.name); });

// ---- column weights ----

// The weight of a column is the factor between its values in the working
// form and the caller's (the scale factors, here the caller's own array):
// every rounding works on value / weight, so the grids and thresholds hold
// in caller units whatever the factors. The grid model (see gridModel) and
// a semi-continuous model under factors far from 1 solve as unweighted.
TEST(Special, CallerScaleFactorsAreTheColumnWeights) {
  for (const GridCase& gc : {GridCase{"Step5", 5, kStep5, 36}, GridCase{"Fibonacci", kz::kGridFibonacci, kFib, 33},
                             GridCase{"Primes", kz::kGridPrimes, kPrimes, 35}}) {
    Model md = gridModel();
    Area ar;
    ASSERT_EQ(ar.clp("Mute Yes"), 0);
    std::vector<double> inc = {gc.increment, 1.0};
    // Two header doubles, then columns, the objective row and the rows.
    std::vector<double> factors = {0, 0, 7.0, 0.3, 1.0, 0.5};
    kz::lookupModelArea(ar.b()->area)->store.attached.increment = inc.data();
    ASSERT_EQ(KZSETA(ar.b(), 6, factors.data()), 0);
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, 1) << gc.name;
    auto orig = mipfix::originalOf(md);
    orig.integer[0] = 0;
    EXPECT_NEAR(mipfix::checkIncumbent(ar, orig), gc.optimum, 1e-6) << gc.name;
    checkKinds(ar, gridKinds(gc.grid));
    kz::lookupModelArea(ar.b()->area)->store.attached.increment = nullptr;
  }
  Model md = semiAtThreshold();
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  std::vector<double> factors = {0, 0, 0.125, 16.0, 1.0, 4.0};
  ASSERT_EQ(KZSETA(ar.b(), 6, factors.data()), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  auto orig = mipfix::originalOf(md);
  orig.lo[0] = 0.0;
  EXPECT_NEAR(mipfix::checkIncumbent(ar, orig), 5.0, 1e-6);
  checkKinds(ar, semiKinds(1, 5, 10));
}

// ---- enumerator sets ----

constexpr int32_t kEnumeratorRow = 0x100;  // row status: an enumerator set

// An enumerator set over continuous columns and nothing else discrete:
// min x + 2 y, x + y >= 3 (the set row): the search runs and returns the
// relaxation, x = 3: 3, without a branch.
TEST(Special, EnumeratorSetAloneNeverBranches) {
  Model md;
  md.cols = {{"X", 0, 10, {{0, 1}, {1, 1}}}, {"Y", 0, 10, {{0, 2}, {1, 1}}}};
  md.rows = {{"E", 3, kInf, kEnumeratorRow}};
  Area ar;
  Capture cap(ar.b());
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(mipfix::checkIncumbent(ar, mipfix::originalOf(md)), 3.0, 1e-9);
  const kz::MipState* st = kz::mipStateIf(*kz::lookupModelArea(ar.b()->area));
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(st->searched);
  EXPECT_EQ(st->branches, 0);
  bool counted = false;
  for (const auto& l : cap.lines) counted = counted || l.text.find(" 1 ENU") != std::string::npos;
  EXPECT_TRUE(counted) << "the statistics count the enumerator set";
}

// An enumerator set whose members are integers: they branch by the
// integer rules. max 5 a + 4 b + 3 c, the set row 2 a + 3 b + c <= 5,
// a + b + c <= 3 with a, b, c integers in [0, 3]: (a, b, c) = (2, 0, 1)
// gives 13, (1, 1, 0) 9, (0, 1, 2) 10, (1, 0, 2) 11; 13 is the best.
TEST(Special, EnumeratorSetMembersBranchAsIntegers) {
  Model md;
  md.maximize = true;
  md.cols = {{"A", 0, 3, {{0, 5}, {1, 2}, {2, 1}}, kInt},
             {"B", 0, 3, {{0, 4}, {1, 3}, {2, 1}}, kInt},
             {"C", 0, 3, {{0, 3}, {1, 1}, {2, 1}}, kInt}};
  md.rows = {{"E", -kInf, 5, kEnumeratorRow}, {"N", -kInf, 3}};
  std::vector<Group> g;
  for (int32_t j = 0; j < 3; ++j) g.push_back(gridValues(j, {0, 1, 2, 3}));
  ASSERT_NEAR(enumerate(md, g), 13.0, 1e-7);
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(mipfix::checkIncumbent(ar, mipfix::originalOf(md)), 13.0, 1e-6);
}

}  // namespace
