// KZUNDO after the load-time analysis moved entries inside columns: the
// caller's arrays come back in the order and with the values they were given.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "model/coef_records.h"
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

// A coefficient the load-time analysis changed (as the integer-row division
// does, through the record list): the look-ups and walks report the caller's
// value, KZUNDO gives it back in the caller's array, and a value the caller
// sets afterwards is not overwritten by the record.
TEST(Undo, CoefficientsChangedByTheAnalysis) {
  for (bool setAfter : {false, true}) {
    SCOPED_TRACE(setAfter);
    AreaFixture f;
    TestModel t(3);
    t.column(0, 1, {{0, 1.0}, {1, 6.0}, {2, 2.0}}, 4).column(0, 1, {{0, 2.0}, {1, 9.0}}, 4);
    t.row(1, -kInf, 12).row(2, 1, kInf);
    TestModel::Arrays x = t.arrays();
    const std::vector<double> a0(x.a.begin(), x.a.begin() + 5);
    ASSERT_EQ(f.load(x, t), 0);
    ModelArea& ar = f.area();
    ModelStore& s = ar.store;
    // Row 1 divided by 3 as the analysis would: 2 and 3 in place of 6 and 9,
    // each change recorded; the second change of (1, column 1) keeps the
    // first record's value.
    auto change = [&](int32_t j, int32_t row, double v) {
      for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p)
        if (s.rownos[p] == row) {
          const double stored = s.a[p];
          const double factor = s.scaled && s.scale ? s.scale[s.obj + row] / s.scale[j] : 1.0;
          recordCoefficientChange(ar, row, j, stored / factor);
          s.a[p] = v * factor;
        }
    };
    change(1, 1, 2.5);
    change(1, 1, 2.0);
    change(2, 1, 3.0);
    for (auto [row, col, want] : {std::tuple{1, 0, 6.0}, std::tuple{1, 1, 9.0}, std::tuple{2, 0, 2.0}}) {
      int32_t r = row, c = col;
      double v = 0;
      ASSERT_EQ(KZGETSC(f.block(), 3, &r, &c, &v), 0);
      EXPECT_DOUBLE_EQ(v, want) << row << " " << col;
    }
    int32_t r = 0, c = 0;
    double v = 0;
    ASSERT_EQ(KZGETSC(f.block(), 0, &r, &c, &v), 0);
    std::vector<double> walked;
    while (KZGETSC(f.block(), 2, &r, &c, &v) == 0) walked.push_back(v);
    EXPECT_EQ(walked, (std::vector<double>{1.0, 6.0, 2.0}));
    std::vector<double> want = a0;
    if (setAfter) {
      ASSERT_EQ(KZSETSC(f.block(), 1, 1, 4.5), 0);
      int32_t rr = 1, cc = 1;
      ASSERT_EQ(KZGETSC(f.block(), 3, &rr, &cc, &v), 0);
      EXPECT_DOUBLE_EQ(v, 4.5);
      want[4] = 4.5;
    }
    ASSERT_EQ(KZUNDO(f.block()), 0);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_DOUBLE_EQ(x.a[k], want[k]) << k;
  }
}

}  // namespace
}  // namespace kz::test
