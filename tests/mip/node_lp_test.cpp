// The search's adapter on the LP engine: bound changes re-solved from the
// current basis agree with the optimum of the changed model.
#include <gtest/gtest.h>

#include "model/area.h"
#include "lp/basis.h"
#include "mip/node_lp.h"
#include "tests/lp/lp_fixture.h"

namespace {

using lpfix::Area;
using lpfix::Model;

// max 5 x1 + 4 x2  s.t. 6 x1 + 4 x2 <= 24, x1 + 2 x2 <= 6, 0 <= x <= 10.
Model classicLp() {
  Model md;
  md.maximize = true;
  md.cols = {{"X1", 0, 10, {{0, 5}, {1, 6}, {2, 1}}}, {"X2", 0, 10, {{0, 4}, {1, 4}, {2, 2}}}};
  md.rows = {{"C1", -lpfix::kInf, 24}, {"C2", -lpfix::kInf, 6}};
  return md;
}

TEST(NodeLp, RaisedLowerBoundOfABasicColumnIsResolved) {
  Area ar;
  Model md = classicLp();
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  kz::ModelArea& a = *kz::lookupModelArea(ar.b()->area);
  kz::NodeLp lp(a);
  EXPECT_NEAR(lp.callerObjective(lp.objective()), 21.0, 1e-9);
  // x2 <= 1.
  lp.setBounds(2, lp.lower(2), lp.internalValue(2, 1.0));
  ASSERT_EQ(lp.resolve(-1e300, 0), kz::NodeLpResult::kOptimal);
  EXPECT_NEAR(lp.callerObjective(lp.objective()), 20.0 + 2.0 / 3.0, 1e-9);
  // x1 >= 4 (then x2 = 0): 20.
  // The only candidate of the dual ratio test is X2 at its upper bound,
  // whose flip to 0 makes X1 exactly 4: the row is repaired by X2 entering,
  // not read as infeasible.
  lp.setBounds(1, lp.internalValue(1, 4.0), lp.upper(1));
  ASSERT_EQ(lp.resolve(-1e300, 0), kz::NodeLpResult::kOptimal) << a.lp->lpStatus;
  EXPECT_NEAR(lp.callerObjective(lp.objective()), 20.0, 1e-9);
  EXPECT_NEAR(lp.callerValue(1), 4.0, 1e-9);
  EXPECT_NEAR(lp.callerValue(2), 0.0, 1e-9);
  // Both back: 21 again.
  lp.setBounds(1, lp.internalValue(1, 0.0), lp.upper(1));
  lp.setBounds(2, lp.lower(2), lp.internalValue(2, 10.0));
  ASSERT_EQ(lp.resolve(-1e300, 0), kz::NodeLpResult::kOptimal);
  EXPECT_NEAR(lp.callerObjective(lp.objective()), 21.0, 1e-9);
}

}  // namespace
