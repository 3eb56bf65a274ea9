// Small integer models in a host's arrays and the check of an incumbent on
// the caller's own model: bounds, integrality and rows.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kz.h"
#include "../lp/lp_fixture.h"

namespace mipfix {

// The generator of the random-model tests: the same sequence on every run.
struct XorShift {
  uint64_t seed = 0x2545f4914f6cdd1dull;
  uint64_t next() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  }
  int pick(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
};

constexpr int32_t kInteger = 0x4;  // status word bit of an integer column

// A model of the caller's arrays as loaded, with its integer marks.
struct Original {
  int32_t n = 0, m = 0;
  std::vector<double> a, lo, up;  // lo/up: columns then rows 0..m-1
  std::vector<int32_t> rownos, colptr;
  std::vector<uint8_t> integer;
  std::vector<uint8_t> semi;  // 1 semi-continuous type I (0 or lo..up), 2 type II (0..lo or up)
};

inline Original originalOf(const lpfix::Model& md) {
  Original o;
  o.n = md.n;
  o.m = md.m;
  o.a = md.a0;
  o.rownos = md.rownos0;
  o.colptr = md.colptr0;
  o.lo = md.lo0;
  o.up = md.up0;
  for (const auto& c : md.cols) {
    o.integer.push_back((c.status & kInteger) ? 1 : 0);
    o.semi.push_back((c.status & 0x10) ? 2 : (c.status & 0x8) ? 1 : 0);
  }
  return o;
}

// Checks the area's solution against the original model; returns the
// objective sum c x of the returned values.
inline double checkIncumbent(lpfix::Area& ar, const Original& o, double tol = 1e-6) {
  std::vector<double> x(static_cast<size_t>(o.n)), act(static_cast<size_t>(o.m), 0.0), big(static_cast<size_t>(o.m), 1.0);
  for (int32_t j = 0; j < o.n; ++j) x[static_cast<size_t>(j)] = ar.act(j);
  for (int32_t j = 0; j < o.n; ++j) {
    const double xj = x[static_cast<size_t>(j)];
    const double lo = o.lo[static_cast<size_t>(j)], up = o.up[static_cast<size_t>(j)];
    const uint8_t semi = o.semi.empty() ? 0 : o.semi[static_cast<size_t>(j)];
    if (semi == 2) {
      EXPECT_GE(xj, -tol) << "semi-continuous column " << j << " below 0";
      EXPECT_TRUE(xj <= lo + tol * std::max(1.0, std::fabs(lo)) || std::fabs(xj - up) <= tol * std::max(1.0, std::fabs(up)))
          << "semi-continuous column " << j << " at " << xj << ", neither up to " << lo << " nor at " << up;
    } else if (lo > -1e22 && !(semi == 1 && std::fabs(xj) <= tol)) {
      EXPECT_GE(xj, lo - tol * std::max(1.0, std::fabs(lo))) << "column " << j << " below its lower bound";
    }
    if (up < 1e22) {
      EXPECT_LE(xj, up + tol * std::max(1.0, std::fabs(up))) << "column " << j << " above its upper bound";
    }
    if (o.integer[static_cast<size_t>(j)]) {
      EXPECT_NEAR(xj, std::nearbyint(xj), tol) << "integer column " << j;
    }
    for (int32_t p = o.colptr[static_cast<size_t>(j)]; p < o.colptr[static_cast<size_t>(j) + 1]; ++p) {
      const size_t i = static_cast<size_t>(o.rownos[static_cast<size_t>(p)]);
      const double v = o.a[static_cast<size_t>(p)] * xj;
      act[i] += v;
      big[i] = std::max(big[i], std::fabs(v));
    }
  }
  for (int32_t i = 1; i < o.m; ++i) {
    const size_t u = static_cast<size_t>(i);
    const double lo = o.lo[static_cast<size_t>(o.n + i)], up = o.up[static_cast<size_t>(o.n + i)];
    if (lo > -1e22) {
      EXPECT_GE(act[u], lo - tol * big[u]) << "row " << i;
    }
    if (up < 1e22) {
      EXPECT_LE(act[u], up + tol * big[u]) << "row " << i;
    }
  }
  return act[0];
}

// Reads an MPS file through KZMPSQP into arrays KZLOAD takes, keeping a copy
// of the caller's model.
struct MpsModel {
  int32_t row = 0, column = 0, nonzero = 0;
  std::vector<double> a, bndmin, bndmax;
  std::vector<int32_t> rownos, colptr, status;
  std::vector<char> names;
  Original orig;

  bool read(lpfix::Area& ar, const std::string& path) {
    int32_t maxrow = 2000, maxcol = 4000, maxnon = 40000;
    int16_t fv = 1;
    for (int attempt = 0; attempt < 8 && fv != 0; ++attempt) {
      a.assign(static_cast<size_t>(maxnon), 0.0);
      rownos.assign(static_cast<size_t>(maxnon), 0);
      colptr.assign(static_cast<size_t>(maxcol + maxrow + 2), 0);
      bndmin.assign(static_cast<size_t>(maxcol + maxrow + 1), 0.0);
      bndmax.assign(static_cast<size_t>(maxcol + maxrow + 1), 0.0);
      status.assign(static_cast<size_t>(maxcol + maxrow + 1), 0);
      names.assign(static_cast<size_t>(maxcol + maxrow) * 64, ' ');
      int32_t noqp = 0;
      fv = KZMPSQP(ar.b(), path.c_str(), &row, &column, &nonzero, a.data(), rownos.data(), colptr.data(),
                   bndmin.data(), bndmax.data(), status.data(), names.data(), &noqp, nullptr, nullptr, nullptr, 0,
                   maxrow, maxcol, maxnon);
      if (fv == 0) break;
      const int32_t rc = ar.b()->rc;
      if (rc == 301)
        maxrow *= 2;
      else if (rc == 302)
        maxcol *= 2;
      else if (rc == 307)
        maxnon *= 2;
      else
        break;
    }
    if (fv != 0) return false;
    orig.n = column;
    orig.m = row;
    const size_t nz = static_cast<size_t>(colptr[static_cast<size_t>(column)]);
    orig.colptr.assign(colptr.begin(), colptr.begin() + column + 1);
    orig.rownos.assign(rownos.begin(), rownos.begin() + static_cast<long>(nz));
    orig.a.assign(a.begin(), a.begin() + static_cast<long>(nz));
    orig.lo.assign(bndmin.begin(), bndmin.begin() + column + row);
    orig.up.assign(bndmax.begin(), bndmax.begin() + column + row);
    orig.integer.clear();
    for (int32_t j = 0; j < column; ++j) orig.integer.push_back((status[static_cast<size_t>(j)] & kInteger) ? 1 : 0);
    return true;
  }
  int16_t load(lpfix::Area& ar) {
    return KZLOAD(ar.b(), row, column, a.data(), rownos.data(), colptr.data(), bndmin.data(), bndmax.data(),
                  status.data(), nullptr);
  }
};

}  // namespace mipfix
