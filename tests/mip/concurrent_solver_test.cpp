// The concurrent solver of MultiSolver Yes (fix-and-solve on a copy of the
// model): the answer is the one of the search alone, a solution it finds
// becomes the master's incumbent (checked on the caller's own model), a
// "Strategy H" command list reaches the copy, and the end of the master's
// search stops a solver that is still at work.
//
// The tests are named ThreadedSolve* so that the ThreadSanitizer step runs
// them.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "model/area.h"
#include "mip/concurrent_solver.h"
#include "mip/search.h"
#include "tests/mip/mip_fixture.h"
#include "tests/mip/parallel_models.h"

namespace {

using lpfix::Area;
using lpfix::Model;
using parfix::knapsack;

struct Outcome : parfix::Outcome {
  kz::MipState st;
};

Outcome solve(Model md, const std::string& options) {
  Outcome o;
  static_cast<parfix::Outcome&>(o) = parfix::solve(std::move(md), options, [&o](Area& ar) {
    if (const kz::MipState* s = kz::mipStateIf(*kz::lookupModelArea(ar.b()->area))) o.st = *s;
  });
  return o;
}

class Concurrent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no concurrent solver";
  }
  void TearDown() override {
    kz::holdSearchForConcurrent(false);
    kz::holdConcurrentTask(false);
  }
};

struct Case {
  const char* name;
  Model md;
};

// The master waits for the solver's first solution: it must arrive and
// become the incumbent, and the search must still prove the serial optimum.
TEST_F(Concurrent, ThreadedSolveSolverSolutionBecomesTheIncumbent) {
  kz::holdSearchForConcurrent(true);
  int handedBack = 0;
  for (const Case& c : {Case{"knapsack24", knapsack(24, 7)}, Case{"knapsack30", knapsack(30, 11)},
                        Case{"knapsack36", knapsack(36, 5)}}) {
    const Outcome serial = solve(c.md, "");
    ASSERT_EQ(serial.modSts, 1) << c.name;
    for (const char* opt : {"MultiSolver Yes", "MultiSolver Yes Strategy 1H(Set IntPct 20)"}) {
      const Outcome o = solve(c.md, opt);
      const std::string what = std::string(c.name) + " " + opt;
      EXPECT_EQ(o.modSts, 1) << what;
      EXPECT_EQ(o.solSts, 1) << what;
      EXPECT_NEAR(o.objective, serial.objective, 1e-7) << what;
      EXPECT_EQ(o.st.concurrentTasks, 1) << what;
      EXPECT_TRUE(o.st.treeComplete) << what;
      handedBack += o.st.concurrentSolutions;
    }
  }
  // Every fix-and-solve of a knapsack has a feasible point (all at zero).
  EXPECT_EQ(handedBack, 6);
}

// Once an incumbent is known the master hands the solver a local
// improvement every node interval (40 nodes, or the count after Strategy H):
// whatever the improvements hand back is checked on the caller's model, and
// the search still proves the serial optimum with its tree complete.
TEST_F(Concurrent, ThreadedSolveExchangeEveryNodeInterval) {
  int32_t tasks = 0;
  for (const uint32_t seed : {7u, 11u, 5u}) {
    const Outcome serial = solve(knapsack(40, seed), "");
    ASSERT_EQ(serial.modSts, 1) << seed;
    for (const char* opt : {"MultiSolver Yes", "MultiSolver Yes Strategy 1H5", "MultiSolver Yes Strategy 1H2(Set IntPct 20)"}) {
      const Outcome o = solve(knapsack(40, seed), opt);
      EXPECT_EQ(o.modSts, 1) << seed << " " << opt;
      EXPECT_EQ(o.solSts, 1) << seed << " " << opt;
      EXPECT_NEAR(o.objective, serial.objective, 1e-7) << seed << " " << opt;
      EXPECT_TRUE(o.st.treeComplete) << seed << " " << opt;
      EXPECT_LE(o.st.concurrentSolutions, o.st.concurrentTasks + o.st.improvementTasks) << seed << " " << opt;
      tasks += o.st.improvementTasks;
    }
  }
  EXPECT_GT(tasks, 0) << "no improvement was ever handed over";
  // No incumbent ever (integer infeasible): nothing to improve.
  const Outcome inf = solve(parfix::evenSum(), "MultiSolver Yes Strategy 1H2");
  EXPECT_EQ(inf.modSts, 10);
  EXPECT_EQ(inf.st.improvementTasks, 0);
}

TEST_F(Concurrent, ThreadedSolveOffOrAloneWithoutMultiSolver) {
  for (const char* opt : {"", "MultiSolver No", "MultiSolver X", "MultiSolver P"}) {
    const Outcome o = solve(knapsack(24, 7), opt);
    EXPECT_EQ(o.modSts, 1) << opt;
    EXPECT_EQ(o.st.concurrentTasks, 0) << opt;
    EXPECT_EQ(o.st.improvementTasks, 0) << opt;
  }
}

// A solver still at work when the master's search ends is stopped, and the
// solve returns: an infeasible model (the master never finds a solution of
// its own) and a solver that holds until told to stop.
TEST_F(Concurrent, ThreadedSolveEndOfTheSearchStopsTheSolver) {
  kz::holdConcurrentTask(true);
  const Outcome inf = solve(parfix::evenSum(), "MultiSolver Yes");
  EXPECT_EQ(inf.modSts, 10);
  EXPECT_EQ(inf.st.concurrentTasks, 1);
  EXPECT_EQ(inf.st.concurrentStopped, 1);
  EXPECT_EQ(inf.st.concurrentSolutions, 0);
  // With a node limit the master stops early and the solver with it; what
  // either found by then is the answer (an incumbent is checked).
  const Outcome lim = solve(knapsack(36, 5), "MultiSolver Yes Set NodeLimit 3");
  EXPECT_TRUE(lim.modSts == 2 || lim.modSts == 9) << lim.modSts;
  EXPECT_EQ(lim.solSts, 4);
  EXPECT_EQ(lim.st.concurrentTasks, 1);
}

}  // namespace
