// The interior point through the C interface: every kind of bound and row
// against the simplex's answer, the crossover basis, infeasible, unbounded
// models, quadratic models from the feature files and from
// arrays, a non-convex model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kz.h"
#include "tests/lp/lp_fixture.h"
#include "tests/lp/netlib_select.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

// Every column class (free, lower, upper only, boxed, fixed) and every row
// class (>=, <=, =, ranged), minimising or maximising.
Model mixedModel(bool maximize) {
  Model md;
  md.maximize = maximize;
  // When maximising, every cost is negated, so the maximised objective is the negation of the
  // minimised one and both runs share one feasible region and one bounded optimum.
  const double s = maximize ? -1.0 : 1.0;
  // Each column lists (row, coefficient) pairs; row 0 carries the cost, and rows 1 to 4 are the
  // entries of md.rows in order.
  md.cols = {
      {"free", -kInf, kInf, {{0, 1.0 * s}, {1, 1.0}, {3, 1.0}}},
      {"lower", 1.0, kInf, {{0, 2.0 * s}, {1, 1.0}, {2, 1.0}}},
      {"upper", -kInf, 4.0, {{0, -1.0 * s}, {2, 1.0}, {4, 1.0}}},
      {"boxed", -2.0, 3.0, {{0, -3.0 * s}, {1, -1.0}, {3, 2.0}, {4, 1.0}}},
      {"fixed", 1.5, 1.5, {{0, 1.0 * s}, {2, 1.0}, {3, 1.0}}},
  };
  md.rows = {
      {"ge", 2.0, kInf},
      {"le", -kInf, 8.0},
      {"eq", 3.0, 3.0},
      {"range", -1.0, 5.0},
  };
  return md;
}

// Statuses start at -1 so that an Outcome never filled in by a solve cannot pass a check for
// status 1.
struct Outcome {
  int16_t modSts = -1, solSts = -1;
  double obj = 0.0;
  lpfix::Residuals r;
};

// The model is taken by value so each call loads its own copy. EXPECT is used instead of ASSERT
// because gtest's ASSERT macros only work in functions returning void, so a failed step is
// recorded and the remaining reads still run.
Outcome solveWith(Model md, const char* options) {
  Area ar;
  EXPECT_EQ(ar.init(), 0);
  EXPECT_EQ(ar.clp(options), 0);
  EXPECT_EQ(ar.load(md), 0) << ar.b()->rc;
  EXPECT_EQ(ar.solve(), 0);
  Outcome o;
  o.modSts = ar.modSts;
  o.solSts = ar.solSts;
  // The objective value is read at index md.n, one past the last column.
  o.obj = ar.act(md.n);
  o.r = lpfix::checkSolution(ar, md);
  return o;
}

TEST(Barrier, EveryBoundAndRowClassReachesTheSimplexOptimum) {
  for (bool maximize : {false, true}) {
    const Outcome simplex = solveWith(mixedModel(maximize), "Mute Yes");
    ASSERT_EQ(simplex.modSts, 1);
    const Outcome ipm = solveWith(mixedModel(maximize), "Mute Yes Set Barrier Yes");
    EXPECT_EQ(ipm.modSts, 1) << maximize;
    EXPECT_EQ(ipm.solSts, 1) << maximize;
    // The tolerance grows with the objective: for an optimum of 10 it allows 1e-6 * 11 = 1.1e-5.
    EXPECT_NEAR(ipm.obj, simplex.obj, 1e-6 * (1.0 + std::fabs(simplex.obj))) << maximize;
    EXPECT_LT(ipm.r.primal, 1e-7) << maximize;
    EXPECT_LT(ipm.r.dual, 1e-7) << maximize;
    // Crossover: a basis, checked exactly.
    const Outcome x = solveWith(mixedModel(maximize), "Mute Yes Set Barrier X");
    EXPECT_EQ(x.modSts, 1) << maximize;
    EXPECT_NEAR(x.obj, simplex.obj, 1e-7 * (1.0 + std::fabs(simplex.obj))) << maximize;
    EXPECT_LT(x.r.primal, 1e-9) << maximize;
    EXPECT_LT(x.r.dual, 1e-9) << maximize;
    EXPECT_LT(x.r.sign, 1e-9) << maximize;
  }
}

TEST(Barrier, InfeasibleAndUnboundedModels) {
  // x + y >= 4 with x, y in [0, 1].
  Model infeasible;
  // Both columns have cost 1 in row 0 and 1 in row 1; the best x + y is 2, short of 4.
  infeasible.cols = {{"x", 0.0, 1.0, {{0, 1.0}, {1, 1.0}}}, {"y", 0.0, 1.0, {{0, 1.0}, {1, 1.0}}}};
  infeasible.rows = {{"r", 4.0, kInf}};
  // min -x - y with x - y <= 1, x, y >= 0: unbounded along x = y.
  Model unbounded;
  // The row is x - y <= 1, so x = y = t stays feasible while the objective -2t falls without
  // limit.
  unbounded.cols = {{"x", 0.0, kInf, {{0, -1.0}, {1, 1.0}}}, {"y", 0.0, kInf, {{0, -1.0}, {1, -1.0}}}};
  unbounded.rows = {{"r", -kInf, 1.0}};
  struct Case {
    const char* name;
    Model md;
    int16_t modSts;
  } cases[] = {{"infeasible", infeasible, 4}, {"unbounded", unbounded, 3}};
  for (Case& c : cases) {
    const Outcome o = solveWith(c.md, "Mute Yes Set Barrier Yes");
    EXPECT_EQ(o.modSts, c.modSts) << c.name;
    EXPECT_EQ(o.solSts, 1) << c.name;
  }
}

// Reads a feature file with KZMPSQP and loads it with KZLOADQP.
struct QpFile {
  int32_t row = 0, column = 0, nonzero = 0, noqp = 0;
  std::vector<double> a, lo, up, qc;
  std::vector<int32_t> rownos, colptr, status, q1, q2;
  bool read(Area& ar, const std::string& path) {
    // The capacities are fixed, so a feature file larger than 100 rows, 100 columns, 1000 nonzeros
    // or 200 quadratic terms fails to read. Bounds and statuses hold one slot per column and per
    // row, plus one.
    const int32_t maxrow = 100, maxcol = 100, maxnon = 1000, maxqp = 200;
    a.assign(maxnon, 0.0);
    rownos.assign(maxnon, 0);
    colptr.assign(maxcol + maxrow + 2, 0);
    lo.assign(maxcol + maxrow + 1, 0.0);
    up.assign(maxcol + maxrow + 1, 0.0);
    status.assign(maxcol + maxrow + 1, 0);
    q1.assign(maxqp, 0);
    q2.assign(maxqp, 0);
    qc.assign(maxqp, 0.0);
    return KZMPSQP(ar.b(), path.c_str(), &row, &column, &nonzero, a.data(), rownos.data(), colptr.data(), lo.data(),
                   up.data(), status.data(), nullptr, &noqp, q1.data(), q2.data(), qc.data(), maxqp, maxrow, maxcol,
                   maxnon) == 0;
  }
  int16_t load(Area& ar) {
    return KZLOADQP(ar.b(), row, column, a.data(), rownos.data(), colptr.data(), lo.data(), up.data(), status.data(),
                    nullptr, noqp, q1.data(), q2.data(), qc.data());
  }
};

// An empty result means KZ_TEST_DATA is unset, and the test that calls this then skips.
std::string featureDir() {
  const char* d = std::getenv("KZ_TEST_DATA");
  return d ? std::string(d) + "/features" : std::string();
}

TEST(Barrier, QuadraticFeatureFilesReachTheirOptima) {
  const std::string dir = featureDir();
  if (dir.empty() || !netlibsel::fileExists(dir + "/qjh_quadobj.mps"))
    GTEST_SKIP() << "KZ_TEST_DATA does not point at the test data (features): skipped";
  struct Case {
    const char* file;
    double optimum;
  } cases[] = {{"qjh_quadobj.mps", -5.25},  {"2821.mps", -6.0},           {"2821-quadobj.mps", -6.0},
               {"2821-duplicate.mps", -6.0}, {"2821-summation.mps", -6.0}};
  for (const Case& c : cases) {
    // The empty option keeps the default method; the second string starts with a space because it
    // is appended to "Mute Yes".
    for (const char* barrier : {"", " Set Barrier X"}) {
      Area ar;
      ASSERT_EQ(ar.init(), 0);
      ASSERT_EQ(ar.clp((std::string("Mute Yes") + barrier).c_str()), 0);
      QpFile f;
      ASSERT_TRUE(f.read(ar, dir + "/" + c.file)) << c.file << " rc " << ar.b()->rc;
      ASSERT_GT(f.noqp, 0) << c.file;
      ASSERT_EQ(f.load(ar), 0) << c.file << " rc " << ar.b()->rc;
      ASSERT_EQ(ar.solve(), 0) << c.file;
      EXPECT_EQ(ar.modSts, 1) << c.file << barrier;
      // The tolerance is relative to the optimum alone, which is nonzero in every case listed.
      EXPECT_NEAR(ar.act(f.column), c.optimum, 1e-6 * std::fabs(c.optimum)) << c.file << barrier;
    }
  }
}

// min -x^2 + x on [0, 2] (a concave objective): never "optimal".
TEST(Barrier, NonConvexQuadraticEndsWithoutAnOptimum) {
  for (double sign : {1.0, -1.0}) {
    Area ar;
    ASSERT_EQ(ar.init(), 0);
    ASSERT_EQ(ar.clp(sign > 0 ? "Mute Yes" : "Mute Yes Maximize Yes"), 0);
    // Column 0 has cost sign*1 in row 0 and coefficient 1 in row 1 (colptr 0..2). Bounds hold the
    // column first, then row 0 (free) and row 1 (at most 10). The trailing zeros only pad the
    // arrays.
    std::vector<double> a = {sign * 1.0, 1.0, 0.0, 0.0};
    std::vector<int32_t> rownos = {0, 1, 0, 0}, colptr = {0, 2, 0, 0}, status = {0, 0, 0};
    std::vector<double> lo = {0.0, -kInf, -kInf}, up = {2.0, kInf, 10.0};
    int32_t q1 = 0, q2 = 0;
    double qc = -2.0 * sign;  // 1/2 q x^2 = -x^2 when minimising, +x^2 when maximising
    ASSERT_EQ(KZLOADQP(ar.b(), 2, 1, a.data(), rownos.data(), colptr.data(), lo.data(), up.data(), status.data(),
                       nullptr, 1, &q1, &q2, &qc),
              0)
        << ar.b()->rc;
    ASSERT_EQ(ar.solve(), 0);
    // Only "optimal" is ruled out, whatever other status the solver reports.
    EXPECT_NE(ar.modSts, 1) << sign;
  }
}

// A convex quadratic with coupled columns from arrays.
TEST(Barrier, CoupledQuadraticFromArraysMatchesItsClosedForm) {
  // min x^2 + y^2 - xy - 3x (Q = [[2, -1], [-1, 2]], c = (-3, 0)), x + y <= 10:
  // optimum x = 2, y = 1, objective -3.
  Area ar;
  ASSERT_EQ(ar.init(), 0);
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  // Column 0 holds cost -3 and 1 in row 1, and column 1 holds only 1 in row 1 (colptr 0, 2, 3).
  // Row 1 is bounded above by 10 through up[3].
  std::vector<double> a = {-3.0, 1.0, 1.0, 0.0, 0.0};
  std::vector<int32_t> rownos = {0, 1, 1, 0, 0}, colptr = {0, 2, 3, 0, 0, 0}, status = {0, 0, 0, 0};
  std::vector<double> lo = {-kInf, -kInf, -kInf, -kInf}, up = {kInf, kInf, kInf, 10.0};
  // The terms (0,0) = 2, (1,1) = 2 and (0,1) = -1 give the off-diagonal entry once. Setting the
  // gradient to zero gives 2x - y - 3 = 0 and 2y - x = 0, so y = x/2, x = 2 and y = 1.
  std::vector<int32_t> q1 = {0, 1, 0}, q2 = {0, 1, 1};
  std::vector<double> qc = {2.0, 2.0, -1.0};
  ASSERT_EQ(KZLOADQP(ar.b(), 2, 2, a.data(), rownos.data(), colptr.data(), lo.data(), up.data(), status.data(), nullptr,
                     3, q1.data(), q2.data(), qc.data()),
            0)
      << ar.b()->rc;
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(ar.act(0), 2.0, 1e-6);
  EXPECT_NEAR(ar.act(1), 1.0, 1e-6);
  // Index 2 is the objective, one past the two columns: 4 + 1 - 2 - 6 = -3.
  EXPECT_NEAR(ar.act(2), -3.0, 1e-7);
  // Reduced costs c + Qx - A'y vanish for the free columns; the row is slack.
  EXPECT_NEAR(ar.dual(0), 0.0, 1e-6);
  EXPECT_NEAR(ar.dual(1), 0.0, 1e-6);
  // Index 3 is the dual of row 1 (columns first). It is zero because x + y = 3 leaves the row
  // slack below 10.
  EXPECT_NEAR(ar.dual(3), 0.0, 1e-6);
}

}  // namespace
