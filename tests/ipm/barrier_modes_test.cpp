// Modes of the interior point that change its steps, on a small model where
// they act (seen in the solver log under Set Debug 2), checked on the
// host's arrays: the QP step balancing (unequal primal and dual steps moved
// by the fit of the residuals).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kz.h"
#include "tests/api/capture.h"
#include "tests/ipm/qp_arrays.h"
#include "tests/lp/lp_fixture.h"

namespace {

using lpfix::Area;
using lpfix::kInf;

bool logged(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

// The option line with Set Debug 2, which only the development mode takes.
void debugOptions(Area& ar, const std::string& options) {
  setenv("KZDevelopment", "1", 1);
  EXPECT_EQ(ar.clp(("Set Debug 2 " + options).c_str()), 0) << options;
  unsetenv("KZDevelopment");
}

// min sum_i (x_i - x_i+1)^2 + sum_i c_i x_i, sum x = 6, x_0 - x_5 >= 0.5,
// 0 <= x <= 1 (12 columns): several columns end at each bound. Solved
// with Set Debug 2 and the options given; checked on the host's arrays.
// Returns the objective; lines gets the log.
double solveChainQp(const std::string& options, std::vector<std::string>& lines) {
  const int32_t n = 12;
  qparrays::QpModel md;
  md.addRow(6.0, 6.0);     // sum x = 6
  md.addRow(0.5, kInf);    // x_0 - x_5 >= 0.5
  for (int32_t j = 0; j < n; ++j) {
    std::vector<std::pair<int32_t, double>> e = {{1, 1.0}};
    if (j == 0 || j == 5) e.push_back({2, j == 0 ? 1.0 : -1.0});
    md.addColumn(0.3 * ((j * 7) % 5) - 0.6, e, 0.0, 1.0);
  }
  // Q: 2 on the diagonal (1 at both ends), -2 between neighbours, each pair once.
  for (int32_t j = 0; j < n; ++j) {
    md.addQ(j, j, j == 0 || j == n - 1 ? 2.0 : 4.0);
    if (j + 1 < n) md.addQ(j, j + 1, -2.0);
  }
  qparrays::LoadArrays loaded;  // before the area: the model works on them
  Area ar;
  EXPECT_EQ(ar.init(), 0);
  Capture cap(ar.b());
  debugOptions(ar, options);
  EXPECT_EQ(qparrays::load(ar, md, loaded), 0) << ar.b()->rc;
  EXPECT_EQ(ar.solve(), 0);
  lines = cap.texts();
  EXPECT_EQ(ar.modSts, 1) << options;
  if (ar.modSts != 1) return 0.0;
  EXPECT_EQ(ar.clp("Set IRound No"), 0);

  const qparrays::QpSolution s = qparrays::readSolution(ar, md);
  EXPECT_NEAR(ar.act(n), s.obj, 1e-8 * (1.0 + std::fabs(s.obj))) << options;
  EXPECT_NEAR(s.act[1], 6.0, 1e-8) << options;
  EXPECT_GE(s.act[2], 0.5 - 1e-8) << options;
  // The >= row's dual is >= 0 and vanishes unless the row is tight.
  const double y2 = s.y[2];
  EXPECT_GE(y2, -1e-7) << options;
  EXPECT_LT(y2 * (s.act[2] - 0.5), 1e-7) << options;
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    const double d = s.d[J];
    EXPECT_GE(s.x[J], -1e-9) << j;
    EXPECT_LE(s.x[J], 1.0 + 1e-9) << j;
    EXPECT_NEAR(d, md.cost[J] + s.qx[J] - s.aty[J], 1e-6) << j;
    // > 0 only at the lower bound, < 0 only at the upper.
    if (d > 0.0) {
      EXPECT_LT(d * s.x[J], 1e-7) << j;
    }
    if (d < 0.0) {
      EXPECT_LT(-d * (1.0 - s.x[J]), 1e-7) << j;
    }
  }
  return s.obj;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(BarrierModes, QuadraticStepBalancingKeepsTheOptimum) {
  std::vector<std::string> lines;
  solveChainQp("", lines);
  EXPECT_TRUE(logged(lines, "REDstp: new steplengths:")) << joined(lines);
}

}  // namespace
