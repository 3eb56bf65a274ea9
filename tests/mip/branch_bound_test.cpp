// The bound a branching level keeps for its other side: general integers
// whose direction memory turns the branch around must keep the penalty of
// the side that is left for later, or the search drops a better subtree and
// ends "optimal" at a worse value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/mip/mip_fixture.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;
constexpr int32_t kInt = mipfix::kInteger;

// Two binaries that one row forces to 1, a continuous column tied to a
// general integer by a narrow range, and four general integers in one
// ranged row with costs that pull them apart. The optimum is -40
// (C1 = C6 = 1, C3 = 2, C5 = 5, the others 0). When a level turned around
// kept the bound of the wrong side, the search ended "optimal" at -39.33.
Model turnedBranches() {
  Model md;
  md.rows = {{"R1", 9.0, kInf}, {"R2", -1.0, 0.0}, {"R3", -24.0, -20.0}};
  md.cols = {{"C1", 0.0, 1.0, {{0, 6.0}, {1, 7.0}}, kInt},
             {"C2", 0.0, 6.0, {{0, 6.0}, {2, -4.0}, {3, 8.0}}, kInt},
             {"C3", 0.0, 2.0, {{0, -4.0}, {3, -1.0}}, kInt},
             {"C4", 0.0, 4.0, {{0, -2.0}, {3, -3.0}}, kInt},
             {"C5", 0.0, 5.0, {{0, -8.0}, {3, -4.0}}, kInt},
             {"C6", 0.0, 1.0, {{0, 2.0}, {1, 6.0}, {3, -2.0}}, kInt},
             {"C0", 0.0, 3.0, {{0, -3.0}, {2, 9.0}}, 0}};
  return md;
}

class TurnedBranch : public ::testing::TestWithParam<const char*> {};

TEST_P(TurnedBranch, KeepsTheBoundOfTheSideLeft) {
  Model md = turnedBranches();
  Area ar;
  ASSERT_EQ(ar.clp((std::string("Mute Yes ") + GetParam()).c_str()), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(ar.solSts, 1);
  const double obj = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
  EXPECT_NEAR(obj, -40.0, 1e-7);
  EXPECT_NEAR(ar.act(md.n), obj, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(Search, TurnedBranch,
                         ::testing::Values("MPRESOLV No", "", "Strategy 2", "Strategy 4", "Strategy 8"));

}  // namespace
