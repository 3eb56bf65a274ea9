// The working form of the loaded model, and the way back: primal values
// and duals in the model's terms.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ipm/ipm_internal.h"
#include "model/settings.h"
#include "model/store.h"

namespace kz::ipm {
namespace {

// Classifies an item with bounds lo, up: the variable's offset, sign and
// class; false for a fixed or free-row item handled by the caller.
void classify(double lo, double up, int8_t* cls, double* offset, double* sign, double* range) {
  const bool hasLo = !lowerInfinite(lo), hasUp = !upperInfinite(up);
  *range = 0.0;
  if (hasLo && hasUp) {
    *cls = kVarBoxed;
    *offset = lo;
    *sign = 1.0;
    *range = up - lo;
  } else if (hasLo) {
    *cls = kVarLower;
    *offset = lo;
    *sign = 1.0;
  } else if (hasUp) {
    *cls = kVarLower;
    *offset = up;
    *sign = -1.0;
  } else {
    *cls = kVarFree;
    *offset = 0.0;
    *sign = 1.0;
  }
}

}  // namespace

// Set-up. Returns 0, or 4 with the message for inconsistent bounds.
int32_t buildWorkingForm(IpmRecord& R) {
  ModelArea& a = *R.area;
  ModelStore& s = a.store;
  IpmProblem& P = R.p;
  const int32_t n = s.n, N = s.total;
  const double tolFix = 32.0 * R.set.primalTol;
  P.objSense = maximizing(a) ? -1.0 : 1.0;
  P.nStruct = n;
  P.varOf.assign(static_cast<size_t>(N) + 1, -1);
  P.eqOf.assign(static_cast<size_t>(N) + 1, -1);
  P.fixedValue.assign(static_cast<size_t>(n) + 1, 0.0);

  // Bounds: inconsistent ones end the set-up.
  for (int32_t i = 1; i <= N; ++i) {
    if (i == s.obj) continue;
    if (s.lo[i] > s.up[i] + tolFix) {
      char text[96];
      if (i <= n)
        std::snprintf(text, sizeof text, "Inconsistent bounds on variable %ld", static_cast<long>(i));
      else
        std::snprintf(text, sizeof text, "Inconsistent bounds on constraint %ld", static_cast<long>(i - s.obj));
      R.stopMessage = text;
      s.kind[i] |= kKindPossiblyInfeasible;
      return kIpmPrimalInfeasible;
    }
  }

  // Equations: every row that is not free.
  std::vector<int8_t> rowSlack(static_cast<size_t>(N) + 1, 0);
  int32_t m = 0;
  for (int32_t i = s.obj + 1; i <= N; ++i) {
    const double lo = s.lo[i], up = s.up[i];
    if (lowerInfinite(lo) && upperInfinite(up)) continue;
    P.eqOf[static_cast<size_t>(i)] = m++;
    if (std::fabs(up - lo) <= tolFix * 1e-6 || lo >= up) {
      ++P.equalityRows;
    } else {
      rowSlack[static_cast<size_t>(i)] = 1;
      if (!lowerInfinite(lo) && !upperInfinite(up)) ++P.rangedRows;
    }
  }
  P.m = m;
  P.b.assign(static_cast<size_t>(m), 0.0);
  for (int32_t i = s.obj + 1; i <= N; ++i) {
    const int32_t e = P.eqOf[static_cast<size_t>(i)];
    if (e >= 0 && !rowSlack[static_cast<size_t>(i)]) P.b[static_cast<size_t>(e)] = s.lo[i];
  }

  // Variables: the columns that are not fixed, then the row slacks.
  std::vector<double> origin(static_cast<size_t>(n) + 1, 0.0);  // o of every column (fixed: its value)
  std::vector<double> cost(static_cast<size_t>(n) + 1, 0.0);    // the objective, minimising
  for (int32_t j = 1; j <= n; ++j) {
    const double lo = s.lo[j], up = s.up[j];
    for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p)
      if (s.rownos[p] == 0) cost[static_cast<size_t>(j)] += P.objSense * s.a[p];
    int8_t cls;
    double off, sg, range;
    if (!lowerInfinite(lo) && !upperInfinite(up) && up - lo <= 1e-13 * std::max(1.0, std::fabs(lo))) {
      origin[static_cast<size_t>(j)] = 0.5 * (lo + up);
      P.fixedValue[static_cast<size_t>(j)] = origin[static_cast<size_t>(j)];
      continue;
    }
    classify(lo, std::max(lo, up), &cls, &off, &sg, &range);
    origin[static_cast<size_t>(j)] = off;
    P.varOf[static_cast<size_t>(j)] = static_cast<int32_t>(P.item.size());
    P.item.push_back(j);
    P.cls.push_back(cls);
    P.offset.push_back(off);
    P.sign.push_back(sg);
    P.u.push_back(range);
  }
  for (int32_t i = s.obj + 1; i <= N; ++i) {
    if (!rowSlack[static_cast<size_t>(i)]) continue;
    int8_t cls;
    double off, sg, range;
    classify(s.lo[i], s.up[i], &cls, &off, &sg, &range);
    P.varOf[static_cast<size_t>(i)] = static_cast<int32_t>(P.item.size());
    P.item.push_back(i);
    P.cls.push_back(cls);
    P.offset.push_back(off);
    P.sign.push_back(sg);
    P.u.push_back(range);
    P.b[static_cast<size_t>(P.eqOf[static_cast<size_t>(i)])] += off;
  }
  const int32_t nv = static_cast<int32_t>(P.item.size());
  P.nv = nv;
  for (int8_t c : P.cls) ++P.counts[c];

  // The quadratic terms (one triangle of the symmetric Q of 1/2 x'Qx, as
  // the QUADOBJ section lists them), both triangles, with the sense.
  std::vector<double> qo(static_cast<size_t>(n) + 1, 0.0);
  P.quadratic = s.qpTerms > 0 && s.qpStart;
  P.qDiag.assign(static_cast<size_t>(nv), 0.0);
  if (P.quadratic) {
    std::vector<int32_t> count(static_cast<size_t>(nv) + 1, 0);
    const double diagFactor = qpDiagFactor(a);
    auto termsOf = [&](auto&& visit) {
      for (int32_t j = 1; j <= n; ++j)
        for (int32_t x = s.qpStart[j]; x < s.qpStart[j + 1]; ++x) {
          const int32_t i = s.qpRow[x];
          if (i == j)
            visit(j, j, diagFactor * s.qpValue[x] * P.objSense);
          else
            visit(i, j, s.qpValue[x] * P.objSense);
        }
    };
    double quadConst = 0.0;
    termsOf([&](int32_t i, int32_t j, double q) {
      qo[static_cast<size_t>(i)] += q * origin[static_cast<size_t>(j)];
      quadConst += 0.5 * q * origin[static_cast<size_t>(i)] * origin[static_cast<size_t>(j)];
      if (i != j) {
        qo[static_cast<size_t>(j)] += q * origin[static_cast<size_t>(i)];
        quadConst += 0.5 * q * origin[static_cast<size_t>(i)] * origin[static_cast<size_t>(j)];
      }
      const int32_t vi = P.varOf[static_cast<size_t>(i)], vj = P.varOf[static_cast<size_t>(j)];
      if (vi < 0 || vj < 0) return;
      ++count[static_cast<size_t>(vj) + 1];
      if (i != j) ++count[static_cast<size_t>(vi) + 1];
    });
    P.constant += quadConst;
    P.qStart.assign(static_cast<size_t>(nv) + 1, 0);
    for (int32_t k = 0; k < nv; ++k) P.qStart[static_cast<size_t>(k) + 1] = P.qStart[static_cast<size_t>(k)] + count[static_cast<size_t>(k) + 1];
    P.qIndex.assign(static_cast<size_t>(P.qStart[static_cast<size_t>(nv)]), 0);
    P.qValue.assign(P.qIndex.size(), 0.0);
    std::vector<int32_t> next(P.qStart.begin(), P.qStart.end() - 1);
    termsOf([&](int32_t i, int32_t j, double q) {
      const int32_t vi = P.varOf[static_cast<size_t>(i)], vj = P.varOf[static_cast<size_t>(j)];
      if (vi < 0 || vj < 0) return;
      const double sq = q * P.sign[static_cast<size_t>(vi)] * P.sign[static_cast<size_t>(vj)];
      int32_t at = next[static_cast<size_t>(vj)]++;
      P.qIndex[static_cast<size_t>(at)] = vi;
      P.qValue[static_cast<size_t>(at)] = sq;
      if (i != j) {
        at = next[static_cast<size_t>(vi)]++;
        P.qIndex[static_cast<size_t>(at)] = vj;
        P.qValue[static_cast<size_t>(at)] = sq;
        P.offDiagonal = true;
      } else {
        P.qDiag[static_cast<size_t>(vi)] += sq;
      }
    });
  }

  // Costs and the constant. A right-hand side on the objective row (both
  // bounds equal) is the objective's constant with the opposite sign: the
  // objective the library reports leaves it out, but the solver's own
  // objectives count it, so that its relative gap is measured against the
  // objective the model describes (a large constant with an optimum near 0
  // needs the gap that small in absolute terms).
  // The load frees the objective row's bounds; the caller's arrays keep them.
  if (s.bndmin && s.bndmax) {
    const double rhs = s.bndmin[s.obj - 1];
    if (rhs == s.bndmax[s.obj - 1] && std::isfinite(rhs) && !lowerInfinite(rhs) && !upperInfinite(rhs))
      P.constant -= P.objSense * rhs;
  }
  P.c.assign(static_cast<size_t>(nv), 0.0);
  for (int32_t j = 1; j <= n; ++j) {
    P.constant += cost[static_cast<size_t>(j)] * origin[static_cast<size_t>(j)];
    const int32_t k = P.varOf[static_cast<size_t>(j)];
    if (k >= 0) P.c[static_cast<size_t>(k)] = P.sign[static_cast<size_t>(k)] * (cost[static_cast<size_t>(j)] + qo[static_cast<size_t>(j)]);
  }

  // The matrix by columns, 1-based for the factorization.
  P.start.assign(static_cast<size_t>(nv) + 2, 0);
  P.index.clear();
  P.value.clear();
  P.start[1] = 1;
  P.index.push_back(0);  // position 0 unused
  P.value.push_back(0.0);
  for (int32_t k = 0; k < nv; ++k) {
    const int32_t i = P.item[static_cast<size_t>(k)];
    const double sg = P.sign[static_cast<size_t>(k)];
    if (i <= n) {
      for (int32_t p = colBegin(s, i); p < colEnd(s, i); ++p) {
        const int32_t r = s.rownos[p];
        if (r <= 0 || s.a[p] == 0.0) continue;
        const int32_t e = P.eqOf[static_cast<size_t>(rowItem(s, r))];
        if (e < 0) continue;
        P.index.push_back(e + 1);
        P.value.push_back(s.a[p] * sg);
      }
    } else {
      P.index.push_back(P.eqOf[static_cast<size_t>(i)] + 1);
      P.value.push_back(-sg);
    }
    P.start[static_cast<size_t>(k) + 2] = static_cast<int64_t>(P.index.size());
  }
  // b minus the contribution of the origins (fixed columns included).
  for (int32_t j = 1; j <= n; ++j) {
    const double o = origin[static_cast<size_t>(j)];
    if (o == 0.0) continue;
    for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
      const int32_t r = s.rownos[p];
      if (r <= 0) continue;
      const int32_t e = P.eqOf[static_cast<size_t>(rowItem(s, r))];
      if (e >= 0) P.b[static_cast<size_t>(e)] -= s.a[p] * o;
    }
  }
  return 0;
}

// Primal values and duals of the model (caller terms) from the iterate:
// values per combined index (columns, the objective row, rows) and the
// reduced costs and row duals in the minimising sense.
void modelSolution(const IpmRecord& R, std::vector<double>& value, std::vector<double>& reduced) {
  const ModelArea& a = *R.area;
  const ModelStore& s = a.store;
  const IpmProblem& P = R.p;
  const IpmIterate& it = R.it;
  const int32_t n = s.n, N = s.total;
  value.assign(static_cast<size_t>(N) + 1, 0.0);
  reduced.assign(static_cast<size_t>(N) + 1, 0.0);
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t k = P.varOf[static_cast<size_t>(j)];
    double x = k >= 0 ? P.offset[static_cast<size_t>(k)] + P.sign[static_cast<size_t>(k)] * it.x[static_cast<size_t>(k)]
                      : P.fixedValue[static_cast<size_t>(j)];
    // Within the bounds exactly.
    if (!lowerInfinite(s.lo[j]) && x < s.lo[j]) x = s.lo[j];
    if (!upperInfinite(s.up[j]) && x > s.up[j]) x = s.up[j];
    value[static_cast<size_t>(j)] = x;
  }
  // Row activities and the objective from the model's own entries.
  double obj = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    const double x = value[static_cast<size_t>(j)];
    for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
      const int32_t r = s.rownos[p];
      if (r < 0) continue;
      if (r == 0)
        obj += s.a[p] * x;
      else
        value[static_cast<size_t>(rowItem(s, r))] += s.a[p] * x;
    }
  }
  // Quadratic part, and Qx for the reduced costs (minimising sense).
  std::vector<double> qx(static_cast<size_t>(n) + 1, 0.0);
  if (P.quadratic) {
    double quad = 0.0;
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t x = s.qpStart[j]; x < s.qpStart[j + 1]; ++x) {
        const int32_t i = s.qpRow[x];
        double q = s.qpValue[x];
        if (i == j) q *= qpDiagFactor(a);
        quad += (i == j ? 0.5 : 1.0) * q * value[static_cast<size_t>(i)] * value[static_cast<size_t>(j)];
        if (i == j) {
          qx[static_cast<size_t>(j)] += q * value[static_cast<size_t>(j)];
        } else {
          qx[static_cast<size_t>(j)] += q * value[static_cast<size_t>(i)];
          qx[static_cast<size_t>(i)] += q * value[static_cast<size_t>(j)];
        }
      }
    obj += quad;
  }
  value[static_cast<size_t>(s.obj)] = obj;
  // Row duals: y of the equations (minimising sense).
  for (int32_t i = s.obj + 1; i <= N; ++i) {
    const int32_t e = P.eqOf[static_cast<size_t>(i)];
    if (e >= 0) reduced[static_cast<size_t>(i)] = it.y[static_cast<size_t>(e)];
  }
  // Reduced costs d = c + Qx - A'y, minimising sense, from the model's entries.
  for (int32_t j = 1; j <= n; ++j) {
    double d = P.objSense * qx[static_cast<size_t>(j)];
    for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
      const int32_t r = s.rownos[p];
      if (r < 0) continue;
      if (r == 0)
        d += P.objSense * s.a[p];
      else
        d -= s.a[p] * reduced[static_cast<size_t>(rowItem(s, r))];
    }
    reduced[static_cast<size_t>(j)] = d;
  }
}

}  // namespace kz::ipm
