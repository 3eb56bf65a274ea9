// The concurrent solvers of MultiSolver Yes (fix-and-solve and local
// improvement on copies of the model): the answer is the one of the search
// alone, a solution they find becomes the master's incumbent (checked on
// the caller's own model), a "Strategy H" command list reaches the copies,
// the end of the master's search stops a solver that is still at work, the
// solvers' tasks follow their index, and they live as long as the area.
//
// The tests are named ThreadedSolve* so that the ThreadSanitizer step runs
// them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lp/basis.h"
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
  // Two processors: one concurrent solver, whatever the machine has.
  void SetUp() override { kz::forceConcurrentProcessors(2); }
  void TearDown() override {
    kz::forceConcurrentProcessors(0);
    kz::holdSearchForConcurrent(false);
    kz::holdConcurrentTask(false);
    kz::improveWithoutCutoff(false);
    kz::failConcurrentMemory(-1);
  }
};

// The solvers' counts after a solve of md with the options (the search's
// result checked against the serial one).
struct Counted {
  Outcome o;
  std::vector<kz::ConcurrentCounts> c;
};
Counted solveCounted(const Model& md, const std::string& options) {
  Counted r;
  static_cast<parfix::Outcome&>(r.o) = parfix::solve(md, options, [&r](Area& ar) {
    const kz::ModelArea& a = *kz::lookupModelArea(ar.b()->area);
    if (const kz::MipState* s = kz::mipStateIf(a)) r.o.st = *s;
    r.c = kz::concurrentCounts(a);
  });
  return r;
}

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

// Twelve processors make eleven solvers. Handed work every node, 7 and 8
// take it and run nothing; 0 runs the fix-and-solve once per search; the
// others search their neighbourhoods. The solvers are made once per area:
// a second load and solve on the same area finds the same eleven, whose
// counts go on.
TEST_F(Concurrent, ThreadedSolveSolverTasksFollowTheirIndex) {
  kz::forceConcurrentProcessors(12);
  std::vector<kz::ConcurrentCounts> sum(11);
  for (const uint32_t seed : {7u, 11u, 5u, 13u}) {
    const Outcome serial = solve(knapsack(40, seed), "");
    ASSERT_EQ(serial.modSts, 1) << seed;
    lpfix::Area ar;
    ASSERT_EQ(ar.clp("Mute Yes MultiSolver Yes Strategy 1H1"), 0);
    // A load may work in the caller's arrays: each round loads its own.
    Model models[2] = {knapsack(40, seed), knapsack(40, seed)};
    kz::ModelArea& a = *kz::lookupModelArea(ar.b()->area);
    std::vector<kz::ConcurrentCounts> first;
    for (int round = 0; round < 2; ++round) {
      Model& md = models[round];
      ASSERT_EQ(ar.load(md), 0);
      ASSERT_EQ(ar.clp("Set IntGap 0"), 0);
      ASSERT_EQ(ar.solve(), 0) << seed << " round " << round << " rc " << ar.b()->rc;
      EXPECT_EQ(ar.modSts, 1) << seed << " round " << round;
      EXPECT_EQ(ar.solSts, 1) << seed << " round " << round;
      EXPECT_NEAR(mipfix::checkIncumbent(ar, mipfix::originalOf(md)), serial.objective, 1e-7) << seed << " round " << round;
      EXPECT_EQ(a.subAreas, 11);
      const std::vector<kz::ConcurrentCounts> c = kz::concurrentCounts(a);
      ASSERT_EQ(c.size(), 11u);
      // Solver 0 is handed the fix-and-solve at every search (which may
      // be dropped when the master finds a solution first).
      EXPECT_GE(c[0].handed, round + 1) << seed;
      EXPECT_LE(c[0].fixAndSolve, round + 1) << seed;
      for (size_t i = 1; i < c.size(); ++i) EXPECT_EQ(c[i].fixAndSolve, 0) << i;
      EXPECT_EQ(c[7].searched, 0);
      EXPECT_EQ(c[8].searched, 0);
      if (round == 0) {
        first = c;
      } else {
        for (size_t i = 0; i < c.size(); ++i) EXPECT_GE(c[i].handed, first[i].handed) << i;
        for (size_t i = 0; i < c.size(); ++i) {
          sum[i].handed += c[i].handed;
          sum[i].searched += c[i].searched;
        }
      }
    }
  }
  // Which solvers the exchange reaches depends on the master's tree (the
  // solvers' solutions shorten it); what each does with its work does not.
  // A task handed at the very end of a search may be dropped unstarted:
  // at most one per solver and search (eight searches here), and solver 0's
  // fix-and-solve may be dropped too.
  int32_t searched = 0;
  for (size_t i = 0; i < sum.size(); ++i) {
    if (i == 7 || i == 8) continue;
    EXPECT_LE(sum[i].handed - sum[i].searched, i == 0 ? 16 : 8) << "solver " << i;
    searched += sum[i].searched;
  }
  EXPECT_GT(searched, 0) << "no solver ever searched";
}

// Covering rows sum a x >= b with positive costs, from a fixed sequence.
Model covering(int rows, int cols, uint32_t seed) {
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<uint32_t>(range));
  };
  Model md;
  for (int j = 0; j < cols; ++j) {
    Model::Col c{"C" + std::to_string(j), 0, lpfix::kInf, {{0, 1.0 + next(9)}}};
    for (int i = 1; i <= rows; ++i)
      if (next(100) < 12 || (i - 1) % cols == j) c.e.push_back({i, 1.0 + next(5)});
    md.cols.push_back(c);
  }
  for (int i = 1; i <= rows; ++i) md.rows.push_back({"R" + std::to_string(i), 1.0 + next(10), lpfix::kInf});
  return md;
}

struct Raced {
  int16_t modSts = -1, solSts = -1;
  double objective = 0.0;
  lpfix::Residuals res;
  int32_t winner = -1, handed = 0;
};

Raced solveLp(const Model& proto, const std::string& options) {
  Model md = proto;
  lpfix::Area ar;
  Raced r;
  EXPECT_EQ(ar.clp(("Mute Yes " + options).c_str()), 0);
  EXPECT_EQ(ar.load(md), 0);
  EXPECT_EQ(ar.solve(), 0) << options;
  r.modSts = ar.modSts;
  r.solSts = ar.solSts;
  if (r.modSts == 1) {
    r.res = lpfix::checkSolution(ar, md);
    r.objective = r.res.objective;
  }
  kz::ModelArea& a = *kz::lookupModelArea(ar.b()->area);
  if (const kz::LpState* L = kz::lpStateIf(a)) r.winner = L->raceWinner;
  for (const kz::ConcurrentCounts& c : kz::concurrentCounts(a)) r.handed += c.handed;
  return r;
}

// The race of a continuous solve: a copy solves the LP by the other simplex
// (Yes) or the one named (P, D). Whichever ends first, the answer is the
// plain solve's, checked on the caller's model (rows, bounds, duals,
// complementarity). With the owner held until the copy is done the copy
// always wins, and the owner goes on from its basis.
TEST_F(Concurrent, ThreadedSolveLpRaceGivesThePlainAnswer) {
  for (const bool hold : {false, true}) {
    kz::holdSearchForConcurrent(hold);
    for (const uint32_t seed : {3u, 17u}) {
      const Model md = covering(90, 140, seed);
      const Raced plain = solveLp(md, "");
      ASSERT_EQ(plain.modSts, 1);
      for (const char* opt : {"MultiSolver Yes", "MultiSolver P", "MultiSolver D",
                              "MultiSolver Yes Set DualSimplex No"}) {
        const std::string what = std::string(opt) + " seed " + std::to_string(seed) + (hold ? " held" : "");
        const Raced r = solveLp(md, opt);
        EXPECT_EQ(r.modSts, 1) << what;
        EXPECT_EQ(r.solSts, 1) << what;
        EXPECT_NEAR(r.objective, plain.objective, 1e-7 * (1.0 + std::fabs(plain.objective))) << what;
        EXPECT_LT(r.res.primal, 1e-7) << what;
        EXPECT_LT(r.res.dual, 1e-7) << what;
        EXPECT_LT(r.res.sign, 1e-7) << what;
        EXPECT_EQ(r.handed, 1) << what;
        const int32_t method = std::string(opt) == "MultiSolver P" ? 1 : std::string(opt) == "MultiSolver D" ? 2
                             : std::string(opt) == "MultiSolver Yes" ? 1 : 2;
        if (hold) EXPECT_EQ(r.winner, method) << what;
        else EXPECT_TRUE(r.winner == 0 || r.winner == method) << what << " winner " << r.winner;
      }
    }
  }
  // No race without MultiSolver, or for the barrier.
  for (const char* opt : {"", "MultiSolver No", "MultiSolver B"}) {
    const Raced r = solveLp(covering(40, 60, 5), opt);
    EXPECT_EQ(r.modSts, 1) << opt;
    EXPECT_EQ(r.handed, 0) << opt;
    EXPECT_EQ(r.winner, 0) << opt;
  }
}

// Local improvement with its local-branching row: the sub-problems run
// without the incumbent's cutoff, so each ends with the best solution it
// finds in its neighbourhood; that solution never leaves its incumbent
// value in more binaries than the row allows (k = 60 or 5 by the call's
// parity), also where the master's node and the incumbent differ in more
// binaries than that. The search still proves the serial optimum.
TEST_F(Concurrent, ThreadedSolveLocalBranchingRowLimitsTheFlips) {
  kz::improveWithoutCutoff(true);
  kz::holdSearchForConcurrent(true);  // the master waits for each task: the same run every time
  int32_t restricted = 0, subProblems = 0;
  for (const uint32_t seed : {7u, 11u, 5u, 13u}) {
    const Model md = knapsack(40, seed);
    const Outcome serial = solve(md, "");
    ASSERT_EQ(serial.modSts, 1) << seed;
    const Counted r = solveCounted(md, "MultiSolver Yes Strategy 1H1");
    EXPECT_EQ(r.o.modSts, 1) << seed;
    EXPECT_EQ(r.o.solSts, 1) << seed;
    EXPECT_NEAR(r.o.objective, serial.objective, 1e-7) << seed;
    EXPECT_TRUE(r.o.st.treeComplete) << seed;
    ASSERT_EQ(r.c.size(), 1u);
    EXPECT_GE(r.c[0].rowSlack, 0) << seed << ": a sub-problem's solution broke its row";
    restricted += r.c[0].restricted;
    subProblems += r.c[0].subProblems;
  }
  EXPECT_GT(subProblems, 0);
  EXPECT_GT(restricted, 0) << "no sub-problem ever had more differing binaries than its row allows";
}

// Semi-continuous columns (type I: off at 0 or on from 3 to 10; type II:
// up to 4 or at 9) beside the binaries of a knapsack. The local
// improvement's sub-problems keep each of them on its side in the
// incumbent, and the search still proves the serial optimum.
TEST_F(Concurrent, ThreadedSolveLocalImprovementKeepsSemiContinuousSides) {
  kz::improveWithoutCutoff(true);
  kz::holdSearchForConcurrent(true);
  int32_t subProblems = 0;
  for (const uint32_t seed : {7u, 11u, 5u}) {
    Model md = knapsack(36, seed);
    for (int k = 0; k < 8; ++k) {
      const bool typeTwo = k % 2 == 1;
      const double v = 3.0 + (k * 7 + static_cast<int>(seed)) % 5, w = 4.0 + (k * 5) % 7;
      md.cols.push_back({"S" + std::to_string(k), typeTwo ? 4.0 : 3.0, typeTwo ? 9.0 : 10.0,
                         {{0, v}, {1 + k % 3, w}, {1 + (k + 1) % 3, 0.5 * w}}, typeTwo ? 0x10 : 0x8});
    }
    const Outcome serial = solve(md, "");
    ASSERT_EQ(serial.modSts, 1) << seed;
    const Counted r = solveCounted(md, "MultiSolver Yes Strategy 1H1");
    EXPECT_EQ(r.o.modSts, 1) << seed;
    EXPECT_NEAR(r.o.objective, serial.objective, 1e-6 * (1.0 + std::fabs(serial.objective))) << seed;
    ASSERT_EQ(r.c.size(), 1u);
    EXPECT_EQ(r.c[0].semiSwitched, 0) << seed << ": a sub-problem moved a semi-continuous column off its side";
    subProblems += r.c[0].subProblems;
  }
  EXPECT_GT(subProblems, 0);
}

// Solver 3 runs the two-row local branching: its rows hold at every
// sub-problem's solution, also where they cut the neighbourhood down, a
// task whose sub-problem finds nothing better runs further ones with wider
// rows, and the search proves the serial optimum.
TEST_F(Concurrent, ThreadedSolveTwoRowLocalBranching) {
  kz::forceConcurrentProcessors(5);
  kz::holdSearchForConcurrent(true);
  int32_t rounds = 0, searched = 0, restricted = 0;
  for (const bool noCutoff : {false, true}) {
    kz::improveWithoutCutoff(noCutoff);
    for (const uint32_t seed : {7u, 17u, 19u}) {
      const Model md = knapsack(50, seed);
      const Outcome serial = solve(md, "");
      ASSERT_EQ(serial.modSts, 1) << seed;
      const Counted r = solveCounted(md, "MultiSolver Yes Strategy 1H1");
      EXPECT_EQ(r.o.modSts, 1) << seed;
      EXPECT_NEAR(r.o.objective, serial.objective, 1e-7) << seed;
      EXPECT_TRUE(r.o.st.treeComplete) << seed;
      ASSERT_EQ(r.c.size(), 4u);
      for (const kz::ConcurrentCounts& c : r.c) EXPECT_GE(c.rowSlack, 0) << seed;
      rounds += r.c[3].subProblems;
      searched += r.c[3].searched;
      restricted += r.c[3].restricted;
    }
  }
  EXPECT_GT(searched, 0);
  EXPECT_GT(rounds, searched) << "the rows never grew";
  EXPECT_GT(restricted, 0);
}

// A solver whose memory runs out gives its area's work memory back
// ("Memory 0") and sits the rest of the search out: it is handed nothing
// more, and the master alone proves the serial optimum. The next search on
// the same area has the solver back.
TEST_F(Concurrent, ThreadedSolveMemoryOutSitsTheSearchOut) {
  kz::holdSearchForConcurrent(true);
  const Outcome serial = solve(knapsack(40, 7), "");
  ASSERT_EQ(serial.modSts, 1);
  lpfix::Area ar;
  ASSERT_EQ(ar.clp("Mute Yes MultiSolver Yes Strategy 1H1"), 0);
  Model models[2] = {knapsack(40, 7), knapsack(40, 7)};
  kz::ModelArea& a = *kz::lookupModelArea(ar.b()->area);
  for (int round = 0; round < 2; ++round) {
    kz::failConcurrentMemory(round == 0 ? 0 : -1);
    ASSERT_EQ(ar.load(models[round]), 0);
    ASSERT_EQ(ar.clp("Set IntGap 0"), 0);
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, 1) << round;
    EXPECT_NEAR(mipfix::checkIncumbent(ar, mipfix::originalOf(models[round])), serial.objective, 1e-7) << round;
    const std::vector<kz::ConcurrentCounts> c = kz::concurrentCounts(a);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].memoryOut, 1) << round;
    if (round == 0) {
      EXPECT_EQ(c[0].handed, 1) << "handed work after its memory ran out";
      EXPECT_EQ(c[0].searched, 0);
      EXPECT_EQ(c[0].offered, 0);
      EXPECT_EQ(a.mip->concurrentSolutions, 0);
    } else {
      EXPECT_GT(c[0].handed, 1);
      EXPECT_GT(c[0].searched, 0);
    }
  }
}

// The library's processor count decides: one processor, no solver.
TEST_F(Concurrent, ThreadedSolveOneProcessorNoSolver) {
  kz::forceConcurrentProcessors(1);
  const Outcome o = solve(knapsack(24, 7), "MultiSolver Yes Strategy 1H1");
  EXPECT_EQ(o.modSts, 1);
  EXPECT_EQ(o.st.concurrentTasks, 0);
  EXPECT_EQ(o.st.improvementTasks, 0);
}

// A solver's solution replaces the incumbent only when it is better by more
// than (|incumbent| + 1) x the entry tolerance; an equal one never does.
TEST(ConcurrentHandBack, BetterBeyondTheToleranceOnly) {
  struct Row {
    bool has;
    double inc, v;
    bool wins;
  };
  const double tol = 1e-9;
  for (const Row& r : {Row{false, 0.0, -1e9, true}, Row{true, -250.0, -250.0, false},
                       Row{true, -250.0, -250.0 + 0.5 * 251.0 * tol, false},
                       Row{true, -250.0, -250.0 + 2.0 * 251.0 * tol, true}, Row{true, 40.0, 40.0, false},
                       Row{true, 40.0, 40.0 + 41.0 * tol, false}, Row{true, 40.0, 40.0 + 3.0 * 41.0 * tol, true},
                       Row{true, 0.0, 0.0, false}, Row{true, 0.0, -1.0, false}, Row{true, 0.0, 1.0, true}})
    EXPECT_EQ(kz::concurrentSolutionWins(r.has, r.inc, r.v, tol), r.wins) << r.inc << " " << r.v;
}

}  // namespace
