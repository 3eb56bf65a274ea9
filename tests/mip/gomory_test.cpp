// The Gomory penalty: a model whose root node is pruned by the bound of the
// mixed-integer rounding cut of its tableau row, where the Driebeek-Tomlin
// penalties alone would branch.
//
// min x1 + 3 x2  s.t.  y + 1.2 x1 - 0.5 x2 = 0.5,  y binary, x1 integer in
// [0, 10], x2 continuous in [0, 10].
//
// The LP optimum is y = 0.5, x1 = x2 = 0 (objective 0): the only basis with
// value 0, since x1 and x2 cost and y cannot leave (0 or 1 needs x2 = -1 or
// x2 = 1). Its tableau row is y = 0.5 - 1.2 x1 + 0.5 x2, the row's dual is 0
// and the reduced costs are those of the objective: d1 = 1, d2 = 3.
//
// Driebeek-Tomlin, f0 = 0.5:
//   down (y to 0) by x1 (entry 1.2 > 0): ratio 1 / 1.2 times 0.5 = 0.4167,
//     raised by Tomlin's strengthening (x1 is integer and moves a whole
//     unit) to 1 x 1 = 1;
//   up (y to 1) by x2 (entry -0.5): ratio 3 / 0.5 times 0.5 = 3.
//   P = max over candidates of min(down, up) = 1.
// Gomory, f0 = 0.5:
//   x1 integer, a = 1.2, f = 0.2: f0 >= f, so q = f0 / f = 2.5, q d1 = 2.5;
//   x2 continuous, a = -0.5 < 0: q = (1 - f0) / 0.5 = 1, q d2 = 3.
//   G = min(2.5, 3) = 2.5 > P, so the node's bound is LP + G = 2.5.
// Every integer point costs at least that: y = 1, x2 = 1 costs 3 (the
// optimum); y = 0 needs x1 >= 1 and then x2 = 1.4, cost 5.2.
//
// With LimitSearch 2 (only solutions below 2 wanted) the root is pruned at
// once by G (P = 1 would not prune it, and neither direction alone is
// pruned: down 0 + 1 < 2); with LimitSearch 2.9 the bound 2.5 leaves the
// root open and the search must branch before it finds nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "capture.h"
#include "model/area.h"
#include "mip/search.h"
#include "tests/mip/mip_fixture.h"

namespace {

using lpfix::Area;
using lpfix::Model;
constexpr int32_t kInt = mipfix::kInteger;

Model gomoryRow() {
  Model md;
  md.cols = {{"Y", 0, 1, {{1, 1.0}}, kInt}, {"X1", 0, 10, {{0, 1.0}, {1, 1.2}}, kInt}, {"X2", 0, 10, {{0, 3.0}, {1, -0.5}}}};
  md.rows = {{"ROW", 0.5, 0.5}};
  return md;
}

struct GomoryCase {
  const char* name;
  const char* options;
  int16_t modSts;
  double objective;     // NaN: no incumbent
  bool rootPruned;      // no branch made
};

class GomoryPenalty : public ::testing::TestWithParam<GomoryCase> {};

TEST_P(GomoryPenalty, DecidesTheRootNode) {
  const GomoryCase& gc = GetParam();
  Area ar;
  Capture cap(ar.b());
  Model md = gomoryRow();
  ASSERT_EQ(ar.clp(gc.options), 0) << gc.options;
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, gc.modSts);
  const kz::MipState* st = kz::mipStateIf(*kz::lookupModelArea(ar.b()->area));
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(st->searched);
  if (!std::isnan(gc.objective)) {
    const double obj = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
    EXPECT_NEAR(obj, gc.objective, 1e-7);
    EXPECT_NEAR(ar.act(0), 1.0, 1e-7) << "Y";
    EXPECT_NEAR(ar.act(2), 1.0, 1e-7) << "X2";
  } else {
    EXPECT_EQ(st->solutions, 0);
  }
  if (gc.rootPruned)
    EXPECT_EQ(st->branches, 0);
  else
    EXPECT_GE(st->branches, 1);
}

const double kNone = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Search, GomoryPenalty,
    ::testing::Values(GomoryCase{"Optimum", "", 1, 3.0, false},
                      GomoryCase{"PrunedByGomoryBound", "LimitSearch 2", 10, kNone, true},
                      GomoryCase{"OpenBelowGomoryBound", "LimitSearch 2.9", 10, kNone, false}),
    [](const ::testing::TestParamInfo<GomoryCase>& i) { return std::string(i.param.name); });

}  // namespace
