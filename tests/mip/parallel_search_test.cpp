// The parallel subtree search (Set MaxCpu with SPROUTS) from inside: that
// subtrees are handed over and their areas made, the counts the owner takes
// over, the settings that keep the search single, and search areas that
// cannot be made. The host's view (optima against the single search, the
// node limit, MIPLIB 3) is tests/api/parallel_search_test.cpp. Every
// incumbent is checked on the caller's own model.
//
// The tests are named ThreadedSolve* so that the ThreadSanitizer step runs
// them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kz_records.h"
#include "lp/basis.h"
#include "model/area.h"
#include "mip/parallel_search.h"
#include "mip/search.h"
#include "tests/mip/mip_fixture.h"
#include "tests/mip/parallel_models.h"

namespace {

using lpfix::Area;
using lpfix::Model;
using mipfix::checkIncumbent;
using mipfix::originalOf;
using parfix::evenSum;
using parfix::FileCase;
using parfix::kParallel;
using parfix::knapsack;

kz::MipState stateOf(Area& ar) {
  const kz::MipState* s = kz::mipStateIf(*kz::lookupModelArea(ar.b()->area));
  return s ? *s : kz::MipState{};
}

struct Outcome : parfix::Outcome {
  kz::MipState st;
};

Outcome solve(Model md, const std::string& options) {
  Outcome o;
  static_cast<parfix::Outcome&>(o) = parfix::solve(std::move(md), options, [&o](Area& ar) { o.st = stateOf(ar); });
  return o;
}

TEST(ParallelSearch, ThreadedSolveHandsSubtreesToSearchAreas) {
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
      EXPECT_TRUE(par.st.treeComplete) << c.n << " " << opt;
      EXPECT_GT(par.st.subtrees, 0) << c.n << " " << opt << ": no subtree was handed over";
      EXPECT_GE(par.st.searchAreas, 1) << c.n << " " << opt;
    }
  }
}

// A hand-over into a search area made earlier in the same search: the
// receiver takes the sender's node (bounds, values, basis) and must factorize
// afresh, while every vector it holds keeps its storage (no allocation) and
// the sender is left as it was.
TEST(ParallelSearch, HandOverCopiesTheNodeIntoTheReceiversStorage) {
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes Set Relax Yes"), 0);
  Model md = knapsack(24, 7);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  kz::ModelArea* a = kz::lookupModelArea(ar.b()->area);
  ASSERT_TRUE(a && a->lp);
  kz::LpState& from = *a->lp;
  kz::LpState to(from);  // made once, when the area is made
  // The sender moves on: other bounds, values and basis.
  const int32_t total = static_cast<int32_t>(from.lower.size()) - 1;
  ASSERT_GT(total, 3);
  from.upper[1] = from.lower[1];
  from.x[2] = 0.5 * (from.lower[2] + from.upper[2]);
  std::swap(from.head[1], from.head[from.ma]);
  from.posOf[static_cast<size_t>(from.head[1])] = 1;
  from.posOf[static_cast<size_t>(from.head[from.ma])] = from.ma;
  to.refactor = false;
  const std::vector<double> cVal = from.cVal, objCoef = from.objCoef;
  const std::vector<int32_t> cRow = from.cRow, vars = from.vars;
  const void* storage[] = {to.lower.data(), to.upper.data(), to.x.data(),   to.head.data(), to.posOf.data(),
                           to.cVal.data(),  to.cRow.data(),  to.vars.data(), to.luVal.data(), to.flag.data()};

  kz::copyNodeState(to, from);

  EXPECT_EQ(to.lower, from.lower);
  EXPECT_EQ(to.upper, from.upper);
  EXPECT_EQ(to.x, from.x);
  EXPECT_EQ(to.head, from.head);
  EXPECT_EQ(to.posOf, from.posOf);
  EXPECT_EQ(to.flag, from.flag);
  EXPECT_TRUE(to.refactor) << "the receiver must factorize the sender's basis";
  const void* after[] = {to.lower.data(), to.upper.data(), to.x.data(),   to.head.data(), to.posOf.data(),
                         to.cVal.data(),  to.cRow.data(),  to.vars.data(), to.luVal.data(), to.flag.data()};
  for (size_t i = 0; i < std::size(storage); ++i) EXPECT_EQ(storage[i], after[i]) << "vector " << i << " reallocated";
  // The matrix stays on both sides.
  EXPECT_EQ(to.cVal, cVal);
  EXPECT_EQ(to.cRow, cRow);
  EXPECT_EQ(to.vars, vars);
  EXPECT_EQ(from.cVal, cVal);
  EXPECT_EQ(from.objCoef, objCoef);
  EXPECT_EQ(from.cRow, cRow);
  EXPECT_EQ(from.vars, vars);
}

// Set DepthWid: the thread of a handed-over subtree reconsiders every few
// branches and moves to a waiting area, leaving its own half-searched for a
// later thread. Every area's part of the tree must still be searched to its
// end: the same optimum, a complete proof, integer infeasibility over all
// subtrees. The hook makes every reconsideration that finds an area waiting
// move, so that the moves do not hang on the scores.
TEST(ParallelSearch, ThreadedSolveThreadsMoveBetweenAreas) {
  // Whether an area waits when a thread reconsiders hangs on the threads'
  // timing: moves are required over the whole table.
  int32_t moves = 0;
  for (const uint32_t seed : {7u, 11u, 5u}) {
    const Outcome serial = solve(knapsack(36, seed), "");
    ASSERT_EQ(serial.modSts, 1) << seed;
    for (const char* opt : {"Set MaxCpu 2 Set Sprouts 1 Set DepthWid 1", "Set MaxCpu 3 Set Sprouts 2 Set DepthWid 3"}) {
      for (const bool forced : {true, false}) {
        kz::forceThreadMoves(forced);
        const Outcome o = solve(knapsack(36, seed), opt);
        kz::forceThreadMoves(false);
        EXPECT_EQ(o.modSts, 1) << seed << " " << opt << " " << forced;
        EXPECT_EQ(o.solSts, 1) << seed << " " << opt << " " << forced;
        EXPECT_NEAR(o.objective, serial.objective, 1e-7) << seed << " " << opt << " " << forced;
        EXPECT_TRUE(o.st.treeComplete) << seed << " " << opt << " " << forced;
        if (forced) moves += o.st.threadMoves;
      }
    }
  }
  EXPECT_GT(moves, 0) << "no thread ever moved";
  kz::forceThreadMoves(true);
  const Outcome none = solve(evenSum(), "Set MaxCpu 2 Set Sprouts 1 Set DepthWid 1");
  kz::forceThreadMoves(false);
  EXPECT_EQ(none.modSts, 10);
  EXPECT_TRUE(none.st.treeComplete);
}

// A node limit reached while areas wait half-searched: the search says it
// stopped, and no area's part of the tree counts as searched.
TEST(ParallelSearch, ThreadedSolveNodeLimitWithAreasLeftWaiting) {
  for (const int limit : {10, 25, 40}) {
    kz::forceThreadMoves(true);
    const Outcome o = solve(knapsack(36, 5), "Set MaxCpu 2 Set Sprouts 1 Set DepthWid 1 Set NodeLimit " + std::to_string(limit));
    kz::forceThreadMoves(false);
    EXPECT_EQ(o.solSts, 4) << limit;
    EXPECT_FALSE(o.st.treeComplete) << limit;
    EXPECT_NE(o.modSts, 1) << limit;
  }
}

// Settings that keep the search single: MaxCpu 1, or SPROUTS 0.
TEST(ParallelSearch, ThreadedSolveStaysSingleWithoutBothSettings) {
  for (const char* opt : {"Set MaxCpu 1 Set Sprouts 1", "Set MaxCpu 2"}) {
    const Outcome o = solve(knapsack(24, 7), opt);
    EXPECT_EQ(o.modSts, 1) << opt;
    EXPECT_EQ(o.st.subtrees, 0) << opt;
    EXPECT_EQ(o.st.searchAreas, 0) << opt;
  }
}

TEST(ParallelSearch, ThreadedSolveCompleteProofNeedsEverySubtree) {
  const Outcome o = solve(evenSum(), kParallel);
  EXPECT_EQ(o.modSts, 10);
  EXPECT_TRUE(o.st.treeComplete);
  EXPECT_GT(o.st.subtrees, 0);
}

// The branches of every area add up in the owner's record.
TEST(ParallelSearch, ThreadedSolveNodeLimitCountsEveryArea) {
  const Outcome o = solve(knapsack(36, 5), std::string(kParallel) + " Set NodeLimit 40");
  EXPECT_EQ(o.solSts, 4);
  EXPECT_FALSE(o.st.treeComplete);
  // Each area may finish the branch it is on when the limit is reached.
  EXPECT_GE(o.st.branches, 40);
  EXPECT_LE(o.st.branches, 40 + 2);
}

// The host stops the search from its progress callback on the owner (only
// the owner's nodes call the host; its third is on its first dive): the
// other areas stop too and the search ends stopped, not with the complete
// tree. (How far the other areas got before the stop depends on how the
// threads were scheduled, so their branch count is not checked.)
int gEvaluated = 0;
void stopAtThirdNode(void* record) {
  auto* r = static_cast<KZProgressRecord*>(record);
  if (r->event == 5 && ++gEvaluated == 3) r->stop = 1;
}

TEST(ParallelSearch, ThreadedSolveHostStopEndsEveryArea) {
  const Outcome full = solve(knapsack(36, 5), "");
  ASSERT_EQ(full.modSts, 1);
  Area ar;
  Model md = knapsack(36, 5);
  ASSERT_EQ(ar.clp((std::string("Mute Yes ") + kParallel).c_str()), 0);
  ASSERT_EQ(ar.load(md), 0);
  gEvaluated = 0;
  ASSERT_EQ(KZRT1(ar.b(), stopAtThirdNode, nullptr), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.solSts, 4);
  const kz::MipState st = stateOf(ar);
  EXPECT_FALSE(st.treeComplete);
  if (ar.modSts == 2) EXPECT_LE(checkIncumbent(ar, originalOf(md)), full.objective + 1e-7);
}

// A search area that cannot be made is dropped; the search goes on with
// the others (or alone) and proves the same optimum. The first area always
// comes from the root's split; whether a second one is ever needed depends
// on the threads' timing, so its case checks only what holds either way.
TEST(ParallelSearch, ThreadedSolveGoesOnWhenAnAreaCannotBeMade) {
  const Outcome serial = solve(knapsack(36, 5), "");
  struct Case {
    int32_t failAt;
    const char* options;
  };
  for (const Case c : {Case{1, kParallel}, Case{2, "Set MaxCpu 3 Set Sprouts 1"}}) {
    kz::failSearchAreaAllocation(c.failAt);
    const Outcome o = solve(knapsack(36, 5), c.options);
    kz::failSearchAreaAllocation(0);
    EXPECT_EQ(o.modSts, 1) << c.failAt;
    EXPECT_NEAR(o.objective, serial.objective, 1e-7) << c.failAt;
    EXPECT_TRUE(o.st.treeComplete) << c.failAt;
    if (c.failAt == 1) {
      // No area at all: the owner searched alone.
      EXPECT_EQ(o.st.areasDropped, 1);
      EXPECT_EQ(o.st.searchAreas, 0);
      EXPECT_EQ(o.st.subtrees, 0);
    } else {
      EXPECT_LE(o.st.areasDropped, 1);
      EXPECT_EQ(o.st.searchAreas, 1) << "dropped " << o.st.areasDropped;
      EXPECT_GT(o.st.subtrees, 0);
    }
  }
}

// ---- MIPLIB 3 ----

class ThreadedSolveMiplib : public ::testing::TestWithParam<FileCase> {};

TEST_P(ThreadedSolveMiplib, ProvesTheReferenceOptimum) {
  const FileCase& fc = GetParam();
  parfix::proveFileCase(fc, kParallel, [&fc](Area& ar) { EXPECT_GT(stateOf(ar).subtrees, 0) << fc.file; });
}

INSTANTIATE_TEST_SUITE_P(ParallelSearch, ThreadedSolveMiplib,
                         ::testing::Values(FileCase{"miplib3/egout.mps.gz", 568.1007},
                                           FileCase{"miplib3/stein27.mps.gz", 18}),
                         [](const ::testing::TestParamInfo<FileCase>& i) { return parfix::fileCaseName(i.param); });

}  // namespace
