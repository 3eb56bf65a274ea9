// A convex QP whose quadratic terms link every column into one block too
// large to fold into the normal matrix (the shape of the CVXQP models):
// f = c'x + 1/2 sum_i w_i (x_i + x_(2i+1 mod n) + x_(3i+2 mod n))^2.
// The diagonal of Q is far from dominant, so directions built from it and
// repaired by plain refinement never converge; the projected conjugate
// gradients must. Checked through the C interface on the host's arrays:
// rows, bounds, c + Qx - A'y = d, the sides of the duals and the objective.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "kz.h"
#include "tests/ipm/qp_arrays.h"
#include "tests/lp/lp_fixture.h"

namespace {

using lpfix::Area;

TEST(BarrierLinkedQuadratic, UnfoldedBlockMeetsTheOptimalityConditions) {
  const int32_t n = 2040, m = n / 4;
  qparrays::QpModel md;
  // Rows k: x_4k + x_4k+1 - x_4k+2 + 2 x_4k+3 = 3.
  for (int32_t k = 0; k < m; ++k) md.addRow(3.0, 3.0);
  // Costs -(j mod 7) - 1; bounds 0.1 <= x <= 10 (many columns end at a
  // bound).
  for (int32_t j = 0; j < n; ++j) {
    const int32_t r = j % 4;
    md.addColumn(-static_cast<double>(j % 7) - 1.0, {{j / 4 + 1, r == 2 ? -1.0 : (r == 3 ? 2.0 : 1.0)}}, 0.1, 10.0);
  }
  // Q = sum_i w_i u_i u_i', given once per pair (i <= j).
  std::map<std::pair<int32_t, int32_t>, double> q;
  for (int32_t i = 0; i < n; ++i) {
    const double w = 1.0 + (i % 13);
    int32_t u[3] = {i, (2 * i + 1) % n, (3 * i + 2) % n};
    for (int32_t s = 0; s < 3; ++s)
      for (int32_t t = 0; t < 3; ++t) {
        const int32_t r = u[s], c = u[t];
        if (r < c || (r == c && s == t)) q[{r, c}] += w;
      }
  }
  for (const auto& [k, v] : q) md.addQ(k.first, k.second, v);

  qparrays::LoadArrays loaded;  // before the area: the model works on them
  Area ar(400000);
  ASSERT_EQ(ar.init(), 0);
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(qparrays::load(ar, md, loaded), 0) << ar.b()->rc;
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_EQ(ar.modSts, 1);
  ASSERT_EQ(ar.clp("Set IRound No"), 0);

  const qparrays::QpSolution s = qparrays::readSolution(ar, md);
  EXPECT_NEAR(ar.act(n), s.obj, 1e-7 * std::max(1.0, std::fabs(s.obj)));
  double worstRow = 0.0, worstBound = 0.0, worstDual = 0.0, worstSide = 0.0;
  for (int32_t i = 1; i < md.rows; ++i) worstRow = std::max(worstRow, std::fabs(s.act[static_cast<size_t>(i)] - 3.0));
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    const double d = s.d[J];
    worstBound = std::max({worstBound, md.lo[J] - s.x[J], s.x[J] - md.up[J]});
    worstDual = std::max(worstDual, std::fabs(d - (md.cost[J] + s.qx[J] - s.aty[J])) / (1.0 + std::fabs(s.qx[J])));
    // > 0 only at the lower bound, < 0 only at the upper, by the products.
    if (d > 0.0) worstSide = std::max(worstSide, d * (s.x[J] - md.lo[J]) / s.objScale);
    if (d < 0.0) worstSide = std::max(worstSide, -d * (md.up[J] - s.x[J]) / s.objScale);
  }
  EXPECT_LT(worstRow, 1e-7);
  EXPECT_LT(worstBound, 1e-9);
  EXPECT_LT(worstDual, 1e-6);
  EXPECT_LT(worstSide, 1e-7);
}

}  // namespace
