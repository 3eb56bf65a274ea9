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
#include "tests/lp/lp_fixture.h"

namespace {

using lpfix::Area;
using lpfix::kInf;

TEST(BarrierLinkedQuadratic, UnfoldedBlockMeetsTheOptimalityConditions) {
  const int32_t n = 2040, m = n / 4, rows = m + 1;  // rows counts the objective row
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
  std::vector<int32_t> q1, q2;
  std::vector<double> qc;
  for (const auto& [k, v] : q) {
    q1.push_back(k.first);
    q2.push_back(k.second);
    qc.push_back(v);
  }
  // Rows k: x_4k + x_4k+1 - x_4k+2 + 2 x_4k+3 = 3; costs -(j mod 7) - 1;
  // bounds 0.1 <= x <= 10 (many columns end at a bound).
  std::vector<double> cost(static_cast<size_t>(n));
  std::vector<double> a;
  std::vector<int32_t> rownos, colptr;
  for (int32_t j = 0; j < n; ++j) {
    cost[static_cast<size_t>(j)] = -static_cast<double>(j % 7) - 1.0;
    colptr.push_back(static_cast<int32_t>(a.size()));
    a.push_back(cost[static_cast<size_t>(j)]);
    rownos.push_back(0);
    const int32_t r = j % 4;
    a.push_back(r == 2 ? -1.0 : (r == 3 ? 2.0 : 1.0));
    rownos.push_back(j / 4 + 1);
  }
  colptr.push_back(static_cast<int32_t>(a.size()));
  const std::vector<double> hostA(a);
  const std::vector<int32_t> hostRows(rownos), hostPtr(colptr);
  a.resize(a.size() + static_cast<size_t>(rows) + 8, 0.0);
  rownos.resize(a.size(), 0);
  colptr.resize(static_cast<size_t>(n + rows) + 2, 0);
  std::vector<double> lo(static_cast<size_t>(n + rows) + 1, 3.0), up(lo.size(), 3.0);
  std::vector<int32_t> status(lo.size(), 0);
  for (int32_t j = 0; j < n; ++j) {
    lo[static_cast<size_t>(j)] = 0.1;
    up[static_cast<size_t>(j)] = 10.0;
  }
  lo[static_cast<size_t>(n)] = -kInf;  // the objective row
  up[static_cast<size_t>(n)] = kInf;
  const std::vector<double> hostLo(lo), hostUp(up);

  Area ar(400000);
  ASSERT_EQ(ar.init(), 0);
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(KZLOADQP(ar.b(), rows, n, a.data(), rownos.data(), colptr.data(), lo.data(), up.data(), status.data(),
                     nullptr, static_cast<int32_t>(qc.size()), q1.data(), q2.data(), qc.data()),
            0)
      << ar.b()->rc;
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_EQ(ar.modSts, 1);
  ASSERT_EQ(ar.clp("Set IRound No"), 0);

  std::vector<double> x(static_cast<size_t>(n)), qx(static_cast<size_t>(n), 0.0), act(static_cast<size_t>(rows), 0.0),
      aty(static_cast<size_t>(n), 0.0);
  for (int32_t j = 0; j < n; ++j) x[static_cast<size_t>(j)] = ar.act(j);
  for (size_t t = 0; t < qc.size(); ++t) {
    const size_t i = static_cast<size_t>(q1[t]), j = static_cast<size_t>(q2[t]);
    qx[i] += qc[t] * x[j];
    if (i != j) qx[j] += qc[t] * x[i];
  }
  double obj = 0.0, objScale = 1.0;
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    obj += cost[J] * x[J] + 0.5 * qx[J] * x[J];
    objScale += std::fabs(cost[J] * x[J]) + std::fabs(qx[J] * x[J]);
    for (int32_t p = hostPtr[J] + 1; p < hostPtr[J + 1]; ++p) {
      const size_t i = static_cast<size_t>(hostRows[static_cast<size_t>(p)]);
      act[i] += hostA[static_cast<size_t>(p)] * x[J];
      aty[J] += hostA[static_cast<size_t>(p)] * ar.dual(n + static_cast<int32_t>(i));
    }
  }
  EXPECT_NEAR(ar.act(n), obj, 1e-7 * std::max(1.0, std::fabs(obj)));
  double worstRow = 0.0, worstBound = 0.0, worstDual = 0.0, worstSide = 0.0;
  for (int32_t i = 1; i < rows; ++i) worstRow = std::max(worstRow, std::fabs(act[static_cast<size_t>(i)] - 3.0));
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    const double d = ar.dual(j);
    worstBound = std::max({worstBound, hostLo[J] - x[J], x[J] - hostUp[J]});
    worstDual = std::max(worstDual, std::fabs(d - (cost[J] + qx[J] - aty[J])) / (1.0 + std::fabs(qx[J])));
    // > 0 only at the lower bound, < 0 only at the upper, by the products.
    if (d > 0.0) worstSide = std::max(worstSide, d * (x[J] - hostLo[J]) / objScale);
    if (d < 0.0) worstSide = std::max(worstSide, -d * (hostUp[J] - x[J]) / objScale);
  }
  EXPECT_LT(worstRow, 1e-7);
  EXPECT_LT(worstBound, 1e-9);
  EXPECT_LT(worstDual, 1e-6);
  EXPECT_LT(worstSide, 1e-7);
}

}  // namespace
