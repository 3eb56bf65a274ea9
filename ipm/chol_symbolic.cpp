// Symbolic factorization: elimination tree and column counts of L for the
// chosen order, a postorder of the tree (so that supernodes are runs of
// consecutive columns), the supernodes (a column joins its predecessor when
// it is that column's parent and its structure is the predecessor's minus
// the predecessor itself), cut to the maximum width, the row structure of
// every supernode (compressed), the dense window and the work arrays of the
// numeric phase and the solves.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <vector>

#include "ipm/chol_impl.h"

namespace kz::ipm {

int32_t CholeskyImpl::symbolic(const Graph& g) {
  SVec<int32_t> order(perm, perm + m);
  SVec<int32_t> parent;
  SVec<int64_t> count;
  etreeCounts(g, order, parent, count);

  // Postorder: children before parents, depth first.
  SVec<int32_t> head(m + 1, -1), next(m, -1), post;
  post.reserve(m);
  for (int32_t j = m - 1; j >= 0; --j) {
    const int32_t p = parent[j] < 0 ? m : parent[j];
    next[j] = head[p];
    head[p] = j;
  }
  {
    SVec<int32_t> stack;
    for (int32_t r = head[m]; r >= 0; r = next[r]) {
      stack.push_back(r);
      while (!stack.empty()) {
        const int32_t v = stack.back();
        if (head[v] >= 0) {
          const int32_t c = head[v];
          head[v] = next[c];
          stack.push_back(c);
        } else {
          stack.pop_back();
          post.push_back(v);
        }
      }
    }
  }
  SVec<int32_t> newPos(m);
  if (set.order < 0)  // the caller's row order stays as it is
    for (int32_t k = 0; k < m; ++k) post[k] = k;
  for (int32_t k = 0; k < m; ++k) newPos[post[k]] = k;
  SVec<int32_t> par2(m);
  SVec<int64_t> cnt2(m);
  for (int32_t k = 0; k < m; ++k) {
    const int32_t old = post[k];
    perm[k] = order[old];
    par2[k] = parent[old] < 0 ? -1 : newPos[parent[old]];
    cnt2[k] = count[old];
  }
  for (int32_t k = 0; k < m; ++k) iperm[perm[k]] = k;

  // Supernodes.
  SVec<int32_t> sStart;
  for (int32_t j = 0; j < m; ++j) {
    const bool join = j > 0 && par2[j - 1] == j && cnt2[j - 1] == cnt2[j] + 1 &&
                      j - sStart.back() < std::max(1, set.maxSuperWidth);
    if (!join) sStart.push_back(j);
  }
  ns = static_cast<int32_t>(sStart.size());
  sStart.push_back(m);

  // Compression of the index file: a supernode that the width limit cut
  // off the next one has the next one's whole structure below it; it keeps
  // only its own columns, in front of the next one's list.
  SVec<char> shares(ns, 0);
  int64_t nnzL = 0, idxTotal = 0, idxShared = 0, valTotal = 0;
  double flops = 0, denseFlops = 0;
  maxRows = 0;
  maxWidth = 0;
  int32_t bigSupers = 0, bigCols = 0;
  for (int32_t s = 0; s < ns; ++s) {
    const int32_t w = sStart[s + 1] - sStart[s];
    const int64_t rows = cnt2[sStart[s]];
    idxTotal += rows;
    valTotal += rows * w;
    shares[s] = s + 1 < ns && par2[sStart[s + 1] - 1] == sStart[s + 1] && rows - w == cnt2[sStart[s + 1]];
    idxShared += shares[s] ? w : rows;
    maxRows = std::max<int32_t>(maxRows, static_cast<int32_t>(rows));
    maxWidth = std::max(maxWidth, w);
    if (w >= set.minSuperWidth) {
      ++bigSupers;
      bigCols += w;
    }
  }
  int32_t window = m;
  while (window > 0 && cnt2[window - 1] == m - window + 1) --window;
  for (int32_t j = 0; j < m; ++j) {
    nnzL += cnt2[j];
    const double c = static_cast<double>(cnt2[j]);
    flops += c * c;
    if (j >= window) denseFlops += c * c;
  }

  // Work memory of the factor.
  superStart = arena.take<int32_t>(ns + 1);
  colSuper = arena.take<int32_t>(m + 1);
  lIdxStart = arena.take<int64_t>(ns + 1);
  lRows = arena.take<int32_t>(ns + 1);
  lValStart = arena.take<int64_t>(ns + 1);
  if (!superStart || !colSuper || !lIdxStart || !lRows || !lValStart) {
    cholPrint(set, "Not enough memory for building L structure");
    return kCholOutOfMemory;
  }
  // The row file of L holds one index list per supernode instead of one per
  // column: compressed whenever some supernode is wider than one column.
  if (idxTotal < nnzL) cholTrace(set, "Compressing row file");
  if (idxShared < idxTotal) cholTrace(set, "Compressing column file");
  lIndex = arena.take<int32_t>(idxShared + 1);
  if (!lIndex) {
    cholPrint(set, idxShared < idxTotal ? "NOT ENOUGH MEMORY DETECTED IN SUBROUTINE CCOMPRESS"
                   : idxTotal < nnzL    ? "NOT ENOUGH MEMORY DETECTED IN SUBROUTINE RCOMPRESS"
                                        : "Not enough memory for building L structure");
    return kCholOutOfMemory;
  }
  lValue = arena.take<double>(valTotal + 1);
  relPos = arena.take<int32_t>(m + 1);
  upd = arena.take<double>(static_cast<int64_t>(maxRows) * maxWidth + 1);
  linkHead = arena.take<int32_t>(ns + 1);
  linkNext = arena.take<int32_t>(ns + 1);
  linkPos = arena.take<int64_t>(ns + 1);
  colMax = arena.take<double>(m + 1);
  pivKind = arena.take<char>(m + 1);
  dropped = arena.take<int32_t>(m + 1);
  w1 = arena.take<double>(m + 1);
  w2 = arena.take<double>(m + 1);
  w3 = arena.take<double>(m + 1);
  w4 = arena.take<double>(m + 1);
  rv = arena.take<double>(m + 1);
  dx = arena.take<double>(m + 1);
  xk = arena.take<double>(m + 1);
  w5 = arena.take<double>(m + 1);
  const int32_t q = 2 * nDense;
  extraRow = arena.take<int32_t>(nDense + 1);
  extraWeight = arena.take<double>(nDense + 1);
  schur = arena.take<double>(static_cast<int64_t>(q) * q + 1);
  schurPiv = arena.take<int32_t>(q + 1);
  qv1 = arena.take<double>(q + 1);
  qv2 = arena.take<double>(q + 1);
  if (!rv || !dx || !xk || !w5 || !extraRow || !extraWeight || !schur || !schurPiv || !qv1 || !qv2 ||!lValue || !relPos || !upd || !linkHead || !linkNext || !linkPos || !colMax ||
      !pivKind || !dropped || !w1 || !w2 || !w3 || !w4) {
    cholPrint(set, "Not enough memory for extending L  structure");
    return kCholOutOfMemory;
  }
  for (int32_t s = 0; s <= ns; ++s) superStart[s] = sStart[s];
  for (int32_t s = 0; s < ns; ++s)
    for (int32_t j = sStart[s]; j < sStart[s + 1]; ++j) colSuper[j] = s;
  // The lists are built one after the other in a scratch file (fullStart),
  // then packed into lIndex from the back.
  SVec<int64_t> fullStart(ns + 1);
  fullStart[0] = 0;
  lValStart[0] = 0;
  for (int32_t s = 0; s < ns; ++s) {
    const int64_t rows = cnt2[sStart[s]];
    lRows[s] = static_cast<int32_t>(rows);
    fullStart[s + 1] = fullStart[s] + rows;
    lValStart[s + 1] = lValStart[s] + rows * (sStart[s + 1] - sStart[s]);
  }
  lRows[ns] = 0;
  SVec<int32_t> full;
  try {
    full.resize(static_cast<size_t>(idxTotal));
  } catch (const std::bad_alloc&) {
    cholPrint(set, "Not enough memory for building L structure");
    return kCholOutOfMemory;
  }

  // Row structure of each supernode: its own columns, the entries of M
  // below it, and the structures of its children below it.
  SVec<int32_t> childHead(ns, -1), childNext(ns, -1);
  for (int32_t s = ns - 1; s >= 0; --s) {
    const int32_t p = par2[sStart[s + 1] - 1];
    if (p >= 0) {
      const int32_t ps = colSuper[p];
      childNext[s] = childHead[ps];
      childHead[ps] = s;
    }
  }
  SVec<int32_t> mark(m, -1);
  for (int32_t s = 0; s < ns; ++s) {
    const int32_t f = sStart[s], l = sStart[s + 1];
    int32_t* out = full.data() + fullStart[s];
    int64_t k = 0;
    for (int32_t j = f; j < l; ++j) {
      out[k++] = j;
      mark[j] = s;
    }
    const int64_t ownEnd = k;
    for (int32_t j = f; j < l; ++j) {
      const int32_t v = perm[j];
      for (int64_t p = g.start[v]; p < g.start[v + 1]; ++p) {
        const int32_t r = iperm[g.adj[p]];
        if (r >= l && mark[r] != s) {
          mark[r] = s;
          out[k++] = r;
        }
      }
    }
    for (int32_t t = childHead[s]; t >= 0; t = childNext[t]) {
      for (int64_t p = fullStart[t]; p < fullStart[t + 1]; ++p) {
        const int32_t r = full[p];
        if (r >= l && mark[r] != s) {
          mark[r] = s;
          out[k++] = r;
        }
      }
    }
    if (k != fullStart[s + 1] - fullStart[s]) return kCholBadInput;  // counts disagree
    std::sort(out + ownEnd, out + k);
  }
  int64_t top = idxShared;
  for (int32_t s = ns - 1; s >= 0; --s) {
    const int32_t w = sStart[s + 1] - sStart[s];
    const int64_t keep = shares[s] ? w : lRows[s];
    top -= keep;
    lIdxStart[s] = top;
    std::copy(full.begin() + fullStart[s], full.begin() + fullStart[s] + keep, lIndex + top);
    if (shares[s] && !std::equal(full.begin() + fullStart[s] + w, full.begin() + fullStart[s + 1],
                                 full.begin() + fullStart[s + 1]))
      return kCholBadInput;  // structures disagree
  }
  lIdxStart[ns] = idxShared;
  st.indexEntries = idxShared;

  st.nnzL = nnzL;
  st.flops = flops;
  st.denseFlops = denseFlops;
  st.solveFlops = 4.0 * static_cast<double>(nnzL);
  st.supernodes = bigSupers;
  st.supernodalColumns = bigCols;
  st.denseWindowStart = window + 1;
  cholPrint(set, "Sub-diagonal nonzeros in aat     :%9ld", static_cast<long>(st.nnzM));
  cholPrint(set, "Sub-diagonal nonzeros in L       :%9ld", static_cast<long>(nnzL - m));
  cholPrint(set, "NONZEROS           :%12ld", static_cast<long>(nnzL));
  cholPrint(set, "OPERATIONS         :%12.0f   %12.0f", flops, denseFlops);
  cholPrint(set, "Supernodes         :%12ld   %12ld", static_cast<long>(bigSupers), static_cast<long>(ns));
  cholPrint(set, "Supernodal cols.   :%12ld   %12ld", static_cast<long>(bigCols), static_cast<long>(m));
  cholPrint(set, "Dense/sparse window:%12ld   %12ld", static_cast<long>(window + 1),
            static_cast<long>(m - window));
  return kCholOk;
}

}  // namespace kz::ipm
