// The quadratic terms folded into the normal equations (see QuadraticFold
// in ipm_record.h): the blocks of Q, their dense factors, and H⁻¹.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "ipm/ipm_internal.h"

namespace kz::ipm {
namespace {

// Blocks larger than this, or whose folded columns would hold more entries
// than the limit below, are not folded: the solves then bring the
// off-diagonal terms back by refinement.
constexpr int32_t kFoldBlockLimit = 300;
// The entry count is the sum over blocks of k times the rows the block touches; for example, one
// block of 300 variables over 30000 rows gives 9,000,000 entries and exceeds this limit.
constexpr int64_t kFoldEntryLimit = 8000000;

// Finds the union-find root of x with path halving: each step points x at its grandparent, so
// repeated calls flatten the trees. Roots are the indices with parent[x] == x, and every parent
// entry must be a valid index.
int32_t findRoot(std::vector<int32_t>& parent, int32_t x) {
  while (parent[static_cast<size_t>(x)] != x) {
    parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
    x = parent[static_cast<size_t>(x)];
  }
  return x;
}

}  // namespace

// Groups the variables into the connected components of Q's nonzero off-diagonal pattern and lays
// out the folded matrix, with zero values in the block columns. Returns false and leaves F
// inactive when there is no off-diagonal term or a limit is exceeded. factorFold fills the values,
// so it needs a true result from here first.
bool buildFold(IpmRecord& R) {
  IpmProblem& P = R.p;
  QuadraticFold& F = R.fold;
  // Resetting first means every false return leaves an inactive fold with no stale blocks.
  F = QuadraticFold();
  if (!P.offDiagonal) return false;
  const int32_t nv = P.nv, m = P.m;
  std::vector<int32_t> parent(static_cast<size_t>(nv));
  std::iota(parent.begin(), parent.end(), 0);
  for (int32_t k = 0; k < nv; ++k)
    for (int32_t p = P.qStart[static_cast<size_t>(k)]; p < P.qStart[static_cast<size_t>(k) + 1]; ++p) {
      const int32_t i = P.qIndex[static_cast<size_t>(p)];
      // Diagonal terms and explicit zeros join nothing, so a variable with only diagonal Q terms
      // stays alone.
      if (i == k || P.qValue[static_cast<size_t>(p)] == 0.0) continue;
      const int32_t a = findRoot(parent, i), b = findRoot(parent, k);
      // Links a's root under b's root. There is no rank, so the path halving in findRoot keeps the
      // chains short.
      if (a != b) parent[static_cast<size_t>(a)] = b;
    }
  std::vector<int32_t> size(static_cast<size_t>(nv), 0);
  for (int32_t k = 0; k < nv; ++k) ++size[static_cast<size_t>(findRoot(parent, k))];
  F.blockOf.assign(static_cast<size_t>(nv), -1);
  std::vector<int32_t> idOfRoot(static_cast<size_t>(nv), -1);
  for (int32_t k = 0; k < nv; ++k) {
    const int32_t r = findRoot(parent, k);
    // Singletons are not blocks: blockOf stays -1 and the variable keeps its own column, scaled by
    // 1/h.
    if (size[static_cast<size_t>(r)] < 2) continue;
    // Block ids follow the order of each component's lowest variable, and vars[b] is ascending
    // because k ascends. factorFold's local positions c follow this order.
    if (idOfRoot[static_cast<size_t>(r)] < 0) {
      idOfRoot[static_cast<size_t>(r)] = static_cast<int32_t>(F.vars.size());
      F.vars.emplace_back();
    }
    F.blockOf[static_cast<size_t>(k)] = idOfRoot[static_cast<size_t>(r)];
    F.vars[static_cast<size_t>(idOfRoot[static_cast<size_t>(r)])].push_back(k);
  }
  // Rows of each block, and the size of the folded matrix.
  std::vector<int32_t> mark(static_cast<size_t>(m), -1);
  F.rows.resize(F.vars.size());
  int64_t entries = 0;
  // mark[i] == b means row i is already listed for block b. Because b only grows, mark needs no
  // reset between blocks.
  for (size_t b = 0; b < F.vars.size(); ++b) {
    for (int32_t k : F.vars[b])
      for (int64_t p = P.start[static_cast<size_t>(k) + 1]; p < P.start[static_cast<size_t>(k) + 2]; ++p) {
        // P.index is 1-based, so 1 is subtracted to give the 0-based equation.
        const int32_t i = P.index[static_cast<size_t>(p)] - 1;
        if (mark[static_cast<size_t>(i)] != static_cast<int32_t>(b)) {
          mark[static_cast<size_t>(i)] = static_cast<int32_t>(b);
          F.rows[b].push_back(i);
        }
      }
    // Sorted so that factorFold can find a row's position with lower_bound.
    std::sort(F.rows[b].begin(), F.rows[b].end());
    const int32_t k = static_cast<int32_t>(F.vars[b].size());
    F.largest = std::max(F.largest, k);
    // Each of the block's k columns is dense over all of its rows; for example, 3 variables
    // touching 5 rows add 15 entries.
    entries += static_cast<int64_t>(k) * static_cast<int64_t>(F.rows[b].size());
  }
  if (F.largest > kFoldBlockLimit || entries > kFoldEntryLimit) {
    F = QuadraticFold();
    return false;
  }
  // The folded matrix: own variables, then the blocks.
  F.start.assign(1, 0);
  F.index.assign(1, 0);
  F.value.assign(1, 0.0);
  F.start.push_back(1);
  // Variables not in a block copy A's column unchanged, in variable order. factorFold numbers them
  // 1, 2, … in that same order when it fills d.
  for (int32_t k = 0; k < nv; ++k) {
    if (F.blockOf[static_cast<size_t>(k)] >= 0) continue;
    for (int64_t p = P.start[static_cast<size_t>(k) + 1]; p < P.start[static_cast<size_t>(k) + 2]; ++p) {
      F.index.push_back(P.index[static_cast<size_t>(p)]);
      F.value.push_back(P.value[static_cast<size_t>(p)]);
    }
    F.start.push_back(static_cast<int64_t>(F.index.size()));
  }
  F.blockStart.resize(F.vars.size());
  F.factor.resize(F.vars.size());
  for (size_t b = 0; b < F.vars.size(); ++b) {
    const size_t k = F.vars[b].size();
    // The entry of block column c at the block's row t sits at blockStart + c*nr + t; factorFold
    // writes there.
    F.blockStart[b] = static_cast<int64_t>(F.index.size());
    F.factor[b].assign(k * k, 0.0);
    for (size_t c = 0; c < k; ++c) {
      for (int32_t i : F.rows[b]) {
        F.index.push_back(i + 1);
        F.value.push_back(0.0);
      }
      F.start.push_back(static_cast<int64_t>(F.index.size()));
    }
  }
  // start holds a leading 0 and then one end per column. For example, 2 own variables and one
  // block of 3 give 7 entries and therefore 5 columns.
  F.columns = static_cast<int32_t>(F.start.size()) - 2;
  // d is 1-based with entry 0 unused. The block columns keep 1.0 because their scaling already
  // sits in the L⁻¹ values.
  F.d.assign(static_cast<size_t>(F.columns) + 1, 1.0);
  F.active = true;
  return true;
}

// Given the diagonal h, sets d = 1/h on the own columns. For each block it forms H_B from h and
// Q's off-diagonal terms, factors it with a dense Cholesky, and writes L_B⁻¹ a_i into the folded
// values. Returns false when a pivot is not positive and finite, after restoring local to -1.
bool factorFold(IpmRecord& R, const std::vector<double>& h) {
  const IpmProblem& P = R.p;
  QuadraticFold& F = R.fold;
  const int32_t nv = P.nv;
  int32_t col = 0;
  for (int32_t k = 0; k < nv; ++k)
    if (F.blockOf[static_cast<size_t>(k)] < 0) F.d[static_cast<size_t>(++col)] = 1.0 / h[static_cast<size_t>(k)];
  std::vector<int32_t>& local = F.local;
  std::vector<double>& row = F.rowWork;
  // local maps a variable to its position inside the current block and holds -1 elsewhere. It is
  // sized once and restored after each block.
  if (local.size() != static_cast<size_t>(nv)) local.assign(static_cast<size_t>(nv), -1);
  for (size_t b = 0; b < F.vars.size(); ++b) {
    const std::vector<int32_t>& vars = F.vars[b];
    const size_t k = vars.size();
    for (size_t c = 0; c < k; ++c) local[static_cast<size_t>(vars[c])] = static_cast<int32_t>(c);
    std::vector<double>& L = F.factor[b];
    std::fill(L.begin(), L.end(), 0.0);
    // H_B: the off-diagonal terms of Q and the diagonal h (lower triangle).
    for (size_t c = 0; c < k; ++c) {
      const int32_t v = vars[c];
      L[c * k + c] = h[static_cast<size_t>(v)];
      for (int32_t p = P.qStart[static_cast<size_t>(v)]; p < P.qStart[static_cast<size_t>(v) + 1]; ++p) {
        const int32_t i = P.qIndex[static_cast<size_t>(p)];
        if (i == v) continue;
        const int32_t r = local[static_cast<size_t>(i)];
        // Only the strict lower triangle is summed. Q stores both triangles, so each pair arrives
        // once with r > c. A neighbour outside the block has local -1 and is skipped.
        if (r > static_cast<int32_t>(c)) L[static_cast<size_t>(r) * k + c] += P.qValue[static_cast<size_t>(p)];
      }
    }
    // Dense Cholesky by rows.
    for (size_t r = 0; r < k; ++r) {
      for (size_t c = 0; c <= r; ++c) {
        double s = L[r * k + c];
        for (size_t t = 0; t < c; ++t) s -= L[r * k + t] * L[c * k + t];
        if (r == c) {
          // !(s > 0) also rejects NaN.
          if (!(s > 0.0) || !std::isfinite(s)) {
            for (size_t u = 0; u < k; ++u) local[static_cast<size_t>(vars[u])] = -1;
            return false;
          }
          L[r * k + r] = std::sqrt(s);
        } else {
          L[r * k + c] = s / L[c * k + c];
        }
      }
    }
    // The folded columns: for each row i of the block, L⁻¹ a_i.
    const std::vector<int32_t>& rows = F.rows[b];
    const size_t nr = rows.size();
    std::vector<double>& a = F.entryWork;  // a[c * nr + t]: entry of variable c in the block's t-th row
    a.assign(k * nr, 0.0);
    for (size_t c = 0; c < k; ++c) {
      const int32_t v = vars[c];
      for (int64_t p = P.start[static_cast<size_t>(v) + 1]; p < P.start[static_cast<size_t>(v) + 2]; ++p) {
        const int32_t i = P.index[static_cast<size_t>(p)] - 1;
        // Every row of a block variable was collected by buildFold, so lower_bound lands exactly
        // on row i's slot t.
        const size_t t = static_cast<size_t>(std::lower_bound(rows.begin(), rows.end(), i) - rows.begin());
        a[c * nr + t] += P.value[static_cast<size_t>(p)];
      }
    }
    row.assign(k, 0.0);
    // For each block row t, a forward solve L·row = a_t gives that row's entries across the k
    // folded columns.
    for (size_t t = 0; t < nr; ++t) {
      for (size_t c = 0; c < k; ++c) {
        double s = a[c * nr + t];
        for (size_t u = 0; u < c; ++u) s -= L[c * k + u] * row[u];
        row[c] = s / L[c * k + c];
      }
      for (size_t c = 0; c < k; ++c) F.value[static_cast<size_t>(F.blockStart[b]) + c * nr + t] = row[c];
    }
    for (size_t c = 0; c < k; ++c) local[static_cast<size_t>(vars[c])] = -1;
  }
  return true;
}

// Computes x = H⁻¹v. Variables outside blocks are divided by h. Each block solves L L' t = v_B
// with the factors from the last factorFold, first forward and then backward.
void applyHinv(const IpmRecord& R, const std::vector<double>& h, const std::vector<double>& v, std::vector<double>& x) {
  const QuadraticFold& F = R.fold;
  const size_t nv = static_cast<size_t>(R.p.nv);
  x.resize(nv);
  if (!F.active) {
    for (size_t k = 0; k < nv; ++k) x[k] = v[k] / h[k];
    return;
  }
  for (size_t k = 0; k < nv; ++k)
    if (F.blockOf[k] < 0) x[k] = v[k] / h[k];
  // solveWork is mutable, so this const record can still reuse it.
  std::vector<double>& t = F.solveWork;
  for (size_t b = 0; b < F.vars.size(); ++b) {
    const std::vector<int32_t>& vars = F.vars[b];
    const std::vector<double>& L = F.factor[b];
    const size_t k = vars.size();
    t.assign(k, 0.0);
    for (size_t c = 0; c < k; ++c) {
      double s = v[static_cast<size_t>(vars[c])];
      for (size_t u = 0; u < c; ++u) s -= L[c * k + u] * t[u];
      t[c] = s / L[c * k + c];
    }
    // The backward pass solves with L' by reading L down column c (L[u*k+c] for u > c). The c-- >
    // 0 form stops at 0 without the unsigned index wrapping.
    for (size_t c = k; c-- > 0;) {
      double s = t[c];
      for (size_t u = c + 1; u < k; ++u) s -= L[u * k + c] * t[u];
      t[c] = s / L[c * k + c];
    }
    for (size_t c = 0; c < k; ++c) x[static_cast<size_t>(vars[c])] = t[c];
  }
}

}  // namespace kz::ipm
