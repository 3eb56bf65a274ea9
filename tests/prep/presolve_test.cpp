// The simplex presolve on small models built to exercise one reduction or
// one awkward input each: the solve ends with the expected status, the
// values and duals returned satisfy the optimality conditions on the
// caller's own arrays, and the reductions really ran.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/area.h"
#include "lp/basis.h"
#include "prep/presolve.h"
#include "results/retrieval.h"
#include "tests/lp/lp_fixture.h"

namespace {

using lpfix::kInf;
using lpfix::Model;

// A chain of rows x_k + x_(k+1) >= 1 + k % 3 over columns in [0, 10] with
// positive costs: none of the reductions applies to it, and its 12 rows
// keep the model above the size below which nothing is removed.
Model chain() {
  Model md;
  for (int k = 1; k <= 13; ++k) {
    Model::Col c{"X" + std::to_string(k), 0.0, 10.0, {{0, 1.0 + k % 3}}};
    if (k <= 12) c.e.push_back({k, 1.0});
    if (k >= 2) c.e.push_back({k - 1, 1.0});
    md.cols.push_back(c);
  }
  for (int k = 1; k <= 12; ++k) md.rows.push_back({"R" + std::to_string(k), 1.0 + k % 3, kInf});
  return md;
}

int32_t addRow(Model& md, const std::string& name, double lo, double up) {
  md.rows.push_back({name, lo, up});
  return static_cast<int32_t>(md.rows.size());
}

struct Case {
  const char* name;
  std::function<void(Model&)> build;
  int16_t modSts;       // expected
  bool reduces;         // some row or column is removed
  double objective;     // checked when not NaN
  bool restoredOptimal = true;  // the postsolve's basis is optimal as it stands
  int32_t loadRc = 0;           // the load's return code
  int32_t code = 0;             // a removal of this stack code must be among the records
  // Values, duals and basis statuses equal those of the solve without the
  // presolve (models whose optimum is unique, primal and dual).
  bool sameAsWhole = false;
  // Options after the simplex choice; "Presolve -L" takes the approximate
  // mode out of the mask, for the cases that show exact implied bounds.
  const char* extra = "";
};

constexpr double kAny = std::numeric_limits<double>::quiet_NaN();

double chainObjective() {
  Model md = chain();
  lpfix::Area ar;
  EXPECT_EQ(ar.clp("Mute Yes"), 0);
  EXPECT_EQ(ar.load(md), 0);
  EXPECT_EQ(ar.solve(), 0);
  return ar.act(md.n);
}

// ZY: Z + Y <= 10, YV: Y - V >= 4, ZW: Z - W >= 6 added to md: exact
// implied bounds hold Y >= 4 and Z >= 6, and then Z <= 6, so Z leaves.
void addImpliedFixing(Model& md) {
  const int32_t zy = addRow(md, "ZY", -kInf, 10.0);
  const int32_t yv = addRow(md, "YV", 4.0, kInf);
  const int32_t zw = addRow(md, "ZW", 6.0, kInf);
  md.cols.push_back({"Z", 0.0, 10.0, {{0, -1.0}, {zy, 1.0}, {zw, 1.0}}});
  md.cols.push_back({"Y", 0.0, 100.0, {{0, 1.0}, {zy, 1.0}, {yv, 1.0}}});
  md.cols.push_back({"V", 0.0, 4.0, {{0, 1.0}, {yv, -1.0}, {7, 1.0}}});
  md.cols.push_back({"W", 0.0, 4.0, {{0, 1.0}, {zw, -1.0}, {5, 1.0}}});
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"the chain alone", [](Model&) {}, 1, false, kAny},
      {"free rows only",
       [](Model& md) {
         md = Model();
         for (int k = 1; k <= 12; ++k) md.rows.push_back({"F" + std::to_string(k), -kInf, kInf});
         for (int k = 1; k <= 4; ++k)
           md.cols.push_back({"Y" + std::to_string(k), -1.0, 5.0, {{0, k % 2 ? 1.0 : -1.0}, {k, 2.0}, {k + 4, -1.0}}});
       },
       1, true, 2 * -1.0 + 2 * -5.0},
      {"empty columns at the bound their cost prefers",
       [](Model& md) {
         md.cols.push_back({"E1", -2.0, 3.0, {{0, 1.0}}});
         md.cols.push_back({"E2", -2.0, 3.0, {{0, -1.0}}});
         md.cols.push_back({"E3", -kInf, kInf, {}});
         md.cols.push_back({"E4", 1.0, kInf, {{0, 0.0}}});
       },
       1, true, kAny},
      {"an empty column whose cost runs to an infinite bound",
       [](Model& md) { md.cols.push_back({"E", 0.0, kInf, {{0, -1.0}}}); }, 3, false, kAny},
      {"fixed columns",
       [](Model& md) {
         md.cols.push_back({"F1", 2.0, 2.0, {{0, 3.0}, {1, 1.0}, {2, -1.0}}});
         md.cols.push_back({"F2", -1.5, -1.5, {{0, -1.0}, {5, 4.0}}});
       },
       1, true, kAny},
      {"bounds crossed within the tolerance",
       [](Model& md) { md.cols.push_back({"C", 1.0, 1.0 - 1e-9, {{0, 1.0}, {3, 1.0}}}); }, 1, true, kAny},
      {"bounds crossed beyond the tolerance",
       [](Model& md) { md.cols.push_back({"C", 2.0, 1.0, {{0, 1.0}, {3, 1.0}}}); }, 4, false, kAny, true, 304},
      {"row singletons, equality and one-sided",
       [](Model& md) {
         const int32_t r1 = addRow(md, "S1", 4.0, 4.0);  // 2 x1 = 4
         const int32_t r2 = addRow(md, "S2", -kInf, 6.0);  // -3 x2 <= 6
         const int32_t r3 = addRow(md, "S3", -kInf, 3.0);  // x3 <= 3, binding
         md.cols[0].e.push_back({r1, 2.0});
         md.cols[1].e.push_back({r2, -3.0});
         md.cols[2].e.push_back({r3, 1.0});
         md.cols[2].e[0].second = -5.0;
       },
       1, true, kAny},
      {"a forcing row whose dual is not zero",
       [](Model& md) {
         const int32_t r = addRow(md, "FORCE", -kInf, 0.0);  // z1 + z2 <= 0, z >= 0
         md.cols.push_back({"Z1", 0.0, 4.0, {{0, -1.0}, {r, 1.0}}});
         md.cols.push_back({"Z2", 0.0, 4.0, {{0, -2.0}, {r, 1.0}, {1, 1.0}}});
       },
       1, true, kAny, false},
      {"a redundant row",
       [](Model& md) {
         const int32_t r = addRow(md, "RED", -kInf, 100.0);
         for (int k = 0; k < 5; ++k) md.cols[static_cast<size_t>(k)].e.push_back({r, 2.0});
       },
       1, true, kAny},
      {"a dominated column",
       [](Model& md) {
         // Costs nothing, loosens rows of the chain: sits at its upper bound.
         md.cols.push_back({"D", 0.0, 2.0, {{0, -0.5}, {2, 1.0}, {3, 1.0}}});
       },
       1, true, kAny},
      {"huge and tiny coefficients",
       [](Model& md) {
         const int32_t r = addRow(md, "BIG", 1e8, kInf);
         const int32_t t = addRow(md, "TINY", -kInf, 1e-5);  // redundant
         const int32_t h = addRow(md, "HUGE", -kInf, 5e9);   // a singleton: x9 <= 5
         md.cols[8].e.push_back({h, 1e9});
         md.cols[8].e[0].second = -1.0;
         md.cols[4].e.push_back({r, 1e8});
         md.cols[5].e.push_back({r, 1e7});
         md.cols[6].e.push_back({t, 1e-7});
         md.cols[7].e.push_back({t, 1e-7});
       },
       1, true, kAny},
      {"a row whose activity cannot reach its bound",
       [](Model& md) {
         const int32_t r = addRow(md, "NOWAY", 30.0, kInf);
         md.cols[0].e.push_back({r, 1.0});
         md.cols[1].e.push_back({r, 1.0});
       },
       4, false, kAny},
      {"an empty row that cannot hold",
       [](Model& md) { addRow(md, "EMPTY", 1.0, kInf); }, 4, false, kAny},
      {"implied-free column singletons without cost, in an equality and a ranged row",
       [](Model& md) {
         // x1 + x2 + S1 = 5: S1 in [-15, 5] whatever x1, x2 do.
         const int32_t e = addRow(md, "CSE", 5.0, 5.0);
         md.cols[0].e.push_back({e, 1.0});
         md.cols[1].e.push_back({e, 1.0});
         md.cols.push_back({"S1", -100.0, 100.0, {{e, 1.0}}});
         // 2 <= x3 - x4 - 2 S2 <= 8 with S2 free.
         const int32_t g = addRow(md, "CSG", 2.0, 8.0);
         md.cols[2].e.push_back({g, 1.0});
         md.cols[3].e.push_back({g, -1.0});
         md.cols.push_back({"S2", -kInf, kInf, {{0, 0.0}, {g, -2.0}}});
       },
       1, true, kAny, true, 0, kz::kPsColumnSingleton},
      {"column singletons the row does not keep inside their bounds",
       [](Model& md) {
         // x1 + T >= 3 with T in [0, 1] binds T; U costs and its row is
         // not an equality: both stay.
         const int32_t r = addRow(md, "TIGHT", 3.0, kInf);
         md.cols[0].e.push_back({r, 1.0});
         md.cols.push_back({"T", 0.0, 1.0, {{r, 1.0}}});
         const int32_t q = addRow(md, "COSTED", 4.0, 7.0);
         md.cols[5].e.push_back({q, 1.0});
         md.cols.push_back({"U", -kInf, kInf, {{0, 2.0}, {q, 1.0}}});
       },
       1, false, kAny},
      {"implied-free column singletons with a cost, in equality rows",
       [](Model& md) {
         // x1 + x2 + W = 6 with W in [-30, 30] costing -1: the row's dual
         // is not zero and x1, x2 take W's cost.
         const int32_t e = addRow(md, "CSC", 6.0, 6.0);
         md.cols[0].e.push_back({e, 1.0});
         md.cols[1].e.push_back({e, 1.0});
         md.cols.push_back({"W", -30.0, 30.0, {{0, -1.0}, {e, 1.0}}});
         // 2 x5 - x6 - 4 V = 3 with V free costing 0.5 (4 V = 2 x5 - x6 - 3).
         const int32_t f = addRow(md, "CSV", 3.0, 3.0);
         md.cols[4].e.push_back({f, 2.0});
         md.cols[5].e.push_back({f, -1.0});
         md.cols.push_back({"V", -kInf, kInf, {{0, 0.5}, {f, -4.0}}});
       },
       1, true, kAny, true, 0, kz::kPsColumnSingleton},
      {"a costed column singleton when maximizing",
       [](Model& md) {
         md.maximize = true;
         for (auto& c : md.cols) c.e[0].second = -c.e[0].second;  // the chain's optimum again
         const int32_t e = addRow(md, "CSM", 6.0, 6.0);
         md.cols[2].e.push_back({e, 1.0});
         md.cols[3].e.push_back({e, 1.0});
         md.cols.push_back({"W", -30.0, 30.0, {{0, 1.0}, {e, 1.0}}});
       },
       1, true, kAny, true, 0, kz::kPsColumnSingleton},
      {"duplicate rows, one inside the other",
       [](Model& md) {
         // R1 is X1 + X2 >= 2: the same row with >= 4 keeps it from binding.
         const int32_t d = addRow(md, "DUP", 4.0, 9.0);
         md.cols[0].e.push_back({d, 1.0});
         md.cols[1].e.push_back({d, 1.0});
         // Two equal copies of R5 with equal bounds.
         const int32_t c = addRow(md, "COPY", 1.0 + 5 % 3, kInf);
         md.cols[4].e.push_back({c, 1.0});
         md.cols[5].e.push_back({c, 1.0});
       },
       1, true, kAny, true, 0, kz::kPsDuplicateRow},
      {"a column held at a bound its row implies",
       [](Model& md) {
         // P + Q1 + Q2 <= 8 implies P <= 8, well inside P's bound 100; P
         // ends there, so in the whole model the row binds and P is basic.
         // Q1 and Q2 cost more than the chain's columns and also sit in
         // R1 and R4 (not dominated).
         const int32_t r = addRow(md, "IMP", -kInf, 8.0);
         md.cols.push_back({"P", 0.0, 100.0, {{0, -1.0}, {r, 1.0}}});
         md.cols.push_back({"Q1", 0.0, 10.0, {{0, 10.0}, {1, 1.0}, {r, 1.0}}});
         md.cols.push_back({"Q2", 0.0, 10.0, {{0, 10.0}, {4, 1.0}, {r, 1.0}}});
       },
       1, false, kAny, true, 0, kz::kPsImpliedBound, true, " Presolve -L"},
      {"implied bounds from both sides of ranged rows, with negative coefficients",
       [](Model& md) {
         // 3 <= G - H + 2 J <= 9 with G, H, J in [0, 50]: G <= 9 + 50,
         // H <= 97, J <= 29.5; G is pulled up by its cost, J costs, H
         // pays: 2 J - H >= 3 - G binds below with G at its implied bound
         // from the row K: G + K <= 12.
         const int32_t r = addRow(md, "RNG", 3.0, 9.0);
         const int32_t k = addRow(md, "KCAP", -kInf, 12.0);
         md.cols.push_back({"G", 0.0, 50.0, {{0, -2.0}, {r, 1.0}, {k, 1.0}}});
         md.cols.push_back({"H", 0.0, 50.0, {{0, 1.0}, {r, -1.0}, {2, 1.0}}});
         md.cols.push_back({"J", 0.0, 50.0, {{0, 3.0}, {r, 2.0}, {3, 1.0}}});
         md.cols.push_back({"K", 0.0, 50.0, {{0, 5.0}, {k, 1.0}, {6, 1.0}}});
       },
       1, false, kAny, true, 0, kz::kPsImpliedBound, true, " Presolve -L"},
      {"a column fixed by the bounds two rows imply",
       // The first pass finds Y >= 4 and Z >= 6, the second Z <= 6 from
       // ZY: Z is fixed, on no forcing row (those are found in the first
       // pass only).
       addImpliedFixing,
       // The rows that held Z and Y are both tight: which of them takes
       // the columns' reduced costs is settled by a short re-solve.
       1, true, kAny, false, 0, kz::kPsImpliedColumn, false, " Presolve -L"},
      {"duplicate columns with the same cost, merged and split again",
       [](Model& md) {
         // D repeats X3 (cost 1, rows R2 and R3) in [0, 2]; NEED asks
         // X3 + D >= 11 beyond X3's bound 10, so the merged column is
         // basic at 11 and comes back as X3 at 10 and D basic at 1.
         const int32_t need = addRow(md, "NEED", 11.0, kInf);
         md.cols[2].e.push_back({need, 1.0});
         md.cols.push_back({"D", 0.0, 2.0, {{0, 1.0}, {2, 1.0}, {3, 1.0}, {need, 1.0}}});
         // E repeats X7 with no upper bound: both stay at the optimum's value.
         md.cols.push_back({"E", 0.0, kInf, {{0, 1.0 + 7 % 3}, {6, 1.0}, {7, 1.0}}});
       },
       1, true, kAny, true, 0, kz::kPsMergedColumn},
      {"duplicate columns with different costs",
       [](Model& md) {
         // E repeats X5 for less and may grow without end: X5 sits at 0.
         md.cols.push_back({"E", 0.0, kInf, {{0, 1.0}, {4, 1.0}, {5, 1.0}}});
         // F repeats X9 for more and may fall without end: X9 sits at 10.
         md.cols.push_back({"F", -kInf, 5.0, {{0, 2.0}, {8, 1.0}, {9, 1.0}}});
       },
       1, true, kAny, true, 0, kz::kPsDominatedColumn},
      {"a row side the activity never reaches",
       [](Model& md) {
         // 6 <= 2 x1 + 3 x2 <= 1000 can reach 50 at most.
         const int32_t r = addRow(md, "SIDE", 6.0, 1000.0);
         md.cols[0].e.push_back({r, 2.0});
         md.cols[1].e.push_back({r, 3.0});
       },
       1, false, kAny},
  };
  return all;
}

class PresolveCase : public ::testing::TestWithParam<size_t> {};

TEST_P(PresolveCase, EndsAsExpectedOnTheCallersModel) {
  const Case& c = cases()[GetParam()];
  for (const char* options : {"Mute Yes", "Mute Yes Set DualSimplex No"}) {
    SCOPED_TRACE(std::string(c.name) + " / " + options);
    Model md = chain();
    c.build(md);
    lpfix::Area ar;
    ASSERT_EQ(ar.init(), 0);
    ASSERT_EQ(ar.clp((std::string(options) + c.extra).c_str()), 0);
    if (c.loadRc != 0) {
      EXPECT_NE(ar.load(md), 0);
      EXPECT_EQ(ar.b()->rc, c.loadRc);
      continue;
    }
    ASSERT_EQ(ar.load(md), 0) << "rc " << ar.b()->rc;
    const kz::ModelArea& area = *kz::lookupModelArea(ar.b()->area);
    const kz::PresolveState* ps = area.presolve.get();
    const int32_t removed = ps ? ps->rowsRemoved + ps->columnsRemoved : 0;
    if (c.reduces) EXPECT_GT(removed, 0);
    if (c.code != 0) {
      bool found = false;
      for (const kz::PresolveRecord& rec : ps->stack) found = found || rec.code == c.code;
      EXPECT_TRUE(found) << "no record of code " << c.code;
    }
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, c.modSts);
    if (c.modSts != 1) continue;
    const lpfix::Residuals r = lpfix::checkSolution(ar, md);
    EXPECT_LT(r.primal, 1e-7);
    EXPECT_LT(r.activity, 1e-9);
    EXPECT_LT(r.dual, 1e-7);
    EXPECT_LT(r.sign, 1e-7);
    EXPECT_NEAR(ar.act(md.n), r.objective, 1e-7 * (1.0 + std::fabs(r.objective)));
    if (!std::isnan(c.objective)) EXPECT_NEAR(r.objective, c.objective, 1e-9);
    // The same model solved whole ends at the same objective.
    {
      lpfix::Area whole;
      ASSERT_EQ(whole.clp((std::string(options) + " Presolve No").c_str()), 0);
      ASSERT_EQ(whole.load(md), 0);
      ASSERT_EQ(whole.solve(), 0);
      EXPECT_EQ(whole.modSts, 1);
      EXPECT_NEAR(whole.act(md.n), r.objective, 1e-8 * (1.0 + std::fabs(r.objective)));
    }
    if (c.sameAsWhole) {
      lpfix::Area whole;
      ASSERT_EQ(whole.clp((std::string(options) + " Presolve No").c_str()), 0);
      ASSERT_EQ(whole.load(md), 0);
      ASSERT_EQ(whole.solve(), 0);
      const kz::ModelArea& w = *kz::lookupModelArea(whole.b()->area);
      for (int32_t k = 0; k < md.n + md.m; ++k) {
        EXPECT_NEAR(ar.act(k), whole.act(k), 1e-8 * (1.0 + std::fabs(whole.act(k)))) << "activity of item " << k;
        EXPECT_NEAR(ar.dual(k), whole.dual(k), 1e-8 * (1.0 + std::fabs(whole.dual(k)))) << "dual of item " << k;
      }
      for (int32_t k = 1; k <= area.store.total; ++k) {
        if (k == area.store.obj) continue;
        EXPECT_EQ((area.store.kind[k] & kz::kKindBasic) != 0, (w.store.kind[k] & kz::kKindBasic) != 0)
            << "basis status of item " << k;
      }
    }
    // The basis the postsolve gives back is optimal for the whole model:
    // the LP driver's solve after it takes no iteration (a forcing row
    // whose dual is not zero may need a few).
    if (ps && ps->iterationsAtPostsolve >= 0 && c.restoredOptimal)
      EXPECT_EQ(area.lp->iterations - ps->iterationsAtPostsolve, 0) << "iterations after the postsolve";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PresolveCase, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) { return "case" + std::to_string(i.param); });

// The chain with a model on which exact implied bounds fix Z.
Model impliedFixing() {
  Model md = chain();
  addImpliedFixing(md);
  return md;
}

// The approximate mode, which every Presolve value carries unless it is
// taken out: an implied bound is moved outward by a margin that grows
// with every use and rounded outward to a whole number, so the second
// bound no longer meets the first and Z stays. Both modes end at the
// optimum of the caller's model.
TEST(Presolve, ApproximateModeRoundsImpliedBoundsOutward) {
  Model md = impliedFixing();
  double objective[2] = {0.0, 0.0};
  for (int exact = 0; exact < 2; ++exact) {
    SCOPED_TRACE(exact ? "exact" : "approximate");
    lpfix::Area ar;
    ASSERT_EQ(ar.clp(exact ? "Mute Yes Presolve -L" : "Mute Yes"), 0);
    ASSERT_EQ(ar.load(md), 0);
    const kz::ModelArea& area = *kz::lookupModelArea(ar.b()->area);
    EXPECT_EQ((area.store.workingMask & 0x800) != 0, exact == 0);
    const kz::PresolveState* ps = area.presolve.get();
    ASSERT_NE(ps, nullptr);
    bool fixed = false;
    int implied = 0;
    for (const kz::PresolveRecord& rec : ps->stack) {
      fixed = fixed || rec.code == kz::kPsImpliedColumn;
      if (rec.code != kz::kPsImpliedBound) continue;
      ++implied;
      for (double v : {rec.lower, rec.upper})
        if (!exact && !std::isnan(v)) EXPECT_EQ(v, std::floor(v)) << "implied bound " << v;
    }
    EXPECT_GT(implied, 0);
    EXPECT_EQ(fixed, exact == 1);
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, 1);
    const lpfix::Residuals r = lpfix::checkSolution(ar, md);
    EXPECT_LT(r.primal, 1e-7);
    EXPECT_LT(r.dual, 1e-7);
    EXPECT_LT(r.sign, 1e-7);
    objective[exact] = r.objective;
  }
  EXPECT_NEAR(objective[0], objective[1], 1e-9 * (1.0 + std::fabs(objective[1])));
}

// A merged pair split again: the column that carried both goes to its
// bound, the other one takes its place in the basis, and the basis is
// optimal for the caller's model as it stands.
TEST(Presolve, MergedColumnsSplitWithTheirBasis) {
  Model md = chain();
  const int32_t need = addRow(md, "NEED", 11.0, kInf);
  md.cols[2].e.push_back({need, 1.0});
  md.cols.push_back({"D", 0.0, 2.0, {{0, 1.0}, {2, 1.0}, {3, 1.0}, {need, 1.0}}});
  for (const char* options : {"Mute Yes", "Mute Yes Set DualSimplex No"}) {
    SCOPED_TRACE(options);
    lpfix::Area ar;
    ASSERT_EQ(ar.clp(options), 0);
    ASSERT_EQ(ar.load(md), 0);
    const kz::ModelArea& area = *kz::lookupModelArea(ar.b()->area);
    const int32_t d = md.n, x3 = 3;  // store indices
    EXPECT_TRUE(area.store.kind[d] & kz::kKindRemoved);
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, 1);
    EXPECT_NEAR(ar.act(2), 10.0, 1e-9);
    EXPECT_NEAR(ar.act(md.n - 1), 1.0, 1e-9);
    EXPECT_FALSE(area.store.kind[x3] & kz::kKindBasic);
    EXPECT_TRUE(area.store.kind[d] & kz::kKindBasic);
    const lpfix::Residuals r = lpfix::checkSolution(ar, md);
    EXPECT_LT(r.primal, 1e-7);
    EXPECT_LT(r.dual, 1e-7);
    EXPECT_LT(r.sign, 1e-7);
    const kz::PresolveState* ps = area.presolve.get();
    ASSERT_TRUE(ps && ps->iterationsAtPostsolve >= 0);
    EXPECT_EQ(area.lp->iterations - ps->iterationsAtPostsolve, 0);
  }
}

// The chain's optimum does not depend on the presolve: the same model
// padded with removable rows and columns ends at the same objective.
TEST(Presolve, RemovableItemsLeaveTheObjective) {
  const double base = chainObjective();
  Model md = chain();
  const int32_t r = addRow(md, "RED", -kInf, 1000.0);
  for (auto& col : md.cols) col.e.push_back({r, 1.0});
  addRow(md, "FREE", -kInf, kInf);
  md.cols.push_back({"FIX", 0.0, 0.0, {{0, 5.0}, {2, 1.0}}});
  lpfix::Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  EXPECT_GE(kz::lookupModelArea(ar.b()->area)->presolve->rowsRemoved, 2);
  // The caller's stack shows the redundant row; the fixed column leaves
  // without a record.
  {
    const kz::ModelStore& s = kz::lookupModelArea(ar.b()->area)->store;
    const int32_t red = s.obj + r, fix = md.n;
    bool redSeen = false;
    for (int32_t k = 0; k < s.presolveCount; ++k) {
      redSeen = redSeen || (s.presolveCode[k] == kz::kPsRedundantRow && s.presolveOperand[k] == red);
      EXPECT_NE(s.presolveOperand[k], fix);
    }
    EXPECT_TRUE(redSeen);
    EXPECT_TRUE(s.kind[fix] & kz::kKindRemoved);
  }
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(ar.act(md.n), base, 1e-9 * (1.0 + std::fabs(base)));
}

// Before the solve, the bounds reported for a column the presolve fixed and
// for the row whose bounds took its contribution are the loaded ones.
TEST(Presolve, BoundsOfReducedItemsAreTheLoadedOnes) {
  Model md = chain();
  // Cost 1, a negative entry in the >= row R1: held at its lower bound 2,
  // which moves R1's lower bound in the reduced model.
  md.cols.push_back({"DOM", 2.0, 10.0, {{0, 1.0}, {1, -1.0}}});
  lpfix::Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  const kz::ModelArea& a = *kz::lookupModelArea(ar.b()->area);
  const int32_t dom = md.n;
  ASSERT_TRUE(a.store.kind[dom] & kz::kKindRemoved);
  double lo = 0.0, up = 0.0;
  kz::itemBounds(a, dom, &lo, &up);
  EXPECT_EQ(lo, 2.0);
  EXPECT_EQ(up, 10.0);
  kz::itemBounds(a, a.store.obj + 1, &lo, &up);
  EXPECT_EQ(lo, 2.0);  // R1: 1 + 1 % 3
  EXPECT_GE(up, 1e22);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(ar.act(dom - 1), 2.0, 1e-12);
  kz::itemBounds(a, dom, &lo, &up);
  EXPECT_EQ(lo, 2.0);
  EXPECT_EQ(up, 10.0);
}

// Ten constraint rows or fewer: nothing is removed.
TEST(Presolve, SmallModelsAreNotReduced) {
  Model md;
  for (int k = 1; k <= 4; ++k) md.cols.push_back({"X" + std::to_string(k), 0.0, 10.0, {{0, 1.0}, {k, 1.0}}});
  for (int k = 1; k <= 4; ++k) md.rows.push_back({"R" + std::to_string(k), 1.0, kInf});
  md.rows.push_back({"FREE", -kInf, kInf});
  lpfix::Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  const kz::PresolveState* ps = kz::lookupModelArea(ar.b()->area)->presolve.get();
  EXPECT_EQ(ps ? ps->rowsRemoved + ps->columnsRemoved : 0, 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_NEAR(ar.act(md.n), 4.0, 1e-12);
}

}  // namespace
