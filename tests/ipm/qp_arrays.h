// A quadratic model given as the host's arrays (KZLOADQP layout), its load,
// and its solution read back through the C interface with the quantities
// the optimality conditions need, all on the host's own copies.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "kz.h"
#include "tests/lp/lp_fixture.h"

namespace qparrays {

struct QpModel {
  int32_t n = 0, rows = 1;  // rows counts the objective row (row 0)
  std::vector<double> cost;
  // Columns as built: entries (row, value), the objective row's included.
  std::vector<double> a;
  std::vector<int32_t> rownos, colptr{0};
  // Bounds of the columns, then of the rows (the objective row first).
  std::vector<double> lo, up;
  // Q, each pair once (i <= j).
  std::vector<int32_t> q1, q2;
  std::vector<double> qc;

  // Appends a column with cost c, the row entries e and bounds [l, u].
  void addColumn(double c, const std::vector<std::pair<int32_t, double>>& e, double l, double u) {
    cost.push_back(c);
    a.push_back(c);
    rownos.push_back(0);
    for (auto [r, v] : e) {
      a.push_back(v);
      rownos.push_back(r);
    }
    colptr.push_back(static_cast<int32_t>(a.size()));
    lo.insert(lo.begin() + n, l);
    up.insert(up.begin() + n, u);
    ++n;
  }
  // Appends a constraint row with bounds [l, u] (the objective row is added
  // by load()).
  void addRow(double l, double u) {
    lo.push_back(l);
    up.push_back(u);
    ++rows;
  }
  void addQ(int32_t i, int32_t j, double v) {
    q1.push_back(i);
    q2.push_back(j);
    qc.push_back(v);
  }
};

// The arrays handed to KZLOADQP, sized as the load wants them (it appends
// its logical entries). The library works on them until the model is
// released, so they live as long as the area that loaded them.
struct LoadArrays {
  std::vector<double> a, lo, up, qc;
  std::vector<int32_t> rownos, colptr, status, q1, q2;
};

// Loads md from copies in w: the model keeps the host's arrays as built.
inline int16_t load(lpfix::Area& ar, const QpModel& md, LoadArrays& w) {
  w.a = md.a;
  w.rownos = md.rownos;
  w.colptr = md.colptr;
  w.a.resize(w.a.size() + static_cast<size_t>(md.rows) + 8, 0.0);
  w.rownos.resize(w.a.size(), 0);
  w.colptr.resize(static_cast<size_t>(md.n + md.rows) + 2, 0);
  w.lo.assign(md.lo.begin(), md.lo.begin() + md.n);
  w.up.assign(md.up.begin(), md.up.begin() + md.n);
  w.lo.push_back(-lpfix::kInf);  // the objective row
  w.up.push_back(lpfix::kInf);
  w.lo.insert(w.lo.end(), md.lo.begin() + md.n, md.lo.end());
  w.up.insert(w.up.end(), md.up.begin() + md.n, md.up.end());
  w.lo.resize(static_cast<size_t>(md.n + md.rows) + 1, 0.0);
  w.up.resize(w.lo.size(), 0.0);
  w.status.assign(w.lo.size(), 0);
  w.q1 = md.q1;
  w.q2 = md.q2;
  w.qc = md.qc;
  return KZLOADQP(ar.b(), md.rows, md.n, w.a.data(), w.rownos.data(), w.colptr.data(), w.lo.data(), w.up.data(),
                  w.status.data(), nullptr, static_cast<int32_t>(w.qc.size()), w.q1.data(), w.q2.data(), w.qc.data());
}

// The solution as the host reads it (KZACT, KZDUAL) and what the
// conditions need: Qx, the row activities A x (index 1.. rows-1), A'y, the
// objective c'x + 1/2 x'Qx and its scale (1 + the sum of its terms'
// magnitudes).
struct QpSolution {
  std::vector<double> x, d, y, qx, act, aty;
  double obj = 0.0, objScale = 1.0;
};

inline QpSolution readSolution(lpfix::Area& ar, const QpModel& md) {
  const int32_t n = md.n;
  QpSolution s;
  s.x.assign(static_cast<size_t>(n), 0.0);
  s.d.assign(static_cast<size_t>(n), 0.0);
  s.y.assign(static_cast<size_t>(md.rows), 0.0);
  s.qx.assign(static_cast<size_t>(n), 0.0);
  s.act.assign(static_cast<size_t>(md.rows), 0.0);
  s.aty.assign(static_cast<size_t>(n), 0.0);
  for (int32_t j = 0; j < n; ++j) {
    s.x[static_cast<size_t>(j)] = ar.act(j);
    s.d[static_cast<size_t>(j)] = ar.dual(j);
  }
  for (int32_t i = 1; i < md.rows; ++i) s.y[static_cast<size_t>(i)] = ar.dual(n + i);
  for (size_t t = 0; t < md.qc.size(); ++t) {
    const size_t i = static_cast<size_t>(md.q1[t]), j = static_cast<size_t>(md.q2[t]);
    s.qx[i] += md.qc[t] * s.x[j];
    if (i != j) s.qx[j] += md.qc[t] * s.x[i];
  }
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    s.obj += md.cost[J] * s.x[J] + 0.5 * s.qx[J] * s.x[J];
    s.objScale += std::fabs(md.cost[J] * s.x[J]) + std::fabs(s.qx[J] * s.x[J]);
    for (int32_t p = md.colptr[J] + 1; p < md.colptr[J + 1]; ++p) {
      const size_t i = static_cast<size_t>(md.rownos[static_cast<size_t>(p)]);
      s.act[i] += md.a[static_cast<size_t>(p)] * s.x[J];
      s.aty[J] += md.a[static_cast<size_t>(p)] * s.y[i];
    }
  }
  return s;
}

}  // namespace qparrays
