// Normal-equations test matrices: the constraint matrix of a model file (or
// a generated one) in the column layout of the Cholesky factorization, a
// random scaling D, and a plain dense reference factorization.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../../bench/netlib_mps.h"
#include "ipm/cholesky.h"

namespace normfix {

struct Matrix {
  int32_t m = 0, n = 0;
  std::vector<int64_t> colStart;  // n + 2 (entry 0 unused)
  std::vector<int32_t> rowIndex;  // 1-based rows
  std::vector<double> value;

  kz::ipm::CholMatrix view() const {
    kz::ipm::CholMatrix a;
    a.m = m;
    a.n = n;
    a.colStart = colStart.data();
    a.rowIndex = rowIndex.data();
    a.value = value.data();
    return a;
  }
  // From columns of (1-based row, value) pairs.
  static Matrix fromColumns(int32_t m, const std::vector<std::vector<std::pair<int32_t, double>>>& cols) {
    Matrix a;
    a.m = m;
    a.n = static_cast<int32_t>(cols.size());
    a.colStart.assign(a.n + 2, 0);
    for (int32_t j = 0; j < a.n; ++j) {
      for (auto [r, v] : cols[j]) {
        a.rowIndex.push_back(r);
        a.value.push_back(v);
      }
      a.colStart[j + 2] = static_cast<int64_t>(a.rowIndex.size());
    }
    if (a.rowIndex.empty()) {
      a.rowIndex.push_back(1);
      a.value.push_back(0);
    }
    return a;
  }
};

// The constraint rows of a model file (the objective row left out).
inline bool loadModel(const std::string& path, Matrix& out) {
  netlib::Reader rd;
  if (!rd.read(path)) return false;
  const int32_t m = static_cast<int32_t>(rd.md.rows.size());
  std::vector<std::vector<std::pair<int32_t, double>>> cols;
  for (const auto& c : rd.md.cols) {
    std::vector<std::pair<int32_t, double>> e;
    for (auto [r, v] : c.e)
      if (r >= 1 && v != 0) e.push_back({r, v});
    cols.push_back(std::move(e));
  }
  out = Matrix::fromColumns(m, cols);
  return true;
}

// D with log-uniform entries between lo and hi (1-based, n + 1 entries).
inline std::vector<double> randomD(int32_t n, double lo, double hi, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(std::log(lo), std::log(hi));
  std::vector<double> d(n + 1, 0);
  for (int32_t j = 1; j <= n; ++j) d[j] = std::exp(u(gen));
  return d;
}

// b = M x for a random x (1-based), so that the system is consistent.
inline std::vector<double> consistentRhs(const kz::ipm::Cholesky& c, int32_t m, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x(m + 1, 0), b(m + 1, 0);
  for (int32_t i = 1; i <= m; ++i) x[i] = u(gen);
  c.multiply(x.data(), b.data());
  return b;
}

// ||M x - b||_2 / ||b||_2.
inline double relResidual(const kz::ipm::Cholesky& c, int32_t m, const std::vector<double>& b,
                          const std::vector<double>& x) {
  std::vector<double> y(m + 1, 0);
  c.multiply(x.data(), y.data());
  double r = 0, nb = 0;
  for (int32_t i = 1; i <= m; ++i) {
    r += (y[i] - b[i]) * (y[i] - b[i]);
    nb += b[i] * b[i];
  }
  return nb > 0 ? std::sqrt(r / nb) : std::sqrt(r);
}

inline std::string dataDir(const char* sub) {
  const char* d = std::getenv("KZ_TEST_DATA");
  return d ? std::string(d) + "/" + sub : std::string();
}

}  // namespace normfix
