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
  const int32_t n = 12, rows = 3;
  std::vector<double> c(static_cast<size_t>(n));
  std::vector<double> a;
  std::vector<int32_t> rownos, colptr;
  for (int32_t j = 0; j < n; ++j) {
    c[static_cast<size_t>(j)] = 0.3 * ((j * 7) % 5) - 0.6;
    colptr.push_back(static_cast<int32_t>(a.size()));
    a.push_back(c[static_cast<size_t>(j)]);
    rownos.push_back(0);
    a.push_back(1.0);
    rownos.push_back(1);
    if (j == 0 || j == 5) {
      a.push_back(j == 0 ? 1.0 : -1.0);
      rownos.push_back(2);
    }
  }
  colptr.push_back(static_cast<int32_t>(a.size()));
  const std::vector<double> hostA(a);
  const std::vector<int32_t> hostRows(rownos), hostPtr(colptr);
  a.resize(a.size() + rows + 8, 0.0);
  rownos.resize(a.size(), 0);
  colptr.resize(static_cast<size_t>(n + rows) + 2, 0);
  std::vector<double> lo(static_cast<size_t>(n + rows) + 1, 0.0), up(lo.size(), 1.0);
  std::vector<int32_t> status(lo.size(), 0);
  lo[static_cast<size_t>(n)] = -kInf;
  up[static_cast<size_t>(n)] = kInf;
  lo[static_cast<size_t>(n + 1)] = up[static_cast<size_t>(n + 1)] = 6.0;
  lo[static_cast<size_t>(n + 2)] = 0.5;
  up[static_cast<size_t>(n + 2)] = kInf;
  // Q: 2 on the diagonal (1 at both ends), -2 between neighbours, each pair once.
  std::vector<int32_t> q1, q2;
  std::vector<double> qc;
  for (int32_t j = 0; j < n; ++j) {
    q1.push_back(j);
    q2.push_back(j);
    qc.push_back(j == 0 || j == n - 1 ? 2.0 : 4.0);
    if (j + 1 < n) {
      q1.push_back(j);
      q2.push_back(j + 1);
      qc.push_back(-2.0);
    }
  }
  Area ar;
  EXPECT_EQ(ar.init(), 0);
  Capture cap(ar.b());
  debugOptions(ar, options);
  EXPECT_EQ(KZLOADQP(ar.b(), rows, n, a.data(), rownos.data(), colptr.data(), lo.data(), up.data(), status.data(),
                     nullptr, static_cast<int32_t>(qc.size()), q1.data(), q2.data(), qc.data()),
            0)
      << ar.b()->rc;
  EXPECT_EQ(ar.solve(), 0);
  lines = cap.texts();
  EXPECT_EQ(ar.modSts, 1) << options;
  if (ar.modSts != 1) return 0.0;
  EXPECT_EQ(ar.clp("Set IRound No"), 0);

  std::vector<double> x(static_cast<size_t>(n)), qx(static_cast<size_t>(n), 0.0), act(static_cast<size_t>(rows), 0.0),
      aty(static_cast<size_t>(n), 0.0);
  for (int32_t j = 0; j < n; ++j) x[static_cast<size_t>(j)] = ar.act(j);
  for (size_t t = 0; t < qc.size(); ++t) {
    const size_t i = static_cast<size_t>(q1[t]), j = static_cast<size_t>(q2[t]);
    qx[i] += qc[t] * x[j];
    if (i != j) qx[j] += qc[t] * x[i];
  }
  double obj = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    obj += c[J] * x[J] + 0.5 * qx[J] * x[J];
    for (int32_t p = hostPtr[J] + 1; p < hostPtr[J + 1]; ++p) {
      const size_t i = static_cast<size_t>(hostRows[static_cast<size_t>(p)]);
      act[i] += hostA[static_cast<size_t>(p)] * x[J];
      aty[J] += hostA[static_cast<size_t>(p)] * ar.dual(n + static_cast<int32_t>(i));
    }
  }
  EXPECT_NEAR(ar.act(n), obj, 1e-8 * (1.0 + std::fabs(obj))) << options;
  EXPECT_NEAR(act[1], 6.0, 1e-8) << options;
  EXPECT_GE(act[2], 0.5 - 1e-8) << options;
  // The >= row's dual is >= 0 and vanishes unless the row is tight.
  const double y2 = ar.dual(n + 2);
  EXPECT_GE(y2, -1e-7) << options;
  EXPECT_LT(y2 * (act[2] - 0.5), 1e-7) << options;
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    const double d = ar.dual(j);
    EXPECT_GE(x[J], -1e-9) << j;
    EXPECT_LE(x[J], 1.0 + 1e-9) << j;
    EXPECT_NEAR(d, c[J] + qx[J] - aty[J], 1e-6) << j;
    // > 0 only at the lower bound, < 0 only at the upper.
    if (d > 0.0) {
      EXPECT_LT(d * x[J], 1e-7) << j;
    }
    if (d < 0.0) {
      EXPECT_LT(-d * (1.0 - x[J]), 1e-7) << j;
    }
  }
  return obj;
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
