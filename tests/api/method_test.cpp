// Every model kind reaches the method that solves it: an integer model gets
// its integer optimum rather than its LP relaxation, and the interior point
// solves linear and quadratic models.
#include <gtest/gtest.h>

#include <cmath>

#include "../lp/lp_fixture.h"
#include "kz.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

// max x + y, 2x + 2y <= 3: the LP relaxation's optimum 1.5 is not
// integral; with x and y integer the optimum is 1.
Model fractionalRelaxation(int32_t status) {
  Model md;
  md.maximize = true;
  md.cols = {{"X", 0, 10, {{0, 1.0}, {1, 2.0}}, status}, {"Y", 0, 10, {{0, 1.0}, {1, 2.0}}, status}};
  md.rows = {{"R1", -kInf, 3}};
  return md;
}

TEST(MethodChoice, IntegerModelGetsItsIntegerOptimum) {
  Area ar;
  Model md = fractionalRelaxation(0x4);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  const double x = ar.act(0), y = ar.act(1);
  EXPECT_DOUBLE_EQ(x, std::round(x));
  EXPECT_DOUBLE_EQ(y, std::round(y));
  EXPECT_LE(2 * x + 2 * y, 3.0 + 1e-9);
  EXPECT_NEAR(ar.act(md.n), 1.0, 1e-9);
}

TEST(MethodChoice, RelaxedIntegerModelSolvesAsAnLp) {
  Area ar;
  ASSERT_EQ(ar.clp("Set Relaxed Yes"), 0);
  Model md = fractionalRelaxation(0x4);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(ar.act(md.n), 1.5, 1e-12);
}

TEST(MethodChoice, InteriorPointSolvesLinearAndQuadraticModels) {
  {
    Area ar;
    ASSERT_EQ(ar.clp("Set Barrier Yes"), 0);
    Model md = fractionalRelaxation(0);
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, 1);
    EXPECT_NEAR(ar.act(md.n), 1.5, 1e-6);
  }
  {
    // min x^2/2 - x - y, 2x + 2y <= 3: y takes what x leaves, so the
    // objective is x^2/2 - 1.5 at its least for x = 0: -1.5.
    Area ar;
    Model md = fractionalRelaxation(0);
    md.maximize = false;
    for (auto& c : md.cols) c.e[0].second = -1.0;
    md.build();
    int32_t q1[1] = {0}, q2[1] = {0};
    double qv[1] = {1.0};
    ASSERT_EQ(KZLOADQP(ar.b(), md.m, md.n, md.a.data(), md.rownos.data(), md.colptr.data(), md.bndmin.data(),
                       md.bndmax.data(), md.status.data(), md.namePtr.data(), 1, q1, q2, qv),
              0)
        << ar.b()->rc;
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, 1);
    EXPECT_NEAR(ar.act(md.n), -1.5, 1e-6);
  }
}

}  // namespace
