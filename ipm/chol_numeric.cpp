// Numeric factorization M = L L' by supernodes, left-looking: each
// supernode's block is assembled from A D A' + R, receives the updates of
// the supernodes below it in the tree (dense products scattered through
// relative row positions), and is then factorized as a dense panel. The
// supernodes that still have to update a later one are kept in linked lists
// headed by the supernode they update next. No allocation: every array was
// taken by the symbolic phase.
//
// Pivots: a pivot at most pivotTolerance times the largest entry of its
// original column of M is tiny. When the rest of the column still holds an
// entry above that level (an active row) and the row-side handling bit is
// set, the pivot becomes 1/max(r_p, r_g), so that the component of the
// solution vanishes; otherwise the row is dependent (or has no entry at
// all): its column of L is cleared, its pivot is 0 and the solves give the
// component 0. The first five dropped rows are reported with a warning.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ipm/chol_impl.h"

namespace kz::ipm {

namespace {

// W(i, j) = sum_k A(i, k) B(j, k) for 0 <= i < r, 0 <= j < c with i >= j
// (the upper part of the leading c x c square is not needed). A and B are
// column-major with leading dimension ld (B is the first c rows of A).
// W has leading dimension r.
void productLower(const double* A, int64_t ld, int32_t r, int32_t c, int32_t w,
                  double* W) {
  for (int32_t j0 = 0; j0 < c; j0 += 4) {
    const int32_t jn = c - j0 < 4 ? c - j0 : 4;
    if (jn == 4) {
      int32_t i = j0;
      for (; i + 4 <= r; i += 4) {
        double s00 = 0, s10 = 0, s20 = 0, s30 = 0, s01 = 0, s11 = 0, s21 = 0, s31 = 0;
        double s02 = 0, s12 = 0, s22 = 0, s32 = 0, s03 = 0, s13 = 0, s23 = 0, s33 = 0;
        const double* a = A + i;
        const double* b = A + j0;
        for (int32_t k = 0; k < w; ++k, a += ld, b += ld) {
          const double a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
          const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
          s00 += a0 * b0; s10 += a1 * b0; s20 += a2 * b0; s30 += a3 * b0;
          s01 += a0 * b1; s11 += a1 * b1; s21 += a2 * b1; s31 += a3 * b1;
          s02 += a0 * b2; s12 += a1 * b2; s22 += a2 * b2; s32 += a3 * b2;
          s03 += a0 * b3; s13 += a1 * b3; s23 += a2 * b3; s33 += a3 * b3;
        }
        double* o = W + i + int64_t{j0} * r;
        o[0] = s00; o[1] = s10; o[2] = s20; o[3] = s30;
        o += r;
        o[0] = s01; o[1] = s11; o[2] = s21; o[3] = s31;
        o += r;
        o[0] = s02; o[1] = s12; o[2] = s22; o[3] = s32;
        o += r;
        o[0] = s03; o[1] = s13; o[2] = s23; o[3] = s33;
      }
      for (; i < r; ++i) {
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        const double* a = A + i;
        const double* b = A + j0;
        for (int32_t k = 0; k < w; ++k, a += ld, b += ld) {
          s0 += a[0] * b[0];
          s1 += a[0] * b[1];
          s2 += a[0] * b[2];
          s3 += a[0] * b[3];
        }
        W[i + int64_t{j0} * r] = s0;
        W[i + int64_t{j0 + 1} * r] = s1;
        W[i + int64_t{j0 + 2} * r] = s2;
        W[i + int64_t{j0 + 3} * r] = s3;
      }
    } else {
      for (int32_t j = j0; j < j0 + jn; ++j) {
        double* o = W + int64_t{j} * r;
        for (int32_t i = j; i < r; ++i) o[i] = 0;
        for (int32_t k = 0; k < w; ++k) {
          const double bj = A[j + k * ld];
          if (bj == 0) continue;
          const double* a = A + k * ld;
          for (int32_t i = j; i < r; ++i) o[i] += a[i] * bj;
        }
      }
    }
  }
}

}  // namespace

int32_t CholeskyImpl::numeric() {
  const double tol = set.pivotTolerance;
  const double* val = a.value;
  nDropped = 0;
  nExtra = 0;
  // Pivot statistics of the detailed trace: regularised pivots (soft: by
  // the position's own value, hard: by the global one, free: dropped), the
  // accepted pivots relative to their column and the diagonal of M.
  int64_t soft = 0, hard = 0, nBasic = 0;
  double basicMin = 0, basicSum = 0, diagMin = 0, diagMax = 0;
  bool anyDiag = false;
  for (int32_t s = 0; s < ns; ++s) linkHead[s] = -1;
  for (int32_t s = 0; s < ns; ++s) {
    const int32_t f = superStart[s], l = superStart[s + 1], w = l - f;
    const int32_t* idx = lIndex + lIdxStart[s];
    const int32_t rows = lRows[s];
    double* X = lValue + lValStart[s];
    std::memset(X, 0, sizeof(double) * static_cast<size_t>(rows) * w);
    for (int32_t p = 0; p < rows; ++p) relPos[idx[p]] = p;

    // Assemble the columns f..l-1 of A D A' + R.
    for (int32_t c = f; c < l; ++c) {
      const int32_t r = perm[c];
      double* col = X + static_cast<int64_t>(c - f) * rows;
      for (int64_t p = rowStart[r]; p < rowStart[r + 1]; ++p) {
        const int32_t j = rowCol[p];
        const double dj = d[j + 1] * val[rowPos[p]];
        if (dj == 0) continue;
        for (int64_t k = a.colStart[j + 1]; k < a.colStart[j + 2]; ++k) {
          const int32_t pos = iperm[a.rowIndex[k] - 1];
          if (pos >= c) col[relPos[pos]] += dj * val[k];
        }
      }
      if (rowReg) col[c - f] += rowReg[r + 1];
      const double dg = col[c - f];
      diagMin = anyDiag ? std::min(diagMin, dg) : dg;
      diagMax = anyDiag ? std::max(diagMax, dg) : dg;
      anyDiag = true;
      double mx = 0;
      for (int32_t p = c - f; p < rows; ++p) mx = std::max(mx, std::fabs(col[p]));
      colMax[c] = mx;
    }

    // Updates from the supernodes below.
    int32_t t = linkHead[s];
    linkHead[s] = -1;
    while (t >= 0) {
      const int32_t tNext = linkNext[t];
      const int32_t* tIdx = lIndex + lIdxStart[t];
      const int32_t tRows = lRows[t];
      const int32_t tw = superStart[t + 1] - superStart[t];
      const double* TX = lValue + lValStart[t];
      const int32_t p1 = static_cast<int32_t>(linkPos[t]);
      int32_t p2 = p1;
      while (p2 < tRows && tIdx[p2] < l) ++p2;
      const int32_t r = tRows - p1, cc = p2 - p1;
      productLower(TX + p1, tRows, r, cc, tw, upd);
      for (int32_t jj = 0; jj < cc; ++jj) {
        double* col = X + static_cast<int64_t>(tIdx[p1 + jj] - f) * rows;
        const double* u = upd + static_cast<int64_t>(jj) * r;
        for (int32_t ii = jj; ii < r; ++ii) col[relPos[tIdx[p1 + ii]]] -= u[ii];
      }
      if (p2 < tRows) {
        linkPos[t] = p2;
        const int32_t ts = colSuper[tIdx[p2]];
        linkNext[t] = linkHead[ts];
        linkHead[ts] = t;
      }
      t = tNext;
    }

    // Dense panel factorization, column by column.
    for (int32_t j = 0; j < w; ++j) {
      double* cj = X + static_cast<int64_t>(j) * rows;
      for (int32_t k = 0; k < j; ++k) {
        const double* ck = X + static_cast<int64_t>(k) * rows;
        const double ljk = ck[j];
        if (ljk == 0) continue;
        for (int32_t i = j; i < rows; ++i) cj[i] -= ck[i] * ljk;
      }
      const int32_t c = f + j;
      const double piv = cj[j];
      if (!std::isfinite(piv)) return kCholBreakdown;
      const double level = tol * colMax[c];
      if (piv > level && piv > 0) {
        pivKind[c] = 0;
        const double b = colMax[c] > 0 ? piv / colMax[c] : 1;
        basicMin = nBasic > 0 ? std::min(basicMin, b) : b;
        basicSum += b;
        ++nBasic;
      } else {
        bool active = false;
        for (int32_t i = j + 1; i < rows && !active; ++i) active = std::fabs(cj[i]) > level;
        const bool empty = colMax[c] == 0;
        // A row that only the dense columns (kept out of M) reach: a diagonal
        // entry of their size here, taken back by the dense correction.
        if (nDense > 0 && nExtra < nDense) {
          double delta = 0;
          for (int32_t k = 0; k < nDense; ++k) {
            const int32_t jd = dense[k];
            for (int64_t p = a.colStart[jd + 1]; p < a.colStart[jd + 2]; ++p)
              if (a.rowIndex[p] - 1 == perm[c]) delta += d[jd + 1] * val[p] * val[p];
          }
          if (delta > 0) {
            pivKind[c] = 3;
            extraRow[nExtra] = c;
            extraWeight[nExtra++] = delta;
            cj[j] += delta;
            const double ljj = std::sqrt(cj[j]);
            cj[j] = ljj;
            for (int32_t i = j + 1; i < rows; ++i) cj[i] /= ljj;
            continue;
          }
        }
        const double rp = rowReg ? rowReg[perm[c] + 1] : 0;
        const double e = std::max(rp, set.regGlobal);
        const bool regularise = (active && (set.pivotFlags & kPivRowTiny)) ||
                                (empty && (set.pivotFlags & kPivEmptyAsActive));
        if (regularise && e > 1e-35) {
          pivKind[c] = 1;
          if (rp >= set.regGlobal) ++soft;
          else ++hard;
          // Huge against the column's own scale, so that the position's
          // component vanishes and its column cannot grow the entries of
          // later columns (1/e alone is small against a column of 1e30).
          cj[j] = std::max(1.0, colMax[c]) / e;
        } else {
          pivKind[c] = 2;
          for (int32_t i = j; i < rows; ++i) cj[i] = 0;
          cj[j] = 1;
          if (nDropped < 5)
            cholPrint(set, "%s%5ld%s%6ld", "WARNING :  Row DROPPED ", static_cast<long>(perm[c] + 1),
                      "  Type:", static_cast<long>(empty ? 1 : 2));
          dropped[nDropped++] = perm[c] + 1;
          continue;
        }
      }
      const double ljj = std::sqrt(cj[j]);
      cj[j] = ljj;
      const double inv = 1 / ljj;
      for (int32_t i = j + 1; i < rows; ++i) cj[i] *= inv;
    }

    if (rows > w) {
      linkPos[s] = w;
      const int32_t ts = colSuper[idx[w]];
      linkNext[s] = linkHead[ts];
      linkHead[ts] = s;
    }
  }
  if (nDropped > 0)
    cholPrint(set, "%s%6ld", "Total warnings of row dependencies:", static_cast<long>(nDropped));
  cholTrace(set, "%s%8ld%s%8ld%s%8ld", "REGUL: Soft :", static_cast<long>(soft), "  Free :",
            static_cast<long>(nDropped), "  Hard:", static_cast<long>(hard));
  cholTrace(set, "%s%10.3e%s%10.3e", "BASIC: Min b:", basicMin, "  Aver.:",
            nBasic > 0 ? basicSum / static_cast<double>(nBasic) : 0.0);
  cholTrace(set, "%s%10.3e%s%10.3e", "CDIAG: Min b:", diagMin, "  Max:", diagMax);
  return kCholOk;
}

}  // namespace kz::ipm
