// The interior point's steps on models where a careless step rule stalls:
// the answer must be the optimum, checked on the host's arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kz.h"
#include "tests/lp/lp_fixture.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

// Sources 0..S-1 ship at most 10 + i, sinks need at least 4 + j mod 3;
// route (i, j) costs 1 + (7i + 3j) mod 11. Every sink can be served at
// cost 1, so the optimum (the total demand) has a large optimal face: the
// affine direction blocks the primal and the dual step in turn and its
// second-order term held the corrector to steps of a few hundredths.
Model transport(int32_t S, int32_t D) {
  Model md;
  for (int32_t i = 0; i < S; ++i)
    for (int32_t j = 0; j < D; ++j)
      md.cols.push_back({"x" + std::to_string(i) + "_" + std::to_string(j), 0.0, kInf,
                         {{0, 1.0 + (7 * i + 3 * j) % 11}, {1 + i, 1.0}, {1 + S + j, 1.0}}});
  for (int32_t i = 0; i < S; ++i) md.rows.push_back({"s" + std::to_string(i), -kInf, 10.0 + i});
  for (int32_t j = 0; j < D; ++j) md.rows.push_back({"d" + std::to_string(j), 4.0 + j % 3, kInf});
  return md;
}

TEST(BarrierSteps, DegenerateTransportationModelReachesItsOptimum) {
  for (const char* options : {"Mute Yes Set Barrier Yes", "Mute Yes Set Barrier Yes BPRESOLV 0"}) {
    Model md = transport(12, 20);
    double demand = 0.0;
    for (int32_t j = 0; j < 20; ++j) demand += 4.0 + j % 3;
    Area ar;
    ASSERT_EQ(ar.init(), 0);
    ASSERT_EQ(ar.clp(options), 0);
    ASSERT_EQ(ar.load(md), 0) << ar.b()->rc;
    ASSERT_EQ(ar.solve(), 0) << options;
    EXPECT_EQ(ar.modSts, 1) << options;
    EXPECT_EQ(ar.solSts, 1) << options;
    EXPECT_NEAR(ar.act(md.n), demand, 1e-6 * demand) << options;
    const lpfix::Residuals r = lpfix::checkSolution(ar, md);
    EXPECT_LT(r.primal, 1e-7) << options;
    EXPECT_LT(r.dual, 1e-7) << options;
    EXPECT_LT(r.sign, 1e-5) << options;
  }
}

}  // namespace
