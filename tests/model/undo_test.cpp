// KZUNDO after the load-time analysis moved entries inside columns: the
// caller's arrays come back in the order and with the values they were given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/store_ops.h"
#include "prep/internal_form.h"
#include "tests/model/fixture.h"

namespace kz::test {
namespace {

constexpr double kInf = 1e23;

TEST(Undo, PutsEntriesMovedByTheAnalysisBack) {
  AreaFixture f;
  TestModel t(4);
  // Column 1 holds row 1 twice apart: the order must come back exactly.
  t.column(0, 5, {{0, 1.5}, {1, 2.0}, {3, 4.25}, {2, 3.0}}).column(-4, -1, {{2, 5.0}, {1, 6.5}, {3, 7.0}});
  t.row(1, -kInf, 3).row(2, -kInf, 3).row(3, -kInf, 3);
  TestModel::Arrays x = t.arrays();
  const std::vector<double> a0(x.a.begin(), x.a.begin() + 7);
  const std::vector<int32_t> r0(x.rownos.begin(), x.rownos.begin() + 7);
  ASSERT_EQ(f.load(x, t), 0);
  ModelStore& s = f.area().store;
  // Rows 1 and 2 taken out as the presolve would: their entries move behind.
  s.kind[s.obj + 1] |= kKindRemoved;
  s.kind[s.obj + 2] |= kKindRemoved;
  compactLists(f.area());
  ASSERT_NE(std::vector<int32_t>(x.rownos.begin(), x.rownos.begin() + 7), r0) << "nothing moved";
  ASSERT_EQ(KZUNDO(f.block()), 0);
  EXPECT_EQ(std::vector<int32_t>(x.rownos.begin(), x.rownos.begin() + 7), r0);
  EXPECT_EQ(std::memcmp(x.a.data(), a0.data(), 7 * sizeof(double)), 0);
}

}  // namespace
}  // namespace kz::test
