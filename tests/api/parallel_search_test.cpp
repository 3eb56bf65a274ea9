// The parallel subtree search seen from a host (Set MaxCpu with SPROUTS):
// the same optima as the single search on hand-made models and small
// MIPLIB 3 models, a proof of integer infeasibility that needs every
// subtree, and the node limit over all search areas. Every incumbent is
// checked on the caller's own model. Named ThreadedSolve* so that the
// ThreadSanitizer step runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../lp/lp_fixture.h"
#include "../mip/mip_fixture.h"
#include "../mip/parallel_models.h"
#include "kz.h"

namespace {

using lpfix::Area;
using lpfix::Model;
using parfix::evenSum;
using parfix::FileCase;
using parfix::kParallel;
using parfix::knapsack;
using parfix::Outcome;
using parfix::solve;

TEST(ParallelSearchHost, ThreadedSolveFindsTheSerialOptimum) {
  struct Case {
    int n;
    uint32_t seed;
  };
  for (const Case c : {Case{24, 7}, Case{30, 11}, Case{36, 5}}) {
    const Outcome serial = solve(knapsack(c.n, c.seed), "");
    ASSERT_EQ(serial.modSts, 1) << c.n;
    for (const char* opt : {kParallel, "Set MaxCpu 4 Set Sprouts 3"}) {
      const Outcome par = solve(knapsack(c.n, c.seed), opt);
      EXPECT_EQ(par.modSts, 1) << c.n << " " << opt;
      EXPECT_EQ(par.solSts, 1) << c.n << " " << opt;
      EXPECT_NEAR(par.objective, serial.objective, 1e-7) << c.n << " " << opt;
    }
  }
}

TEST(ParallelSearchHost, ThreadedSolveProvesIntegerInfeasibilityOverAllSubtrees) {
  const Outcome o = solve(evenSum(), kParallel);
  EXPECT_EQ(o.modSts, 10);
  EXPECT_EQ(o.solSts, 1);
}

// The node limit counts the branches of every area; the stopped search says
// so and keeps a valid incumbent no better than the optimum.
TEST(ParallelSearchHost, ThreadedSolveNodeLimitStopsEveryArea) {
  const Outcome o = solve(knapsack(36, 5), std::string(kParallel) + " Set NodeLimit 40");
  EXPECT_EQ(o.solSts, 4);
  EXPECT_TRUE(o.modSts == 2 || o.modSts == 9) << o.modSts;
  if (o.modSts == 2) {
    const Outcome serial = solve(knapsack(36, 5), "");
    EXPECT_LE(o.objective, serial.objective + 1e-7) << "incumbent better than the optimum";
  }
}

class ThreadedSolveMiplibHost : public ::testing::TestWithParam<FileCase> {};

TEST_P(ThreadedSolveMiplibHost, ProvesTheReferenceOptimum) { parfix::proveFileCase(GetParam(), kParallel); }

INSTANTIATE_TEST_SUITE_P(ParallelSearchHost, ThreadedSolveMiplibHost,
                         ::testing::Values(FileCase{"miplib3/p0033.mps.gz", 3089},
                                           FileCase{"miplib3/flugpl.mps.gz", 1201500}),
                         [](const ::testing::TestParamInfo<FileCase>& i) { return parfix::fileCaseName(i.param); });

}  // namespace
