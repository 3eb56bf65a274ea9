// Solves with the factor: forward substitution with L, backward with L'
// (the diagonal of L L' is inside L), the correction for the dense columns
// kept out of M, and iterative refinement against the full matrix.
//
// Dense columns: with M = Ms + U Dd U' (Ms the factorized sparse part, U
// the dense columns, Dd their scaling) and Ms' = Ms + E (E the diagonal
// added at rows whose pivot only the dense columns could make nonzero),
// M = Ms' + V W V' with V = [U, unit vectors of E] and W = diag(Dd, -E).
// Then M^-1 b = y - Z S^-1 V' y with y = Ms'^-1 b, Z = Ms'^-1 V and the
// small dense S = W^-1 + V' Ms'^-1 V, factorized by LU with partial
// pivoting once per factorization (prepareDense).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ipm/chol_impl.h"

namespace kz::ipm {

void CholeskyImpl::solveSparse(double* x) const {
  for (int32_t s = 0; s < ns; ++s) {
    const int32_t f = superStart[s], w = superStart[s + 1] - f;
    const int32_t* idx = lIndex + lIdxStart[s];
    const int32_t rows = lRows[s];
    const double* X = lValue + lValStart[s];
    for (int32_t j = 0; j < w; ++j) {
      const double* cj = X + static_cast<int64_t>(j) * rows;
      if (pivKind[f + j] == 2) {
        x[f + j] = 0;
        continue;
      }
      const double xj = x[f + j] / cj[j];
      x[f + j] = xj;
      if (xj == 0) continue;
      for (int32_t i = j + 1; i < rows; ++i) x[idx[i]] -= cj[i] * xj;
    }
  }
  for (int32_t s = ns - 1; s >= 0; --s) {
    const int32_t f = superStart[s], w = superStart[s + 1] - f;
    const int32_t* idx = lIndex + lIdxStart[s];
    const int32_t rows = lRows[s];
    const double* X = lValue + lValStart[s];
    for (int32_t j = w - 1; j >= 0; --j) {
      const double* cj = X + static_cast<int64_t>(j) * rows;
      if (pivKind[f + j] == 2) {
        x[f + j] = 0;
        continue;
      }
      double sum = x[f + j];
      for (int32_t i = j + 1; i < rows; ++i) sum -= cj[i] * x[idx[i]];
      x[f + j] = sum / cj[j];
    }
  }
}

namespace {

// Ms'^-1 v in row numbering, through the elimination positions.
void sparseSolveRows(const CholeskyImpl& c, const double* v, double* out, double* work) {
  for (int32_t k = 0; k < c.m; ++k) work[k] = v[c.perm[k]];
  c.solveSparse(work);
  for (int32_t k = 0; k < c.m; ++k) out[c.perm[k]] = work[k];
}

// Column k of V (row numbering) into v (cleared first), its weight.
double columnOfV(const CholeskyImpl& c, int32_t k, double* v) {
  std::memset(v, 0, sizeof(double) * c.m);
  if (k < c.nDense) {
    const int32_t j = c.dense[k];
    for (int64_t p = c.a.colStart[j + 1]; p < c.a.colStart[j + 2]; ++p)
      v[c.a.rowIndex[p] - 1] += c.a.value[p];
    return c.d[j + 1];
  }
  const int32_t e = k - c.nDense;
  v[c.perm[c.extraRow[e]]] = 1;
  return -c.extraWeight[e];
}

// v' x for column k of V.
double dotV(const CholeskyImpl& c, int32_t k, const double* x) {
  if (k < c.nDense) {
    const int32_t j = c.dense[k];
    double s = 0;
    for (int64_t p = c.a.colStart[j + 1]; p < c.a.colStart[j + 2]; ++p)
      s += c.a.value[p] * x[c.a.rowIndex[p] - 1];
    return s;
  }
  return x[c.perm[c.extraRow[k - c.nDense]]];
}

// x += alpha * column k of V.
void addV(const CholeskyImpl& c, int32_t k, double alpha, double* x) {
  if (k < c.nDense) {
    const int32_t j = c.dense[k];
    for (int64_t p = c.a.colStart[j + 1]; p < c.a.colStart[j + 2]; ++p)
      x[c.a.rowIndex[p] - 1] += alpha * c.a.value[p];
    return;
  }
  x[c.perm[c.extraRow[k - c.nDense]]] += alpha;
}

}  // namespace

int32_t CholeskyImpl::prepareDense() {
  const int32_t q = nDense + nExtra;
  schurOk = true;
  if (q == 0) return kCholOk;
  for (int32_t k = 0; k < q; ++k) {
    const double wk = columnOfV(*this, k, w1);
    double* col = schur + static_cast<int64_t>(k) * q;
    if (!(std::fabs(wk) > 1e-300)) {  // a column with weight 0 takes no part
      for (int32_t i = 0; i < q; ++i) col[i] = i == k ? 1 : 0;
      continue;
    }
    sparseSolveRows(*this, w1, w2, w3);
    for (int32_t i = 0; i < q; ++i) col[i] = dotV(*this, i, w2);
    col[k] += 1 / wk;
  }
  // Columns with weight 0 must not couple to the others.
  for (int32_t k = 0; k < q; ++k) {
    const double wk = k < nDense ? d[dense[k] + 1] : -extraWeight[k - nDense];
    if (!(std::fabs(wk) > 1e-300))
      for (int32_t i = 0; i < q; ++i) schur[k + static_cast<int64_t>(i) * q] = i == k ? 1 : 0;
  }
  // LU with partial pivoting, in place (column-major).
  for (int32_t k = 0; k < q; ++k) {
    int32_t pr = k;
    double best = std::fabs(schur[k + static_cast<int64_t>(k) * q]);
    for (int32_t i = k + 1; i < q; ++i) {
      const double v = std::fabs(schur[i + static_cast<int64_t>(k) * q]);
      if (v > best) {
        best = v;
        pr = i;
      }
    }
    schurPiv[k] = pr;
    if (!(best > 0) || !std::isfinite(best)) {
      schurOk = false;
      return kCholBreakdown;
    }
    if (pr != k)
      for (int32_t j = 0; j < q; ++j)
        std::swap(schur[k + static_cast<int64_t>(j) * q], schur[pr + static_cast<int64_t>(j) * q]);
    const double piv = schur[k + static_cast<int64_t>(k) * q];
    for (int32_t i = k + 1; i < q; ++i) schur[i + static_cast<int64_t>(k) * q] /= piv;
    for (int32_t j = k + 1; j < q; ++j) {
      const double u = schur[k + static_cast<int64_t>(j) * q];
      if (u == 0) continue;
      for (int32_t i = k + 1; i < q; ++i)
        schur[i + static_cast<int64_t>(j) * q] -= schur[i + static_cast<int64_t>(k) * q] * u;
    }
  }
  return kCholOk;
}

void CholeskyImpl::solveFull(const double* b, double* x) const {
  sparseSolveRows(*this, b, x, w3);
  const int32_t q = nDense + nExtra;
  if (q == 0) return;
  // t = V' y (weight-0 columns give 0), S u = t, x -= Ms'^-1 V u.
  for (int32_t k = 0; k < q; ++k) {
    const double wk = k < nDense ? d[dense[k] + 1] : -extraWeight[k - nDense];
    qv1[k] = std::fabs(wk) > 1e-300 ? dotV(*this, k, x) : 0;
  }
  for (int32_t k = 0; k < q; ++k) std::swap(qv1[k], qv1[schurPiv[k]]);
  for (int32_t k = 0; k < q; ++k)
    for (int32_t i = k + 1; i < q; ++i) qv1[i] -= schur[i + static_cast<int64_t>(k) * q] * qv1[k];
  for (int32_t k = q - 1; k >= 0; --k) {
    qv1[k] /= schur[k + static_cast<int64_t>(k) * q];
    for (int32_t i = 0; i < k; ++i) qv1[i] -= schur[i + static_cast<int64_t>(k) * q] * qv1[k];
  }
  std::memset(w4, 0, sizeof(double) * m);
  for (int32_t k = 0; k < q; ++k)
    if (qv1[k] != 0) addV(*this, k, qv1[k], w4);
  sparseSolveRows(*this, w4, w4, w3);
  for (int32_t i = 0; i < m; ++i) x[i] -= w4[i];
}

void CholeskyImpl::multiplyFull(const double* x, double* y) const {
  for (int32_t i = 0; i < m; ++i) y[i] = rowReg ? rowReg[i + 1] * x[i] : 0;
  for (int32_t j = 0; j < n; ++j) {
    const double dj = d[j + 1];
    if (dj == 0) continue;
    double s = 0;
    for (int64_t p = a.colStart[j + 1]; p < a.colStart[j + 2]; ++p)
      s += a.value[p] * x[a.rowIndex[p] - 1];
    s *= dj;
    if (s == 0) continue;
    for (int64_t p = a.colStart[j + 1]; p < a.colStart[j + 2]; ++p)
      y[a.rowIndex[p] - 1] += s * a.value[p];
  }
}

}  // namespace kz::ipm
