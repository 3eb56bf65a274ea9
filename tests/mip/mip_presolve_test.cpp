// The presolve of models with integer columns: small models built so that
// one integer step must act (binary fixing, knapsack rows), solved with and
// without the presolve to the same optimum, the incumbent always checked on
// the caller's own arrays; and a few MIPLIB 3 models whose optima the
// presolve must not change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "model/area.h"
#include "model/coef_records.h"
#include "mip/search.h"
#include "prep/mip_presolve.h"
#include "prep/presolve.h"
#include "tests/mip/mip_fixture.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;
constexpr int32_t kInt = mipfix::kInteger;

// Twelve rows 2 x_k + 2 x_(k+1) >= 3 + k % 3 over integer columns in
// [0, 6] with positive costs: a fractional relaxation, no step of the
// presolve applies, and the model is large enough to be reduced.
Model chain() {
  Model md;
  for (int k = 1; k <= 13; ++k) {
    Model::Col c{"X" + std::to_string(k), 0.0, 6.0, {{0, 1.0 + k % 3}}, kInt};
    if (k <= 12) c.e.push_back({k, 2.0});
    if (k >= 2) c.e.push_back({k - 1, 2.0});
    md.cols.push_back(c);
  }
  for (int k = 1; k <= 12; ++k) md.rows.push_back({"R" + std::to_string(k), 3.0 + k % 3, kInf});
  return md;
}

int32_t addRow(Model& md, const std::string& name, double lo, double up) {
  md.rows.push_back({name, lo, up});
  return static_cast<int32_t>(md.rows.size());
}

int32_t addColumn(Model& md, const std::string& name, double lo, double up, std::vector<std::pair<int32_t, double>> e,
                  int32_t status = kInt) {
  md.cols.push_back({name, lo, up, std::move(e), status});
  return static_cast<int32_t>(md.cols.size()) - 1;  // caller index
}

// Binaries that one row alone decides, at 0 and at 1, from either side
// and with either sign; their costs pull the other way.
Model fixingModel() {
  Model md = chain();
  const int32_t cap = addRow(md, "CAP", -kInf, 4.0);      // 5 B1 + 3 B2 + 2 B3 <= 4: B1 = 0
  const int32_t need = addRow(md, "NEED", 3.5, kInf);     // 3 B4 + Y1 >= 3.5, Y1 <= 1: B4 = 1
  const int32_t neg = addRow(md, "NEG", -kInf, -3.0);     // -4 B5 + B2 <= -3: B5 = 1
  const int32_t low = addRow(md, "LOW", -2.0, kInf);      // -6 B6 + Y2 >= -2, Y2 <= 3: B6 = 0
  addColumn(md, "B1", 0, 1, {{0, -10.0}, {cap, 5.0}});
  addColumn(md, "B2", 0, 1, {{0, -1.0}, {cap, 3.0}, {neg, 1.0}});
  addColumn(md, "B3", 0, 1, {{0, -1.0}, {cap, 2.0}});
  addColumn(md, "B4", 0, 1, {{0, 5.0}, {need, 3.0}});
  addColumn(md, "Y1", 0, 1, {{0, 1.0}, {need, 1.0}, {1, 1.0}});
  addColumn(md, "B5", 0, 1, {{0, 5.0}, {neg, -4.0}});
  addColumn(md, "B6", 0, 1, {{0, -7.0}, {low, -6.0}});
  addColumn(md, "Y2", 0, 3, {{0, 2.0}, {low, 1.0}, {2, 1.0}});
  return md;
}

// Knapsack rows over binaries: one whose coefficient of B1 can come down
// from 9 to 7 (and its side from 10 to 8), a >= row whose 4 can come down
// to 3, and a row that no binary point can violate.
struct Knapsack {
  Model md;
  int32_t k1 = 0, k2 = 0, spare = 0;
  int32_t b1 = 0, b5 = 0;
};

Knapsack knapsackModel() {
  Knapsack k;
  Model& md = k.md;
  md = chain();
  k.k1 = addRow(md, "K1", -kInf, 10.0);
  k.k2 = addRow(md, "K2", 3.0, kInf);
  k.spare = addRow(md, "SPARE", -kInf, 3.0);
  k.b1 = addColumn(md, "B1", 0, 1, {{0, -8.0}, {k.k1, 9.0}, {k.spare, 1.0}});
  addColumn(md, "B2", 0, 1, {{0, -3.0}, {k.k1, 3.0}, {k.spare, 1.0}});
  addColumn(md, "B3", 0, 1, {{0, -3.5}, {k.k1, 3.0}, {k.spare, 1.0}});
  addColumn(md, "B4", 0, 1, {{0, -2.5}, {k.k1, 2.0}});
  k.b5 = addColumn(md, "B5", 0, 1, {{0, 3.0}, {k.k2, 4.0}});
  addColumn(md, "B6", 0, 1, {{0, 2.0}, {k.k2, 2.0}});
  addColumn(md, "B7", 0, 1, {{0, 2.5}, {k.k2, 2.0}});
  return k;
}

const kz::ModelArea& areaOf(Area& ar) { return *kz::lookupModelArea(ar.b()->area); }

int countCode(const kz::PresolveState& st, int32_t code) {
  int c = 0;
  for (const kz::PresolveRecord& rec : st.stack) c += rec.code == code ? 1 : 0;
  return c;
}

// Solves the model (loaded afresh) with the options; returns the objective
// after checking the status and the incumbent on the caller's arrays.
double solveChecked(Model md, const std::string& options) {
  Area ar;
  EXPECT_EQ(ar.clp(("Mute Yes " + options).c_str()), 0);
  EXPECT_EQ(ar.load(md), 0) << "rc " << ar.b()->rc;
  EXPECT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1) << options;
  EXPECT_EQ(ar.solSts, 1) << options;
  const double obj = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
  EXPECT_NEAR(ar.act(md.n), obj, 1e-7 * (1.0 + std::fabs(obj))) << options;
  return obj;
}

TEST(MipPresolve, IntegerModelsTakeTheMipMask) {
  Model md = chain();
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes Presolve 0.1 MPRESOLV Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  EXPECT_EQ(areaOf(ar).store.workingMask, static_cast<uint32_t>(areaOf(ar).opt.mPresolve));
  EXPECT_TRUE(areaOf(ar).presolve->integersKept);
  // Relaxed, the same model is a linear one.
  Area rel;
  ASSERT_EQ(rel.clp("Mute Yes Presolve 0.1 Set Relaxed Yes"), 0);
  ASSERT_EQ(rel.load(md), 0);
  EXPECT_EQ(areaOf(rel).store.workingMask, static_cast<uint32_t>(areaOf(rel).opt.presolve));
  EXPECT_FALSE(areaOf(rel).presolve && areaOf(rel).presolve->integersKept);
}

TEST(MipPresolve, BinaryFixingDecidesTheBinariesOneRowForces) {
  Model md = fixingModel();
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  const kz::ModelArea& a = areaOf(ar);
  ASSERT_TRUE(a.presolve);
  EXPECT_GE(countCode(*a.presolve, kz::kPsBinaryFixed), 4);
  // Caller index -> fixed value.
  const std::vector<std::pair<int32_t, double>> fixed = {{13, 0.0}, {16, 1.0}, {18, 1.0}, {19, 0.0}};
  for (auto [c, v] : fixed) {
    const int32_t j = c + 1;
    EXPECT_TRUE(a.store.kind[j] & kz::kKindRemoved) << "column " << c;
    EXPECT_EQ(a.store.lo[j], v) << "column " << c;
  }
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  const double on = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
  EXPECT_NEAR(ar.act(md.n), on, 1e-7 * (1.0 + std::fabs(on)));
  for (auto [c, v] : fixed) EXPECT_NEAR(ar.act(c), v, 1e-9) << "column " << c;
  const double off = solveChecked(md, "MPRESOLV No");
  EXPECT_NEAR(on, off, 1e-7 * (1.0 + std::fabs(off)));
}

TEST(MipPresolve, KnapsackRowsAreTightenedAndGivenBack) {
  Knapsack k = knapsackModel();
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes KNAPREDU 10"), 0);
  ASSERT_EQ(ar.load(k.md), 0);
  const kz::ModelArea& a = areaOf(ar);
  ASSERT_TRUE(a.presolve);
  // The row that no binary point violates leaves.
  EXPECT_TRUE(a.store.kind[a.store.obj + k.spare] & kz::kKindRemoved);
  EXPECT_GE(countCode(*a.presolve, kz::kPsRedundantRow), 1);
  // K1: 9 B1 -> 7 B1 and its side 10 -> 8; K2: 4 B5 -> 3 B5.
  double before = 0.0;
  ASSERT_TRUE(kz::recordedCoefficient(a.store, k.k1, k.b1 + 1, &before));
  EXPECT_EQ(before, 9.0);
  ASSERT_TRUE(kz::recordedCoefficient(a.store, k.k2, k.b5 + 1, &before));
  EXPECT_EQ(before, 4.0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  const double obj = mipfix::checkIncumbent(ar, mipfix::originalOf(k.md));
  EXPECT_NEAR(ar.act(k.md.n), obj, 1e-7 * (1.0 + std::fabs(obj)));
  // The caller's coefficients are in use again after the solve: the
  // activities reported are those of the caller's rows.
  EXPECT_EQ(a.store.coefRecords, nullptr);
  const double k1 = 9.0 * ar.act(k.b1) + 3.0 * ar.act(k.b1 + 1) + 3.0 * ar.act(k.b1 + 2) + 2.0 * ar.act(k.b1 + 3);
  EXPECT_NEAR(ar.act(k.md.n + k.k1), k1, 1e-9);
  const double k2 = 4.0 * ar.act(k.b5) + 2.0 * ar.act(k.b5 + 1) + 2.0 * ar.act(k.b5 + 2);
  EXPECT_NEAR(ar.act(k.md.n + k.k2), k2, 1e-9);
  EXPECT_NEAR(obj, solveChecked(k.md, "MPRESOLV No"), 1e-7 * (1.0 + std::fabs(obj)));
  EXPECT_NEAR(obj, solveChecked(k.md, "KNAPREDU 0"), 1e-7 * (1.0 + std::fabs(obj)));
}

// Set rows (at most one of their binaries at 1), an integer column with a
// coefficient of 1e8 and integer columns whose rows all lean one way: the
// load marks them, and the search reads the marks.
TEST(MipPresolve, MarksReachTheSearch) {
  Model md = chain();
  const int32_t s1 = addRow(md, "SET1", -kInf, 1.0);  // B1 + B2 + B3 <= 1
  const int32_t s2 = addRow(md, "SET2", 1.0, 1.0);    // B3 + B4 = 1
  const int32_t notSet = addRow(md, "NOTSET", -kInf, 2.0);  // B1 + 2 B4 <= 2: not all ones
  const int32_t bigRow = addRow(md, "BIG", -kInf, 2.5e8);   // 1e8 Z + Y3 <= 2.5e8
  const int32_t b1 = addColumn(md, "B1", 0, 1, {{0, -3.0}, {s1, 1.0}, {notSet, 1.0}});
  const int32_t b2 = addColumn(md, "B2", 0, 1, {{0, -2.0}, {s1, 1.0}});
  const int32_t b3 = addColumn(md, "B3", 0, 1, {{0, -2.5}, {s1, 1.0}, {s2, 1.0}});
  const int32_t b4 = addColumn(md, "B4", 0, 1, {{0, -1.0}, {s2, 1.0}, {notSet, 2.0}});
  const int32_t z = addColumn(md, "Z", 0, 5, {{0, -1e8}, {bigRow, 1e8}});
  addColumn(md, "Y3", 0, 2, {{0, 1.0}, {bigRow, 1.0}, {3, 1.0}}, 0);
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  const kz::ModelArea& a = areaOf(ar);
  const kz::ModelStore& s = a.store;
  const kz::PresolveState& ps = *a.presolve;
  EXPECT_TRUE(s.flags2[s.obj + s1] & kz::kFlag2SetStructure);
  EXPECT_TRUE(s.flags2[s.obj + s2] & kz::kFlag2SetStructure);
  EXPECT_FALSE(s.flags2[s.obj + notSet] & kz::kFlag2SetStructure);
  for (int32_t c : {b1, b2, b3, b4}) EXPECT_TRUE(s.flags2[c + 1] & kz::kFlag2SetStructure) << "column " << c;
  // B3 lies in both set rows, which have three and two entries.
  EXPECT_EQ(ps.setRow[static_cast<size_t>(b3 + 1)], s.obj + s1);
  EXPECT_EQ(ps.setRow[static_cast<size_t>(b4 + 1)], s.obj + s2);
  EXPECT_TRUE(s.flags2[z + 1] & kz::kFlag2BigCoefficient);
  EXPECT_FALSE(s.flags2[b1 + 1] & kz::kFlag2BigCoefficient);
  // The chain's columns sit in >= rows with positive entries only: larger
  // values never hurt them. Z only in a <= row with a positive entry.
  EXPECT_TRUE(s.auxCol[1] & kz::kAuxPrefersUp);
  EXPECT_TRUE(s.auxCol[z + 1] & kz::kAuxPrefersDown);
  EXPECT_FALSE(s.auxCol[b3 + 1] & (kz::kAuxPrefersUp | kz::kAuxPrefersDown));  // in an equality row
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  const double obj = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
  EXPECT_NEAR(ar.act(md.n), obj, 1e-7 * (1.0 + std::fabs(obj)));
  const kz::MipState* st = kz::mipStateIf(a);
  ASSERT_TRUE(st && st->searched);
  EXPECT_EQ(st->setRows, 2);
  EXPECT_EQ(st->setColumns, 4);
  EXPECT_EQ(st->bigCoefficientColumns, 1);
  EXPECT_GE(st->directionColumns, 13);
  EXPECT_NEAR(obj, solveChecked(md, "MPRESOLV No"), 1e-7 * (1.0 + std::fabs(obj)));
  // Without the bits that make them, no marks.
  Area plain;
  ASSERT_EQ(plain.clp("Mute Yes SOS No MPRESOLV -K"), 0);
  ASSERT_EQ(plain.load(md), 0);
  EXPECT_FALSE(areaOf(plain).store.flags2[areaOf(plain).store.obj + s1] & kz::kFlag2SetStructure);
  EXPECT_FALSE(areaOf(plain).store.flags2[z + 1] & kz::kFlag2BigCoefficient);
}

// Random small models over binaries, general integers and continuous
// columns with rows of every kind: the optimum (or the infeasibility) with
// the presolve, with knapsack rows too, is the one without it.
// KZ_MIP_RANDOM=n runs n models instead of 60.
// Rows over binaries whose coefficients share a step are divided by it and
// their sides rounded inward: 3 B1 + 6 B2 + 9 B3 <= 10 reads B1 + 2 B2 +
// 3 B3 <= 3, and 1.5 B4 + 3 B5 >= 2 reads B4 + 2 B5 >= 2. A row whose
// coefficients have no common step (5, 7) and a set structure stay.
TEST(MipPresolve, BinaryRowsAreDividedByTheirStep) {
  Model md = chain();
  const int32_t div = addRow(md, "DIV", -kInf, 10.0);
  const int32_t half = addRow(md, "HALF", 2.0, kInf);
  const int32_t odd = addRow(md, "ODD", -kInf, 11.0);
  const int32_t b1 = addColumn(md, "B1", 0, 1, {{0, -4.0}, {div, 3.0}, {odd, 5.0}});
  addColumn(md, "B2", 0, 1, {{0, -7.0}, {div, 6.0}, {odd, 7.0}});
  addColumn(md, "B3", 0, 1, {{0, -10.0}, {div, 9.0}, {odd, 7.0}});
  const int32_t b4 = addColumn(md, "B4", 0, 1, {{0, 2.0}, {half, 1.5}});
  addColumn(md, "B5", 0, 1, {{0, 3.5}, {half, 3.0}});
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  const kz::ModelArea& a = areaOf(ar);
  double before = 0.0;
  ASSERT_TRUE(kz::recordedCoefficient(a.store, div, b1 + 2, &before));
  EXPECT_EQ(before, 6.0);
  ASSERT_TRUE(kz::recordedCoefficient(a.store, half, b4 + 1, &before));
  EXPECT_EQ(before, 1.5);
  EXPECT_FALSE(kz::recordedCoefficient(a.store, odd, b1 + 1, &before));
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  const double obj = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
  EXPECT_EQ(a.store.coefRecords, nullptr);
  EXPECT_NEAR(obj, solveChecked(md, "MPRESOLV No"), 1e-7 * (1.0 + std::fabs(obj)));
}

// The objective's step: costs 3, 6, 9 over integer columns make every
// integer objective a multiple of 3, so the search may demand just under 3
// of each new incumbent; the optimum is the one found without the step.
// A continuous column with a cost, the relaxation and the caller's own
// larger value leave Set IntGap alone.
TEST(MipPresolve, ObjectiveStepRaisesTheGap) {
  struct Case {
    const char* name;
    std::function<void(Model&)> build;
    const char* options;
    double gap;  // Set IntGap after the load
  };
  auto scaled = [](Model& md) {
    for (auto& c : md.cols) c.e[0].second *= 3.0;
  };
  const std::vector<Case> cases = {
      {"costs 3, 6, 9", scaled, "", 3.0 * 0.99995},
      {"costs 1.5, 3, 4.5", [](Model& md) { for (auto& c : md.cols) c.e[0].second *= 1.5; }, "", 1.5 * 0.99995},
      {"a continuous column with a cost",
       [&](Model& md) {
         scaled(md);
         addColumn(md, "C", 0, 5, {{0, 1.0}, {1, 1.0}}, 0);
       },
       "", 0.0},
      {"a single objective term on a column defined by an equality row",
       [](Model& md) {
         // Z = 2 X1 + 4 X2 + 6 X3 + ... costs 0.5 Z: the step is 1.
         const int32_t def = addRow(md, "DEF", 0.0, 0.0);
         for (auto& c : md.cols) {
           c.e[0].second = 0.0;
           c.e.push_back({def, 2.0 * (1 + c.e.size() % 3)});
         }
         addColumn(md, "Z", -kInf, kInf, {{0, 0.5}, {def, -1.0}}, 0);
       },
       "", 0.99995},
      {"the relaxation", scaled, "Set Relaxed Yes", 0.0},
      {"the caller's larger gap", scaled, "Set IntGap 5", 5.0},
  };
  const double base = solveChecked(chain(), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model md = chain();
    c.build(md);
    Area ar;
    ASSERT_EQ(ar.clp((std::string("Mute Yes ") + c.options).c_str()), 0);
    ASSERT_EQ(ar.load(md), 0);
    EXPECT_NEAR(areaOf(ar).opt.intGap, c.gap, 1e-12);
  }
  Model md = chain();
  scaled(md);
  EXPECT_NEAR(solveChecked(md, ""), 3.0 * base, 1e-7 * (1.0 + std::fabs(base)));
  EXPECT_NEAR(solveChecked(md, "MPRESOLV No"), 3.0 * base, 1e-7 * (1.0 + std::fabs(base)));
}

// Rows that the links of columns to binaries (two-entry rows) and the set
// rows make stronger at load:
// - T: X1 + X2 - 6 Y3 <= 3 with X1 <= 4 Y1, X2 <= 4 Y2 and Y1 + Y2 <= 1:
//   at Y3 = 1 the row never passes 4 - 6, so -6 Y3 becomes -1 Y3 (the
//   column bounds alone would allow only -5);
// - S: X3 + 3 Y4 + X4 <= 7 with X3 + 5 Y4 <= 5, X3 in [0, 3], X4 in [0, 2]:
//   no integer point passes 5, so the side comes down to 5 + 1 (Set
//   Tolerance APRXBOUN), while a fractional Y4 could still reach 6.5;
// - R: 4 Y5 + 4 Y6 + 4 Y7 + X5 <= 6 with Y5 + Y6 + Y7 <= 1, X5 <= 2: no
//   point can violate it, it leaves (record 4).
struct Strengthen {
  Model md;
  int32_t t = 0, s = 0, r = 0;  // rows
  int32_t y3 = 0;               // caller index
};

Strengthen strengthenModel() {
  Strengthen k;
  Model& md = k.md;
  md = chain();
  const int32_t v1 = addRow(md, "V1", -kInf, 0.0);
  const int32_t v2 = addRow(md, "V2", -kInf, 0.0);
  const int32_t set = addRow(md, "SET", -kInf, 1.0);
  k.t = addRow(md, "T", -kInf, 3.0);
  const int32_t v3 = addRow(md, "V3", -kInf, 5.0);
  k.s = addRow(md, "S", -kInf, 7.0);
  const int32_t set2 = addRow(md, "SET2", -kInf, 1.0);
  k.r = addRow(md, "R", -kInf, 6.0);
  addColumn(md, "X1", 0, 10, {{0, -1.0}, {v1, 1.0}, {k.t, 1.0}}, 0);
  addColumn(md, "X2", 0, 10, {{0, -1.2}, {v2, 1.0}, {k.t, 1.0}}, 0);
  addColumn(md, "Y1", 0, 1, {{0, 1.0}, {v1, -4.0}, {set, 1.0}});
  addColumn(md, "Y2", 0, 1, {{0, 1.5}, {v2, -4.0}, {set, 1.0}});
  k.y3 = addColumn(md, "Y3", 0, 1, {{0, 2.5}, {k.t, -6.0}});
  addColumn(md, "X3", 0, 3, {{0, -1.0}, {v3, 1.0}, {k.s, 1.0}}, 0);
  addColumn(md, "Y4", 0, 1, {{0, -2.0}, {v3, 5.0}, {k.s, 3.0}});
  addColumn(md, "X4", 0, 2, {{0, -0.5}, {1, 1.0}, {k.s, 1.0}}, 0);
  addColumn(md, "Y5", 0, 1, {{0, -2.0}, {set2, 1.0}, {k.r, 4.0}});
  addColumn(md, "Y6", 0, 1, {{0, -3.0}, {set2, 1.0}, {k.r, 4.0}});
  addColumn(md, "Y7", 0, 1, {{0, -1.0}, {set2, 1.0}, {k.r, 4.0}});
  addColumn(md, "X5", 0, 2, {{0, -1.0}, {2, 1.0}, {k.r, 1.0}}, 0);
  return k;
}

// The right-hand side of an upper-only row as the internal form holds it,
// in the caller's terms.
double upperSide(const kz::ModelStore& s, int32_t row) {
  const int32_t i = s.obj + row;
  return s.rhs[i] / (s.scale ? s.scale[i] : 1.0) + (s.rowShift ? s.rowShift[i] : 0.0);
}

TEST(MipPresolve, IntegerRowsAreStrengthened) {
  Strengthen k = strengthenModel();
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(k.md), 0);
  const kz::ModelArea& a = areaOf(ar);
  const kz::ModelStore& s = a.store;
  ASSERT_TRUE(a.presolve);
  double before = 0.0;
  ASSERT_TRUE(kz::recordedCoefficient(s, k.t, k.y3 + 1, &before));
  EXPECT_EQ(before, -6.0);
  int32_t row = k.t, col = k.y3;
  double v = 0.0;
  ASSERT_EQ(KZGETSC(ar.b(), 3, &row, &col, &v), 0);
  EXPECT_EQ(v, -6.0);
  // The coefficient in use, in the caller's terms.
  const int32_t j3 = k.y3 + 1;
  double now = 0.0;
  for (int32_t p = kz::colBegin(s, j3); p < kz::colEnd(s, j3); ++p)
    if (s.rownos[p] == k.t) now = s.a[p] * (s.scaled && s.scale ? s.scale[j3] / s.scale[s.obj + k.t] : 1.0);
  if (s.kind[j3] & kz::kKindMirrored) now = -now;
  EXPECT_NEAR(now, -1.0, 1e-9);
  EXPECT_FALSE(s.kind[s.obj + k.t] & kz::kKindRemoved);
  EXPECT_NEAR(upperSide(s, k.t), 3.0, 1e-9);
  EXPECT_FALSE(s.kind[s.obj + k.s] & kz::kKindRemoved);
  EXPECT_NEAR(upperSide(s, k.s), 6.0, 1e-9);
  EXPECT_TRUE(s.kind[s.obj + k.r] & kz::kKindRemoved);
  EXPECT_EQ(countCode(*a.presolve, kz::kPsStrengthenedRow), 1);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(ar.solSts, 1);
  const double obj = mipfix::checkIncumbent(ar, mipfix::originalOf(k.md));
  EXPECT_NEAR(ar.act(k.md.n), obj, 1e-7 * (1.0 + std::fabs(obj)));
  // After the solve the caller's rows are in place again: T reads -6 Y3
  // and R is back.
  EXPECT_EQ(s.coefRecords, nullptr);
  EXPECT_FALSE(s.kind[s.obj + k.r] & kz::kKindRemoved);
  const int32_t x1 = 13;  // caller index of X1
  EXPECT_NEAR(ar.act(k.md.n + k.t), ar.act(x1) + ar.act(x1 + 1) - 6.0 * ar.act(k.y3), 1e-9);
  // The same optimum without the step (bit 0x200 off) and without presolve.
  EXPECT_NEAR(obj, solveChecked(k.md, "MPRESOLV -J"), 1e-7 * (1.0 + std::fabs(obj)));
  EXPECT_NEAR(obj, solveChecked(k.md, "MPRESOLV No"), 1e-7 * (1.0 + std::fabs(obj)));
  // Without bit 0x200 the rows stay as loaded.
  Area off;
  ASSERT_EQ(off.clp("Mute Yes MPRESOLV -J"), 0);
  ASSERT_EQ(off.load(k.md), 0);
  EXPECT_FALSE(kz::recordedCoefficient(areaOf(off).store, k.t, k.y3 + 1, &before));
  EXPECT_NEAR(upperSide(areaOf(off).store, k.s), 7.0, 1e-9);
  EXPECT_FALSE(areaOf(off).store.kind[areaOf(off).store.obj + k.r] & kz::kKindRemoved);
}

// The relaxation of the same model (Set Relaxed Yes) is a linear program:
// none of the rows is changed, and its optimum is the one of the model
// loaded without any integer presolve.
TEST(MipPresolve, RelaxationIsNotStrengthened) {
  Strengthen k = strengthenModel();
  double objs[2] = {0.0, 0.0};
  int n = 0;
  for (const char* options : {"Set Relaxed Yes", "Set Relaxed Yes MPRESOLV No Presolve No"}) {
    SCOPED_TRACE(options);
    Area ar;
    ASSERT_EQ(ar.clp((std::string("Mute Yes ") + options).c_str()), 0);
    ASSERT_EQ(ar.load(k.md), 0);
    const kz::ModelStore& s = areaOf(ar).store;
    double before = 0.0;
    EXPECT_FALSE(kz::recordedCoefficient(s, k.t, k.y3 + 1, &before));
    EXPECT_FALSE(s.kind[s.obj + k.r] & kz::kKindRemoved);
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, 1);
    // The LP solution on the caller's arrays: feasible, with duals and
    // reduced costs of the right signs.
    const lpfix::Residuals res = lpfix::checkSolution(ar, k.md);
    EXPECT_LT(res.primal, 1e-7);
    EXPECT_LT(res.activity, 1e-7);
    EXPECT_LT(res.dual, 1e-7);
    EXPECT_LT(res.sign, 1e-7);
    objs[n++] = ar.act(k.md.n);
  }
  EXPECT_NEAR(objs[0], objs[1], 1e-7 * (1.0 + std::fabs(objs[1])));
  // The relaxation lies below the integer optimum.
  EXPECT_LT(objs[0], solveChecked(k.md, "") - 1e-6);
}

// After the solve of md with options, "MPRESOLV No" (the reference) first:
// the reference's status (both infeasible counts as the same) and, when
// optimal, its objective, the incumbent checked on the caller's model.
// True when the solve ended optimal.
bool sameAsWithoutPresolve(Area& ar, const Model& md, const char* options, int16_t* refSts, double* ref) {
  const bool reference = *options == 'M';
  if (reference) {
    *refSts = ar.modSts;
  } else {
    const bool bothInfeasible = (ar.modSts == 4 || ar.modSts == 10) && (*refSts == 4 || *refSts == 10);
    if (!bothInfeasible) EXPECT_EQ(ar.modSts, *refSts) << options;
  }
  if (ar.modSts != 1) return false;
  const double obj = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
  EXPECT_NEAR(ar.act(md.n), obj, 1e-7 * (1.0 + std::fabs(obj))) << options;
  if (reference) *ref = obj;
  else EXPECT_NEAR(obj, *ref, 1e-7 * (1.0 + std::fabs(*ref))) << options;
  return true;
}

// Random models built around the structures the row strengthening reads:
// columns tied to binaries by two-entry rows of every form (x <= u y,
// x + c y <= d, x >= l y), set rows over the binaries, and one-sided rows
// over all of them, built around an integer point so that most models are
// feasible. The optimum (or the infeasibility) with the presolve is the one
// without it. KZ_MIP_RANDOM=n runs n models instead of 60.
TEST(MipPresolve, RandomLinkedModelsKeepTheirOptimum) {
  const char* count = std::getenv("KZ_MIP_RANDOM");
  const int models = count ? std::atoi(count) : 60;
  mipfix::XorShift rng;
  auto pick = [&](int lo, int hi) { return rng.pick(lo, hi); };
  int solved = 0, strengthened = 0;
  for (int t = 0; t < models; ++t) {
    Model md;
    const int nb = pick(5, 9), nx = pick(4, 7);
    std::vector<double> x0;
    std::vector<std::string> names;
    // Binaries first, then the linked columns.
    for (int j = 0; j < nb; ++j) {
      x0.push_back(pick(0, 2) == 0 ? 1.0 : 0.0);
      md.cols.push_back({"Y" + std::to_string(j), 0.0, 1.0, {{0, static_cast<double>(pick(-6, 4))}}, kInt});
    }
    auto row = [&](double lo, double up) {
      md.rows.push_back({"R" + std::to_string(md.rows.size() + 1), lo, up});
      return static_cast<int32_t>(md.rows.size());
    };
    for (int k = 0; k < nx; ++k) {
      const int y = pick(0, nb - 1);
      const double up = pick(2, 8);
      const int form = pick(0, 2);
      const bool integer = pick(0, 2) == 0;
      double v = 0.0;
      Model::Col c{"X" + std::to_string(k), 0.0, up, {{0, static_cast<double>(pick(-9, 3))}}, integer ? kInt : 0};
      auto& yc = md.cols[static_cast<size_t>(y)];
      const double yv = x0[static_cast<size_t>(y)];
      if (form == 0) {  // x - u y <= 0
        const double u = pick(1, 10);
        v = yv > 0 ? std::min(up, static_cast<double>(pick(0, static_cast<int>(std::min(up, u))))) : 0.0;
        const int32_t r = row(-kInf, 0.0);
        c.e.push_back({r, 1.0});
        yc.e.push_back({r, -u});
      } else if (form == 1) {  // x + c y <= d
        const double cy = pick(1, 8);
        v = pick(0, static_cast<int>(up));
        const int32_t r = row(-kInf, v + cy * yv + pick(0, 2));
        c.e.push_back({r, 1.0});
        yc.e.push_back({r, cy});
      } else {  // x - l y >= 0
        const double l = pick(1, static_cast<int>(up));
        v = yv > 0 ? static_cast<double>(pick(static_cast<int>(l), static_cast<int>(up))) : pick(0, static_cast<int>(up));
        const int32_t r = row(0.0, kInf);
        c.e.push_back({r, 1.0});
        yc.e.push_back({r, -l});
      }
      x0.push_back(v);
      md.cols.push_back(c);
    }
    // Set rows: binaries at 0 in the point and at most one at 1.
    for (int g = pick(1, 3); g > 0; --g) {
      const int32_t r = row(-kInf, 1.0);
      bool one = false;
      for (int j = 0; j < nb; ++j) {
        if (pick(0, 2) == 0) continue;
        if (x0[static_cast<size_t>(j)] > 0) {
          if (one) continue;
          one = true;
        }
        md.cols[static_cast<size_t>(j)].e.push_back({r, 1.0});
      }
    }
    // One-sided rows over everything, until the model has 14 rows or more.
    const int n = nb + nx;
    for (int more = pick(4, 8); more > 0 || md.rows.size() < 14; --more) {
      const bool upper = pick(0, 1) == 0;
      const int32_t r = static_cast<int32_t>(md.rows.size()) + 1;
      double act = 0.0;
      for (int j = 0; j < n; ++j) {
        if (pick(0, 9) >= 5) continue;
        const double v = static_cast<double>(pick(-5, 9));
        if (v == 0.0) continue;
        md.cols[static_cast<size_t>(j)].e.push_back({r, v});
        act += v * x0[static_cast<size_t>(j)];
      }
      if (upper) row(-kInf, act + pick(0, 4));
      else row(act - pick(0, 4), kInf);
    }
    SCOPED_TRACE("model " + std::to_string(t));
    double ref = 0.0;
    int16_t refSts = 0;
    for (const char* options : {"MPRESOLV No", ""}) {
      Area ar;
      ASSERT_EQ(ar.clp((std::string("Mute Yes Set TimeLimit 30 ") + options).c_str()), 0);
      ASSERT_EQ(ar.load(md), 0);
      if (const kz::PresolveState* ps = areaOf(ar).presolve.get())
        strengthened += countCode(*ps, kz::kPsStrengthenedRow) > 0 || areaOf(ar).store.coefRecords != nullptr ? 1 : 0;
      ASSERT_EQ(ar.solve(), 0);
      if (sameAsWithoutPresolve(ar, md, options, &refSts, &ref)) ++solved;
    }
  }
  if (models < 60) return;
  EXPECT_GT(solved, 80);
  EXPECT_GT(strengthened, 10);
  std::printf("linked random models: %d solves, %d loads with rows strengthened\n", solved, strengthened);
}

TEST(MipPresolve, RandomModelsKeepTheirOptimum) {
  const char* count = std::getenv("KZ_MIP_RANDOM");
  const int models = count ? std::atoi(count) : 60;
  mipfix::XorShift rng{0x9e3779b97f4a7c15ull};
  auto pick = [&](int lo, int hi) { return rng.pick(lo, hi); };
  int solved = 0, fixings = 0, tightened = 0, reduced = 0;
  for (int t = 0; t < models; ++t) {
    // Columns and a point x0 within their bounds; the rows are built
    // around x0's activity, so most models are feasible.
    Model md;
    const int n = pick(8, 14), m = pick(11, 15);
    std::vector<int> type(static_cast<size_t>(n));
    std::vector<double> x0(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      type[static_cast<size_t>(j)] = pick(0, 2);  // 0 binary, 1 general integer, 2 continuous
      const double up = type[static_cast<size_t>(j)] == 0 ? 1.0 : static_cast<double>(pick(2, 7));
      x0[static_cast<size_t>(j)] = pick(0, static_cast<int>(up));
      md.cols.push_back({"C" + std::to_string(j), 0.0, up, {{0, static_cast<double>(pick(-9, 6))}},
                         type[static_cast<size_t>(j)] == 2 ? 0 : kInt});
    }
    for (int r = 1; r <= m; ++r) {
      const int kind = pick(0, 5);  // <=, >=, ranged, packing, knapsack <=, knapsack >=
      double act = 0.0;
      for (int j = 0; j < n; ++j) {
        if (pick(0, 9) >= (kind >= 4 ? 7 : 4)) continue;
        const bool ones = kind == 3 && type[static_cast<size_t>(j)] == 0;
        if (kind >= 3 && type[static_cast<size_t>(j)] != 0) continue;
        const double v = ones ? 1.0 : static_cast<double>(pick(-6, 9));
        md.cols[static_cast<size_t>(j)].e.push_back({r, v});
        act += v * x0[static_cast<size_t>(j)];
      }
      const std::string name = "R" + std::to_string(r);
      if (kind == 0) md.rows.push_back({name, -kInf, act + pick(0, 3)});
      else if (kind == 1) md.rows.push_back({name, act - pick(0, 3), kInf});
      else if (kind == 2) md.rows.push_back({name, act - pick(0, 2), act + pick(0, 2)});
      else if (kind == 3) md.rows.push_back({name, -kInf, std::max(1.0, act)});
      else if (kind == 4) md.rows.push_back({name, -kInf, act + pick(0, 4)});
      else md.rows.push_back({name, act - pick(0, 4), kInf});
    }
    SCOPED_TRACE("model " + std::to_string(t));
    double ref = 0.0;
    int16_t refSts = 0;
    for (const char* options : {"MPRESOLV No", "", "KNAPREDU 8"}) {
      Area ar;
      ASSERT_EQ(ar.clp((std::string("Mute Yes Set TimeLimit 30 ") + options).c_str()), 0);
      ASSERT_EQ(ar.load(md), 0);
      if (const kz::PresolveState* ps = areaOf(ar).presolve.get()) {
        fixings += countCode(*ps, kz::kPsBinaryFixed);
        tightened += areaOf(ar).store.coefRecords != nullptr ? 1 : 0;
        reduced += ps->rowsRemoved + ps->columnsRemoved > 0 ? 1 : 0;
      }
      ASSERT_EQ(ar.solve(), 0);
      if (sameAsWithoutPresolve(ar, md, options, &refSts, &ref)) ++solved;
    }
  }
  if (models < 60) return;
  EXPECT_GT(solved, 120);
  // The steps did act on these models.
  EXPECT_GT(fixings, 10);
  EXPECT_GT(tightened, 5);
  EXPECT_GT(reduced, 20);
  std::printf("random models: %d solves, %d binaries fixed, %d loads with tightened rows, %d reduced\n", solved, fixings, tightened, reduced);
}

// ---- MIPLIB 3 ----

std::string dataDir() {
  const char* d = std::getenv("KZ_TEST_DATA");
  return d ? d : "";
}

struct FileCase {
  const char* file;
  double objective;
  bool longRun = false;  // run only with KZ_MIPLIB_LONG set
};

class MiplibPresolve : public ::testing::TestWithParam<FileCase> {};

// The reference optimum with the presolve on (the default), the incumbent
// checked on the caller's arrays, and the presolve's removals reported.
TEST_P(MiplibPresolve, KeepsTheReferenceOptimum) {
  const FileCase& fc = GetParam();
  const std::string path = dataDir() + "/" + fc.file;
  if (dataDir().empty() || !std::ifstream(path).good()) GTEST_SKIP() << "test data missing: " << path;
  if (fc.longRun && !std::getenv("KZ_MIPLIB_LONG")) GTEST_SKIP() << "a long run: set KZ_MIPLIB_LONG";
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes Set TimeLimit 300"), 0);
  mipfix::MpsModel mm;
  ASSERT_TRUE(mm.read(ar, path));
  ASSERT_EQ(mm.load(ar), 0);
  const kz::PresolveState* ps = areaOf(ar).presolve.get();
  ASSERT_TRUE(ps && ps->integersKept);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(ar.solSts, 1);
  const double obj = ar.act(mm.orig.n);
  EXPECT_NEAR(obj, fc.objective, 1e-6 * (1.0 + std::fabs(fc.objective)));
  EXPECT_NEAR(mipfix::checkIncumbent(ar, mm.orig), obj, 1e-6 * (1.0 + std::fabs(obj)));
  const kz::MipState* st = kz::mipStateIf(areaOf(ar));
  ASSERT_TRUE(st);
  EXPECT_NEAR(st->incumbent, obj, 1e-6 * (1.0 + std::fabs(obj)));
}

INSTANTIATE_TEST_SUITE_P(Search, MiplibPresolve,
                         ::testing::Values(FileCase{"miplib3/p0033.mps.gz", 3089}, FileCase{"miplib3/p0201.mps.gz", 7615},
                                           FileCase{"miplib3/stein27.mps.gz", 18},
                                           FileCase{"miplib3/flugpl.mps.gz", 1201500},
                                           FileCase{"miplib3/misc03.mps.gz", 3360},
                                           FileCase{"miplib3/lseu.mps.gz", 1120},
                                           FileCase{"miplib3/p0548.mps.gz", 8691},
                                           FileCase{"miplib3/bell5.mps.gz", 8966406.49152, true}),
                         [](const ::testing::TestParamInfo<FileCase>& i) {
                           std::string s = i.param.file;
                           s = s.substr(s.rfind('/') + 1);
                           return s.substr(0, s.find('.'));
                         });

// A search that ends on its iteration limit with an incumbent: the values
// reported after the postsolve are the incumbent's, feasible and integral
// on the caller's arrays, with the objective the search found, never below
// the optimum. The re-solve that gives the continuous columns back runs
// after the limit, so it must not stop on it.
class MiplibStopped : public ::testing::TestWithParam<std::tuple<const char*, int, double>> {};

TEST_P(MiplibStopped, ReportsTheIncumbent) {
  const auto& [file, iterations, optimum] = GetParam();
  const std::string path = dataDir() + "/miplib3/" + file + ".mps.gz";
  if (dataDir().empty() || !std::ifstream(path).good()) GTEST_SKIP() << "test data missing: " << path;
  Area ar;
  ASSERT_EQ(ar.clp(("Mute Yes Set Iterations " + std::to_string(iterations)).c_str()), 0);
  mipfix::MpsModel mm;
  ASSERT_TRUE(mm.read(ar, path));
  ASSERT_EQ(mm.load(ar), 0);
  ar.solve();
  ASSERT_TRUE(ar.modSts == 1 || ar.modSts == 2) << ar.modSts;
  const double obj = ar.act(mm.orig.n);
  EXPECT_NEAR(mipfix::checkIncumbent(ar, mm.orig), obj, 1e-6 * (1.0 + std::fabs(obj)));
  EXPECT_GE(obj, optimum - 1e-6 * (1.0 + std::fabs(optimum)));
  const kz::MipState* st = kz::mipStateIf(areaOf(ar));
  ASSERT_TRUE(st);
  EXPECT_NEAR(st->incumbent, obj, 1e-6 * (1.0 + std::fabs(obj)));
}

INSTANTIATE_TEST_SUITE_P(Search, MiplibStopped,
                         ::testing::Values(std::make_tuple("p0201", 3000, 7615.0), std::make_tuple("misc03", 1000, 3360.0),
                                           std::make_tuple("p0548", 1000, 8691.0),
                                           std::make_tuple("khb05250", 1000, 106940226.0)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int, double>>& i) {
                           return std::string(std::get<0>(i.param));
                         });

// Every MIPLIB 3 model loads with its integers kept and is never called
// infeasible at load; the reductions are printed for the record.
TEST(MipPresolve, NoMiplibModelIsInfeasibleAtLoad) {
  const std::string dir = dataDir() + "/miplib3";
  if (dataDir().empty() || !std::ifstream(dir + "/crosscheck.tsv").good()) GTEST_SKIP() << "test data missing: " << dir;
  std::ifstream list(dir + "/crosscheck.tsv");
  std::string line;
  std::getline(list, line);
  int loaded = 0;
  int64_t rows = 0, cols = 0, rowsGone = 0, colsGone = 0;
  while (std::getline(list, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    const std::string path = dir + "/" + name + ".mps.gz";
    if (!std::ifstream(path).good()) continue;
    Area ar(400000);
    ASSERT_EQ(ar.clp("Mute Yes"), 0);
    mipfix::MpsModel mm;
    if (!mm.read(ar, path)) continue;
    ASSERT_EQ(mm.load(ar), 0) << name;
    const kz::ModelArea& a = areaOf(ar);
    EXPECT_FALSE(a.store.loadInfeasible) << name;
    if (const kz::PresolveState* ps = a.presolve.get()) {
      rowsGone += ps->rowsRemoved;
      colsGone += ps->columnsRemoved;
      if (std::getenv("KZ_PRESOLVE_TABLE"))
        std::printf("%-10s rows %6d -%5d cols %6d -%5d fixed01 %4d sets %4d big %3d\n", name.c_str(), mm.row - 1,
                    ps->rowsRemoved, mm.column, ps->columnsRemoved, countCode(*ps, kz::kPsBinaryFixed), ps->setRows,
                    ps->bigColumns);
    }
    rows += mm.row - 1;
    cols += mm.column;
    ++loaded;
  }
  EXPECT_GT(loaded, 40);
  std::printf("miplib3: %d models, rows removed %lld of %lld, columns %lld of %lld\n", loaded,
              static_cast<long long>(rowsGone), static_cast<long long>(rows), static_cast<long long>(colsGone),
              static_cast<long long>(cols));
}

}  // namespace
