// Scaling of the interior point's reduced model: row and column factors
// from the logarithms of the entries (geometric or least squares), a final
// division by the largest entry, and the scale of the objective.
//
// A scaled entry is a_ij / (r_i s_j); the scaled column is x'_j = s_j x_j,
// the scaled row bounds are L_i / r_i, the costs c_j / (s_j sigma) with the
// objective scale sigma. Back: x_j = x'_j / s_j, y_i = sigma y'_i / r_i.
#include <algorithm>
#include <climits>
#include <cmath>

#include "frame/pool.h"
#include "ipm/bpresolve.h"
#include "ipm/ipm_internal.h"

namespace kz::ipm {

// Computes the row and column scale factors of the reduced model and the objective scale, writing
// them to rowFactor, colFactor and objScale while leaving the entries themselves unchanged.
// scaleModel first marks the entries that count. For methods 2 to 5 it alternates column and row
// means of log|a_ij| until the mean deviation stops falling. For methods 1 to 3 it then divides
// out the largest remaining scaled entry, first per column and then per row. objectiveScale reads
// colFactor when it is filled, so calling it after scaleModel lets it see the column factors; with
// colFactor empty it uses unit factors.
bool BarrierPresolve::scaleModel(int method) {
  // The step's work arrays: a block above the working copy.
  const int64_t N = n, M = m, E = static_cast<int64_t>(cv.size());
  using WB = WorkBlock;
  WorkBlock w;
  // Returns false only when the pool cannot supply the block, and in that case the factors are
  // left exactly as they were.
  if (!w.take(area.pool, WB::bytesFor(E, 1) + WB::bytesFor(M, 4) + WB::bytesFor(N, 4) + 3 * WB::bytesFor(M, 8) +
                             2 * WB::bytesFor(N, 8)))
    return false;
  // The factor arrays take the current sizes and start at 1, which is where method 0, or any
  // method outside 1 to 5, leaves them.
  rowFactor.len = static_cast<size_t>(m);
  colFactor.len = static_cast<size_t>(n);
  rowFactor.fill(1.0);
  colFactor.fill(1.0);
  solverLog(R, " ");
  solverLog(R, "%s %d", "Process: scaling Method", method);
  // The kept entries: active, and not tiny against their column.
  PoolArray<uint8_t> kept = w.carve<uint8_t>(E);
  PoolArray<int32_t> rowCount = w.carve<int32_t>(M), colCount = w.carve<int32_t>(N);
  PoolArray<double> rho = w.carve<double>(M), gamma = w.carve<double>(N);
  PoolArray<double> rho0 = w.carve<double>(M), gamma0 = w.carve<double>(N);
  PoolArray<double> sum = w.carve<double>(M);  // also the rows' largest entries
  kept.fill(0);
  rowCount.fill(0);
  colCount.fill(0);
  rho.fill(0.0);
  gamma.fill(0.0);
  int64_t count = 0;
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    if (colGone[J] != INT32_MAX) continue;
    double big = 0.0;
    for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p) big = std::max(big, std::fabs(cv[static_cast<size_t>(p)]));
    // An entry counts only above 1e-12 times the column's largest magnitude, and at least 1e-12.
    // For example, with a largest entry of 1e6, anything up to 1e-6 in magnitude is ignored by
    // every later loop, so log is never taken of zero.
    const double floor = 1e-12 * std::max(1.0, big);
    for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p)
      if (std::fabs(cv[static_cast<size_t>(p)]) > floor) {
        kept[static_cast<size_t>(p)] = 1;
        ++colCount[J];
        ++rowCount[static_cast<size_t>(cr[static_cast<size_t>(p)])];
        ++count;
      }
  }
  if (method >= 2 && method <= 5 && count > 0) {
    const bool squares = method == 3 || method == 5;
    // Takes the mean, over kept entries, of the residual log|a_ij| - rho_i - gamma_j, either
    // absolute or squared and then rooted, and maps it back through exp. A result of 1.0 means
    // every kept entry equals r_i s_j exactly.
    auto deviation = [&]() {
      double s = 0.0;
      for (int32_t j = 0; j < n; ++j)
        for (int64_t p = cs[static_cast<size_t>(j)]; p < cs[static_cast<size_t>(j)] + clen[static_cast<size_t>(j)]; ++p) {
          if (!kept[static_cast<size_t>(p)]) continue;
          const double e = std::log(std::fabs(cv[static_cast<size_t>(p)])) - rho[static_cast<size_t>(cr[static_cast<size_t>(p)])] -
                           gamma[static_cast<size_t>(j)];
          s += squares ? e * e : std::fabs(e);
        }
      s /= static_cast<double>(count);
      return std::exp(squares ? std::sqrt(s) : s);
    };
    double dev = deviation();
    if (squares)
      solverLog(R, "%s%2ld%s%12.6e", "Pass", 0L, ". Average def.", dev);
    else
      solverLog(R, "%s%2ld%s%16.9e", "Pass", 0L, ". Average def.", dev);
    // Each pass sets gamma_j to the column mean of log|a_ij| - rho_i, then rho_i to the row mean
    // using the new gamma. Rows and columns with no kept entry keep 0, so their factor stays 1.
    for (int32_t pass = 1; pass <= 15 && dev > 1.0; ++pass) {
      std::copy(rho.begin(), rho.end(), rho0.begin());
      std::copy(gamma.begin(), gamma.end(), gamma0.begin());
      for (int32_t j = 0; j < n; ++j) {
        const size_t J = static_cast<size_t>(j);
        if (colCount[J] == 0) continue;
        double s = 0.0;
        for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p)
          if (kept[static_cast<size_t>(p)])
            s += std::log(std::fabs(cv[static_cast<size_t>(p)])) - rho[static_cast<size_t>(cr[static_cast<size_t>(p)])];
        gamma[J] = s / colCount[J];
      }
      sum.fill(0.0);
      for (int32_t j = 0; j < n; ++j)
        for (int64_t p = cs[static_cast<size_t>(j)]; p < cs[static_cast<size_t>(j)] + clen[static_cast<size_t>(j)]; ++p)
          if (kept[static_cast<size_t>(p)])
            sum[static_cast<size_t>(cr[static_cast<size_t>(p)])] +=
                std::log(std::fabs(cv[static_cast<size_t>(p)])) - gamma[static_cast<size_t>(j)];
      for (int32_t i = 0; i < m; ++i)
        if (rowCount[static_cast<size_t>(i)] > 0) rho[static_cast<size_t>(i)] = sum[static_cast<size_t>(i)] / rowCount[static_cast<size_t>(i)];
      const double next = deviation();
      if (squares)
        solverLog(R, "%s%2ld%s%12.6e", "Pass", static_cast<long>(pass), ". Average def.", next);
      else
        solverLog(R, "%s%2ld%s%16.9e", "Pass", static_cast<long>(pass), ". Average def.", next);
      // A pass that does not lower the deviation is undone from the saved copies and ends the
      // loop, so the factors kept are those of the lowest deviation reached.
      if (next >= dev) {
        std::copy(rho0.begin(), rho0.end(), rho.begin());
        std::copy(gamma0.begin(), gamma0.end(), gamma.begin());
        break;
      }
      dev = next;
    }
    for (int32_t i = 0; i < m; ++i) rowFactor[static_cast<size_t>(i)] = std::exp(rho[static_cast<size_t>(i)]);
    for (int32_t j = 0; j < n; ++j) colFactor[static_cast<size_t>(j)] = std::exp(gamma[static_cast<size_t>(j)]);
  }
  // Folds each column's largest scaled kept entry into s_j, then, with those new s_j, each row's
  // largest into r_i. For example, scaled entries 4 and 0.5 in one column multiply s_j by 4 and
  // become 1 and 0.125. A maximum below 1e-35 leaves its factor unchanged.
  if (method >= 1 && method <= 3) {
    for (int32_t j = 0; j < n; ++j) {
      const size_t J = static_cast<size_t>(j);
      if (colGone[J] != INT32_MAX) continue;
      double big = 0.0;
      for (int64_t p = cs[J]; p < cs[J] + clen[J]; ++p)
        if (kept[static_cast<size_t>(p)])
          big = std::max(big, std::fabs(cv[static_cast<size_t>(p)]) / (rowFactor[static_cast<size_t>(cr[static_cast<size_t>(p)])] * colFactor[J]));
      if (big >= 1e-35) colFactor[J] *= big;
    }
    PoolArray<double>& big = sum;
    big.fill(0.0);
    for (int32_t j = 0; j < n; ++j)
      for (int64_t p = cs[static_cast<size_t>(j)]; p < cs[static_cast<size_t>(j)] + clen[static_cast<size_t>(j)]; ++p) {
        if (!kept[static_cast<size_t>(p)]) continue;
        const size_t i = static_cast<size_t>(cr[static_cast<size_t>(p)]);
        big[i] = std::max(big[i], std::fabs(cv[static_cast<size_t>(p)]) / (rowFactor[i] * colFactor[static_cast<size_t>(j)]));
      }
    for (int32_t i = 0; i < m; ++i)
      if (big[static_cast<size_t>(i)] >= 1e-35) rowFactor[static_cast<size_t>(i)] *= big[static_cast<size_t>(i)];
  }
  solverLog(R, "Scaling done...");
  return true;
}

// The objective scale: from the quadratic terms when there are any, else
// from the largest cost, raised to a power of two.
void BarrierPresolve::objectiveScale() {
  double q = 0.0, cmax = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    if (colGone[J] != INT32_MAX) continue;
    const double sj = colFactor.empty() ? 1.0 : colFactor[J];
    cmax = std::max(cmax, std::fabs(c[J] / sj));
    // Quadratic terms of removed columns are skipped. Diagonal terms enter q squared and
    // off-diagonal ones by magnitude, both after division by s_i s_j.
    for (int64_t p = qs[J]; p < qs[J + 1]; ++p) {
      const int32_t i = qr[static_cast<size_t>(p)];
      if (colGone[static_cast<size_t>(i)] != INT32_MAX) continue;
      const double si = colFactor.empty() ? 1.0 : colFactor[static_cast<size_t>(i)];
      const double v = qv[static_cast<size_t>(p)] / (si * sj);
      q = std::max(q, i == j ? v * v : std::fabs(v));
    }
  }
  // For example, a largest cost of 300 with no quadratic terms gives s = 3. A zero or non-finite
  // result falls back to 1.
  double s = q > 1e-35 ? std::sqrt(q / 100.0) : cmax / 100.0;
  if (s < 1e-35 || !std::isfinite(s)) s = 1.0;
  int e;
  const double f = std::frexp(s, &e);  // s = f 2^e, f in [0.5, 1)
  // objScale becomes the power of two at or above s. For s = 3, frexp gives f = 0.75 and e = 2, so
  // objScale is 4. An exact power such as s = 0.5 (f = 0.5) stays as it is.
  objScale = f == 0.5 ? s : std::ldexp(1.0, e);
  solverLog(R, "%s%8.2e", "Obj. scaled ", objScale);
}

}  // namespace kz::ipm
