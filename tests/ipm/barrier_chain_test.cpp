// Quadratic models whose normal matrix is nearly singular along smooth
// directions: a least-squares fit under convexity constraints on a long
// chain of points (second differences >= 0). The smallest eigenvalues of the
// normal matrix fall far below any fixed diagonal the factorization may add,
// so a solver that leaves such a diagonal in place stalls at a small primal
// infeasibility with an objective far from the optimum. Checked through the
// C interface on the host's arrays: rows, duals and their sides,
// c + Qx - A'y = d, and the objective.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kz.h"
#include "tests/lp/lp_fixture.h"

namespace {

using lpfix::Area;
using lpfix::kInf;

struct ChainCase {
  int32_t points;
  double freq;  // of the data curve
  bool boxed;   // columns in [-2, 2] instead of free
};

class BarrierChain : public ::testing::TestWithParam<ChainCase> {};

// min 1/2 sum (x_j - t_j)^2 (the constant 1/2 sum t_j^2 left out)
// subject to x_i - 2 x_{i+1} + x_{i+2} >= 0, i = 0 .. n-3.
TEST_P(BarrierChain, ConvexFitMeetsTheOptimalityConditions) {
  const ChainCase cs = GetParam();
  const int32_t n = cs.points, rows = n - 1;  // rows counts the objective row
  std::vector<double> t(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j)
    t[static_cast<size_t>(j)] = std::sin(cs.freq * M_PI * j / n) + 0.3 * std::cos(7.0 * M_PI * j / n);
  std::vector<double> a;
  std::vector<int32_t> rownos, colptr;
  for (int32_t j = 0; j < n; ++j) {
    colptr.push_back(static_cast<int32_t>(a.size()));
    a.push_back(-t[static_cast<size_t>(j)]);
    rownos.push_back(0);
    for (int32_t i = std::max(0, j - 2); i <= std::min(j, n - 3); ++i) {
      a.push_back(j == i + 1 ? -2.0 : 1.0);
      rownos.push_back(i + 1);
    }
  }
  colptr.push_back(static_cast<int32_t>(a.size()));
  const size_t nnz = a.size();
  const std::vector<double> hostA(a);
  const std::vector<int32_t> hostRows(rownos), hostPtr(colptr);
  // Room for the entries the load appends.
  a.resize(nnz + static_cast<size_t>(rows) + 8, 0.0);
  rownos.resize(a.size(), 0);
  colptr.resize(static_cast<size_t>(n + rows) + 2, 0);
  std::vector<double> lo(static_cast<size_t>(n + rows) + 1, 0.0), up(lo.size(), kInf);
  std::vector<int32_t> status(lo.size(), 0);
  for (int32_t j = 0; j < n; ++j) {
    lo[static_cast<size_t>(j)] = cs.boxed ? -2.0 : -kInf;
    up[static_cast<size_t>(j)] = cs.boxed ? 2.0 : kInf;
  }
  lo[static_cast<size_t>(n)] = -kInf;  // the objective row
  std::vector<int32_t> q(static_cast<size_t>(n));
  std::vector<double> qc(static_cast<size_t>(n), 1.0);
  for (int32_t j = 0; j < n; ++j) q[static_cast<size_t>(j)] = j;
  const std::vector<double> hostLo(lo), hostUp(up);

  Area ar(200000);
  ASSERT_EQ(ar.init(), 0);
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(KZLOADQP(ar.b(), rows, n, a.data(), rownos.data(), colptr.data(), lo.data(), up.data(), status.data(),
                     nullptr, n, q.data(), q.data(), qc.data()),
            0)
      << ar.b()->rc;
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_EQ(ar.modSts, 1);
  ASSERT_EQ(ar.clp("Set IRound No"), 0);

  std::vector<double> x(static_cast<size_t>(n)), act(static_cast<size_t>(rows), 0.0), aty(static_cast<size_t>(n), 0.0);
  for (int32_t j = 0; j < n; ++j) x[static_cast<size_t>(j)] = ar.act(j);
  double obj = 0.0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t p = hostPtr[static_cast<size_t>(j)]; p < hostPtr[static_cast<size_t>(j) + 1]; ++p) {
      const int32_t i = hostRows[static_cast<size_t>(p)];
      const double v = hostA[static_cast<size_t>(p)];
      if (i == 0) {
        obj += v * x[static_cast<size_t>(j)];
        continue;
      }
      act[static_cast<size_t>(i)] += v * x[static_cast<size_t>(j)];
      aty[static_cast<size_t>(j)] += v * ar.dual(n + i);
    }
  for (int32_t j = 0; j < n; ++j) obj += 0.5 * x[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
  EXPECT_NEAR(ar.act(n), obj, 1e-7 * std::max(1.0, std::fabs(obj)));

  // Products of duals with slacks count relative to the objective's terms.
  double objScale = 1.0;
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    objScale += std::fabs(t[J] * x[J]) + x[J] * x[J];
  }
  double worstRow = 0.0, worstSide = 0.0, worstDual = 0.0, worstBound = 0.0;
  for (int32_t i = 1; i < rows; ++i) {
    const double v = act[static_cast<size_t>(i)], y = ar.dual(n + i);
    worstRow = std::max(worstRow, -v);
    // A >= row: its dual is >= 0 and vanishes unless the row is tight.
    worstSide = std::max({worstSide, -y, y * std::max(0.0, v) / objScale});
  }
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    const double d = ar.dual(j);
    worstDual = std::max(worstDual, std::fabs(d - (-t[J] + x[J] - aty[J])));
    worstBound = std::max({worstBound, hostLo[J] - x[J], x[J] - hostUp[J]});
    // The reduced cost's side: > 0 only at the lower bound, < 0 only at the upper.
    if (d > 0.0) worstSide = std::max(worstSide, hostLo[J] <= -kInf / 10 ? d : d * (x[J] - hostLo[J]) / objScale);
    if (d < 0.0) worstSide = std::max(worstSide, hostUp[J] >= kInf / 10 ? -d : -d * (hostUp[J] - x[J]) / objScale);
  }
  EXPECT_LT(worstRow, 1e-7);
  EXPECT_LT(worstBound, 1e-9);
  EXPECT_LT(worstDual, 1e-6);
  EXPECT_LT(worstSide, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Chains, BarrierChain,
                         ::testing::Values(ChainCase{3000, 5.0, false}, ChainCase{3000, 11.0, true}));

}  // namespace
