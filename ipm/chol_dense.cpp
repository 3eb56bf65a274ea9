// Dense-column detection: which columns of A stay out of M = A D A'.
//
// The default heuristic counts the structure of M made by the short columns
// exactly, then adds the long columns (at least the long-column length) in
// order of length with an estimate of the fill each brings, and makes the
// first long column dense from which keeping the rest in M would cost more
// than their share (see the split rule below). The general method, the
// fallback of the barrier when the heuristic's choice could not be
// factorized, makes every long column above the threshold dense.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ipm/chol_impl.h"

namespace kz::ipm {

int32_t CholeskyImpl::analyseDense() {
  nDense = 0;
  isDense = arena.take<char>(n + 1);
  if (!isDense) return kCholOutOfMemory;
  std::fill(isDense, isDense + n + 1, 0);
  if (m == 0 || n == 0) {
    dense = arena.take<int32_t>(1);
    cholPrint(set, "Problem has no dense columns");
    return dense ? kCholOk : kCholOutOfMemory;
  }
  const int64_t nnz = a.colStart[n + 1] - a.colStart[1];
  // Dense rows stay out of the counts.
  SVec<int32_t> rowLen(m, 0);
  for (int64_t p = a.colStart[1]; p < a.colStart[n + 1]; ++p) ++rowLen[a.rowIndex[p] - 1];
  const int64_t rowLimit = std::max<int64_t>(1, std::llround(5.0 * static_cast<double>(nnz) / m));
  SVec<char> denseRow(m, 0);
  int32_t nDenseRows = 0;
  for (int32_t i = 0; i < m; ++i)
    if (rowLen[i] >= rowLimit && m > 1) {
      denseRow[i] = 1;
      ++nDenseRows;
    }
  if (nDenseRows > 0)
    cholPrint(set, "%s%6ld  %5.1f%c", "Number of dense rows       :", static_cast<long>(nDenseRows),
              100.0 * nDenseRows / m, '%');
  SVec<int32_t> len(n, 0);
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = a.colStart[j + 1]; p < a.colStart[j + 2]; ++p)
      if (!denseRow[a.rowIndex[p] - 1]) ++len[j];
  SVec<int32_t> byLen(n);
  for (int32_t j = 0; j < n; ++j) byLen[j] = j;
  // By length, ties in column order (a plain sort: no buffer from the heap).
  std::sort(byLen.begin(), byLen.end(),
            [&](int32_t x, int32_t y) { return len[x] != len[y] ? len[x] < len[y] : x < y; });
  const double o = set.density > 0 ? set.density * m : -set.density;

  int32_t split = n;  // position in byLen of the first dense column
  if (set.generalDenseMethod) {
    const double limit = std::max<double>(o, set.longColumn);
    for (int32_t k = 0; k < n; ++k)
      if (len[byLen[k]] > limit) {
        split = k;
        break;
      }
  } else {
    // Exact count of the structure of the short columns.
    int32_t firstLong = n;
    for (int32_t k = 0; k < n; ++k)
      if (len[byLen[k]] >= set.longColumn) {
        firstLong = k;
        break;
      }
    SVec<SVec<int32_t>> rowCols(m);
    for (int32_t k = 0; k < firstLong; ++k) {
      const int32_t j = byLen[k];
      for (int64_t p = a.colStart[j + 1]; p < a.colStart[j + 2]; ++p)
        if (!denseRow[a.rowIndex[p] - 1]) rowCols[a.rowIndex[p] - 1].push_back(j);
    }
    SVec<double> cnt(m, 0);
    SVec<int32_t> mark(m, -1);
    double total = 0;
    for (int32_t i = 0; i < m; ++i) {
      int32_t c = 0;
      for (int32_t j : rowCols[i])
        for (int64_t p = a.colStart[j + 1]; p < a.colStart[j + 2]; ++p) {
          const int32_t r = a.rowIndex[p] - 1;
          if (!denseRow[r] && r != i && mark[r] != i) {
            mark[r] = i;
            ++c;
          }
        }
      cnt[i] = c;
      total += c;
    }
    cholPrint(set, "DensCol: %8d of %8d cols, Partial  %12.0f nonzeros", firstLong, n, total / 2);
    // Estimated fill of the long columns, shortest first.
    SVec<double> e(n + 1, total);
    for (int32_t k = firstLong; k < n; ++k) {
      const int32_t j = byLen[k];
      const double kl = len[j];
      for (int64_t p = a.colStart[j + 1]; p < a.colStart[j + 2]; ++p) {
        const int32_t r = a.rowIndex[p] - 1;
        if (denseRow[r]) continue;
        const double add = (kl - 1) * (1 - cnt[r] / m);
        cnt[r] += add;
        total += add;
      }
      e[k + 1] = total;
    }
    const double R = total;
    cholPrint(set, "DensCol:   Estimated no. of nonzeros in AAT: %12.0f", R / 2);
    SVec<double> restNnz(n + 1, 0);  // nonzeros of byLen[k..n-1]
    for (int32_t k = n - 1; k >= 0; --k) restNnz[k] = restNnz[k + 1] + len[byLen[k]];
    const int32_t from = std::max(firstLong, n - static_cast<int32_t>(0.5 * m));
    int32_t provisional = n;
    if (n * 1.5 < m)
      for (int32_t k = from; k < n; ++k)
        if (len[byLen[k]] >= o) {
          provisional = k;
          break;
        }
    for (int32_t k = from; k < n; ++k) {
      const double l = len[byLen[k]];
      if (l < o) continue;
      const double ePrev = e[k];
      const double Z = (restNnz[k + 1] + ePrev) / m;
      if (l > std::max(set.denseFactor * Z, Z + 10) && ePrev + 2 * restNnz[k + 1] < 0.9 * R) {
        split = k;
        cholPrint(set, "Dense len:%6d,  Avg.in AAT:%7d, NZ in AAT:%8d,  Relative: %2.0f",
                  static_cast<int>(l), static_cast<int>(Z), static_cast<int>(ePrev / 2),
                  Z > 0 ? l / Z : 0.0);
        break;
      }
    }
    if (split == n && provisional < n) split = provisional;
  }
  nDense = n - split;
  dense = arena.take<int32_t>(nDense + 1);
  if (!dense) return kCholOutOfMemory;
  for (int32_t k = split; k < n; ++k) {
    dense[k - split] = byLen[k];
    isDense[byLen[k]] = 1;
  }
  std::sort(dense, dense + nDense);
  const int32_t largestSparse = split > 0 ? len[byLen[split - 1]] : 0;
  cholPrint(set, "%s%6ld  %5.1f%c", "Largest sparse col. length :", static_cast<long>(largestSparse),
            100.0 * largestSparse / m, '%');
  if (nDense > 0) {
    cholPrint(set, "%s%6ld  %5.1f%c", "Smallest dense col. length :", static_cast<long>(len[byLen[split]]),
              100.0 * len[byLen[split]] / m, '%');
    cholPrint(set, "%s%6ld  %5.1f%c", "Number of dense columns    :", static_cast<long>(nDense),
              100.0 * nDense / n, '%');
  } else {
    cholPrint(set, "Problem has no dense columns");
  }
  st.denseColumns = nDense;
  return kCholOk;
}

}  // namespace kz::ipm
