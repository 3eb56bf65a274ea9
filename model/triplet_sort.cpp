// KZSRCC's sort: triplets into column-major order with two stable bucket
// passes (rows, then columns), duplicates marked and optionally dropped.
#include <cstdlib>
#include <cstring>

#include "frame/pool.h"
#include "frame/codes.h"
#include "model/triplets.h"

namespace kz {

int32_t sortTriplets(ModelArea& a, int32_t row, int32_t column, int32_t* nonzero, int32_t* rownos, int32_t* colnos,
                     double* val, int32_t* colptr, int order, int dupl, int base) {
  const int64_t nz = *nonzero;
  const int64_t buckets = (row > column ? row : column) + 2;
  // 1. Work memory: bucket heads, one permutation, and the values and
  // numbers while they are written back.
  const int64_t bytes = buckets * 4 + (nz + 2) * 4 * 2 + (nz + 2) * 8;
  char* work = static_cast<char*>(poolOp(a.pool, kPoolAllocate, bytes));
  if (!work) return kRcNoMemory;
  double* tmpVal = reinterpret_cast<double*>(work);  // first: the pool aligns blocks for doubles
  int32_t* count = reinterpret_cast<int32_t*>(tmpVal + nz + 2);
  int32_t* perm = count + buckets;         // positions in row order
  int32_t* perm2 = perm + nz + 2;          // positions in column order
  auto done = [&](int32_t code) {
    poolOp(a.pool, kPoolRelease, 1);
    return code;
  };

  // 2. Rows: bucket |row|, negatives last; with order bit 1 each bucket
  // holds its entries in reverse input order.
  const int32_t extra = row;  // the bucket of negative row numbers
  std::memset(count, 0, static_cast<size_t>(buckets) * 4);
  for (int64_t k = 0; k < nz; ++k) {
    const int32_t r = rownos[k];
    if (r >= row) return done(308);
    const int32_t b = r < 0 ? (-static_cast<int64_t>(r) >= row ? extra : -r) : r;
    ++count[b + 1];
  }
  for (int64_t b = 1; b < buckets; ++b) count[b] += count[b - 1];
  const bool reverse = (order & 1) != 0;
  for (int64_t q = 0; q < nz; ++q) {
    const int64_t k = reverse ? nz - 1 - q : q;
    const int32_t r = rownos[k];
    const int32_t b = r < 0 ? (-static_cast<int64_t>(r) >= row ? extra : -r) : r;
    perm[count[b]++] = static_cast<int32_t>(k);
  }

  // 3. Columns: the row-ordered entries threaded into column buckets.
  std::memset(count, 0, static_cast<size_t>(buckets) * 4);
  for (int64_t k = 0; k < nz; ++k) {
    const int64_t c = static_cast<int64_t>(colnos[k]) - base;
    if (c < 0 || c >= column) return done(300);
    ++count[c + 1];
  }
  for (int64_t c = 1; c <= column; ++c) count[c] += count[c - 1];
  for (int64_t q = 0; q < nz; ++q) {
    const int32_t k = perm[q];
    perm2[count[colnos[k] - base]++] = k;
  }

  // 4. Write back in column order; an entry with the previous entry's row
  // in the same column is marked a duplicate (row 0 becomes -1).
  for (int64_t q = 0; q < nz; ++q) tmpVal[q] = val[perm2[q]];
  for (int64_t q = 0; q < nz; ++q) val[q] = tmpVal[q];
  for (int64_t q = 0; q < nz; ++q) perm[q] = rownos[perm2[q]];
  for (int64_t q = 0; q < nz; ++q) rownos[q] = perm[q];
  for (int64_t q = 0; q < nz; ++q) perm[q] = colnos[perm2[q]];
  for (int64_t q = 0; q < nz; ++q) colnos[q] = perm[q];
  int64_t p = 0;
  for (int32_t c = 0; c < column; ++c) {
    colptr[c] = static_cast<int32_t>(p);
    const int64_t end = count[c];
    int32_t previous = -1;
    bool first = true;
    for (; p < end; ++p) {
      const int32_t r = rownos[p];
      if (r >= 0 && !first && r == previous) rownos[p] = r == 0 ? -1 : -r;
      if (r >= 0) {
        previous = r;
        first = false;
      }
    }
  }
  colptr[column] = static_cast<int32_t>(nz);

  // 5. Compaction.
  if (dupl == 1 || (order & 2)) {
    int64_t out = 0;
    int64_t from = 0;
    for (int32_t c = 0; c < column; ++c) {
      const int64_t end = colptr[c + 1];
      colptr[c] = static_cast<int32_t>(out);
      for (; from < end; ++from) {
        if (dupl == 1 && rownos[from] < 0) continue;
        if ((order & 2) && val[from] == 0.0) continue;
        rownos[out] = rownos[from];
        colnos[out] = colnos[from];
        val[out] = val[from];
        ++out;
      }
    }
    colptr[column] = static_cast<int32_t>(out);
    *nonzero = static_cast<int32_t>(out);
  }

  // 6. The index base.
  if (base == 1)
    for (int32_t c = 0; c <= column; ++c) ++colptr[c];
  return done(0);
}

}  // namespace kz
