// The structure of M = A_s A_s' (sparse columns of A), the ordering choice
// and the operation count of an order.
#include <algorithm>
#include <chrono>
#include <new>
#include <cstdint>
#include <vector>

#include "ipm/chol_impl.h"
#include "ipm/metis_adapter.h"

namespace kz::ipm {

void buildGraphM(const CholeskyImpl& c, Graph& g) {
  const int32_t m = c.m;
  g.n = m;
  g.start.assign(m + 1, 0);
  g.adj.clear();
  SVec<int32_t> mark(m, -1);
  const CholMatrix& a = c.a;
  for (int32_t i = 0; i < m; ++i) {
    mark[i] = i;
    for (int64_t p = c.rowStart[i]; p < c.rowStart[i + 1]; ++p) {
      const int32_t j = c.rowCol[p];
      for (int64_t k = a.colStart[j + 1]; k < a.colStart[j + 2]; ++k) {
        const int32_t r = a.rowIndex[k] - 1;
        if (mark[r] != i) {
          mark[r] = i;
          g.adj.push_back(r);
        }
      }
    }
    g.start[i + 1] = static_cast<int64_t>(g.adj.size());
  }
}

// Elimination tree (Liu's algorithm with path compression) and column counts
// of L (row subtrees) for the order perm; counts include the diagonal.
void etreeCounts(const Graph& g, const SVec<int32_t>& perm,
                        SVec<int32_t>& parent, SVec<int64_t>& count) {
  const int32_t n = g.n;
  SVec<int32_t> ip(n), anc(n, -1), mark(n, -1);
  for (int32_t k = 0; k < n; ++k) ip[perm[k]] = k;
  parent.assign(n, -1);
  count.assign(n, 1);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t v = perm[k];
    for (int64_t p = g.start[v]; p < g.start[v + 1]; ++p) {
      int32_t j = ip[g.adj[p]];
      while (j >= 0 && j < k) {
        const int32_t next = anc[j];
        anc[j] = k;
        if (next < 0) {
          parent[j] = k;
          break;
        }
        j = next;
      }
    }
    mark[k] = k;
    for (int64_t p = g.start[v]; p < g.start[v + 1]; ++p) {
      for (int32_t j = ip[g.adj[p]]; j < k && mark[j] != k; j = parent[j]) {
        ++count[j];
        mark[j] = k;
      }
    }
  }
}

void orderCost(const Graph& g, const SVec<int32_t>& perm, double& flops,
               int64_t& nnzL) {
  SVec<int32_t> parent;
  SVec<int64_t> count;
  etreeCounts(g, perm, parent, count);
  flops = 0;
  nnzL = 0;
  for (int64_t c : count) {
    nnzL += c;
    flops += static_cast<double>(c) * static_cast<double>(c);
  }
}

// METIS option values of the nested-dissection call.
static void metisOptions(int32_t opt[kMetisOptionCount]) {
  const int32_t v[kMetisOptionCount] = {1, 3, 1, 2, 0, 1, 100, 2};
  std::copy(v, v + kMetisOptionCount, opt);
}

NdStatus nestedDissection(const Graph& g, SVec<int32_t>& perm);

// Prints the memory line of a failed dissection (a dissection that failed
// for another reason falls back without a line).
static void reportNd(const CholSettings& s, NdStatus st) {
  if (st == NdStatus::kNoMemory) cholPrint(s, "Ordering: No memory for nested dissection");
}

// Minimum degree inside the separators of a dissection order: the order's
// elimination tree is cut into chains (runs of positions where each one is
// the only child of the next); every chain keeps its place in the order and
// its vertices are reordered by minimum degree on the graph left once
// everything before it is eliminated. The result replaces the order only
// when its operation count is lower.
void separatorMinDegree(const Graph& g, SVec<int32_t>& perm) {
  const int32_t n = g.n;
  if (n < 3) return;
  SVec<int32_t> parent;
  SVec<int64_t> count;
  etreeCounts(g, perm, parent, count);
  double before = 0;
  for (int64_t c : count) before += static_cast<double>(c) * static_cast<double>(c);
  SVec<int32_t> children(n, 0);
  for (int32_t k = 0; k < n; ++k)
    if (parent[k] >= 0) ++children[parent[k]];
  SVec<int32_t> cls(n, 0);
  int32_t c = 0, longest = 1, run = 1;
  for (int32_t k = 1; k < n; ++k) {
    if (parent[k - 1] == k && children[k] == 1) {
      longest = std::max(longest, ++run);
    } else {
      ++c;
      run = 1;
    }
    cls[perm[k]] = c;
  }
  if (longest < 3) return;  // nothing to reorder
  SVec<int32_t> out;
  orderMinDegreeClasses(g, false, &cls, out);
  double after = 0;
  int64_t nz = 0;
  orderCost(g, out, after, nz);
  if (after < before) perm.swap(out);
}

NdStatus orderNestedDissection(const Graph& g, SVec<int32_t>& perm) {
  try {
    return nestedDissection(g, perm);
  } catch (const std::bad_alloc&) {
    return NdStatus::kNoMemory;  // the graph's copies do not fit
  }
}

int64_t metisWorkBytes(int64_t n, int64_t nnzAdj) { return 100 * n + 12 * nnzAdj + 65536; }

NdStatus nestedDissection(const Graph& g, SVec<int32_t>& perm) {
  int32_t n = g.n;
  perm.assign(n, 0);
  if (n == 0) return NdStatus::kOk;
  SVec<int32_t> xadj(n + 1), adj(g.adj.begin(), g.adj.end()), iperm(n);
  for (int32_t i = 0; i <= n; ++i) xadj[i] = static_cast<int32_t>(g.start[i]);
  if (adj.empty()) adj.push_back(0);  // METIS reads the array even when empty
  int32_t numflag = 0;
  int32_t opt[kMetisOptionCount];
  metisOptions(opt);
  // METIS takes its work arrays from the heap; on a work pool the ordering
  // goes ahead only when the pool could hold them (and the adapter's copies
  // of the graph), so that it stays within the memory the area was given.
  const int64_t nnz = static_cast<int64_t>(g.adj.size());
  const int64_t room = scratchRoom();
  if (room >= 0 && room < metisWorkBytes(n, nnz) + 4 * (3 * int64_t{n} + nnz + 1)) return NdStatus::kNoMemory;
  const int rc = metisNodeND(&n, xadj.data(), adj.data(), &numflag, opt, perm.data(), iperm.data());
  if (rc == kMetisNoMemory) return NdStatus::kNoMemory;
  if (rc != 1) return NdStatus::kFailed;
  separatorMinDegree(g, perm);
  return NdStatus::kOk;
}

// Multisection: the dissection's elimination tree cut into domains (subtrees
// of at most a size limit); the rest, the multisector, is eliminated after
// all domains, both parts by minimum degree.
NdStatus orderMultisection(const Graph& g, SVec<int32_t>& perm) {
  const int32_t n = g.n;
  SVec<int32_t> nd;
  const NdStatus ndStatus = orderNestedDissection(g, nd);
  if (ndStatus != NdStatus::kOk) return ndStatus;
  SVec<int32_t> parent;
  SVec<int64_t> count;
  etreeCounts(g, nd, parent, count);
  SVec<int32_t> size(n, 1);
  for (int32_t k = 0; k < n; ++k)
    if (parent[k] >= 0) size[parent[k]] += size[k];
  const int32_t limit = std::max(50, n / 64);
  SVec<int32_t> cls(n, 0);
  for (int32_t k = 0; k < n; ++k)
    if (size[k] > limit) cls[nd[k]] = 1;  // k heads a subtree too large
  orderMinDegreeClasses(g, false, &cls, perm);
  return NdStatus::kOk;
}

void orderMinDegree(const Graph& g, bool minFill, SVec<int32_t>& perm) {
  orderMinDegreeClasses(g, minFill, nullptr, perm);
}

static double secondsSince(std::chrono::steady_clock::time_point t0) {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return static_cast<double>(static_cast<int64_t>(s * 100)) / 100;  // hundredths
}

// One independent block (the vertices of a connected component): minimum
// degree when it is sparse or dense enough, else the cheapest of minimum
// degree, nested dissection and multisection. Gives the block's order in
// the numbering of g and the ORDER value kept.
int32_t CholeskyImpl::orderBlock(const Graph& g, const SVec<int32_t>& members,
                                 SVec<int32_t>& local, SVec<int32_t>& out) {
  const int32_t nb = static_cast<int32_t>(members.size());
  if (nb <= 2) {
    out = members;
    return kOrderMinDegree;
  }
  Graph sub;
  sub.n = nb;
  sub.start.assign(nb + 1, 0);
  for (int32_t k = 0; k < nb; ++k) local[members[k]] = k;  // neighbours are members
  for (int32_t k = 0; k < nb; ++k) {
    const int32_t v = members[k];
    for (int64_t p = g.start[v]; p < g.start[v + 1]; ++p) sub.adj.push_back(local[g.adj[p]]);
    sub.start[k + 1] = static_cast<int64_t>(sub.adj.size());
  }
  const int64_t nnzAdj = sub.start[nb];
  SVec<int32_t> md, nd, ms;
  orderMinDegree(sub, false, md);
  int32_t kept = kOrderMinDegree;
  const SVec<int32_t>* pick = &md;
  const double avgDegree = nb > 0 ? static_cast<double>(nnzAdj) / nb : 0;
  const double density = nb > 1 ? static_cast<double>(nnzAdj) / (static_cast<double>(nb) * (nb - 1)) : 1;
  if (nb > 2 && avgDegree >= 3 && density <= 0.25) {
    double fMd = 0, fNd = 0, fMs = 0;
    int64_t nz = 0;
    orderCost(sub, md, fMd, nz);
    const NdStatus ndStatus = orderNestedDissection(sub, nd);
    if (ndStatus != NdStatus::kOk) {
      reportNd(set, ndStatus);
    } else {
      orderCost(sub, nd, fNd, nz);
      if (orderMultisection(sub, ms) == NdStatus::kOk) orderCost(sub, ms, fMs, nz);
      if (fMd > 1e-35)
        cholPrint(set, "Ordering Perf.:%6.2f%c Nested Dissection,  %6.2f%c Multisection",
                  100 * fNd / fMd, '%', fMs > 0 ? 100 * fMs / fMd : 0.0, '%');
      if (fNd < fMd && (fMs <= 0 || fNd <= fMs)) {
        pick = &nd;
        kept = kOrderNestedDissection;
      } else if (fMs > 0 && fMs < fMd) {
        pick = &ms;
        kept = kOrderMultisection;
      }
    }
  }
  out.resize(nb);
  for (int32_t k = 0; k < nb; ++k) out[k] = members[(*pick)[k]];
  return kept;
}

int32_t CholeskyImpl::order() {
  const auto t0 = std::chrono::steady_clock::now();
  Graph g;
  buildGraphM(*this, g);
  const int64_t nnzAdj = g.start[m];
  st.nnzM = nnzAdj / 2;
  // Rows that are dense even inside M.
  int32_t superdense = 0;
  for (int32_t i = 0; i < m; ++i)
    if (m > 1 && (g.start[i + 1] - g.start[i]) * 2 > static_cast<int64_t>(m)) ++superdense;
  st.superdenseColumns = superdense;

  SVec<int32_t> best;
  int32_t used = set.order;
  if (set.order < 0) {
    best.resize(m);
    for (int32_t k = 0; k < m; ++k) best[k] = set.order == kOrderNatural ? k : m - 1 - k;
  } else if (set.order == kOrderMinDegree) {
    orderMinDegree(g, false, best);
  } else if (set.order == kOrderMinFill) {
    cholPrint(set, "Ordering: Minimum local fill-in");
    cholPrint(set, "Analyse for original supernodes  :%9ld col", static_cast<long>(m));
    orderMinDegree(g, true, best);
  } else if (set.order >= kOrderNestedDissection) {
    const NdStatus ndStatus = set.order == kOrderNestedDissection ? orderNestedDissection(g, best)
                                                                  : orderMultisection(g, best);
    if (ndStatus != NdStatus::kOk) {
      reportNd(set, ndStatus);
      orderMinDegree(g, false, best);
      used = kOrderMinDegree;
    }
  } else {  // automatic choice, block by block
    used = kOrderMinDegree;
    if (m < 750) {
      orderMinDegree(g, false, best);
    } else {
      SVec<int32_t> comp(m, -1), members, scratch(m, -1);
      best.clear();
      int32_t usedNd = 0, usedMs = 0;
      for (int32_t root = 0; root < m; ++root) {
        if (comp[root] >= 0) continue;
        members.clear();
        members.push_back(root);
        comp[root] = root;
        for (size_t h = 0; h < members.size(); ++h)
          for (int64_t p = g.start[members[h]]; p < g.start[members[h] + 1]; ++p)
            if (comp[g.adj[p]] < 0) {
              comp[g.adj[p]] = root;
              members.push_back(g.adj[p]);
            }
        std::sort(members.begin(), members.end());  // ties break as on the whole graph
        SVec<int32_t> local;
        const int32_t kept = orderBlock(g, members, scratch, local);
        if (kept == kOrderNestedDissection) ++usedNd;
        if (kept == kOrderMultisection) ++usedMs;
        for (int32_t v : local) best.push_back(v);
      }
      if (usedNd + usedMs > 0) used = usedNd >= usedMs ? kOrderNestedDissection : kOrderMultisection;
    }
  }
  st.orderUsed = used;
  for (int32_t k = 0; k < m; ++k) {
    perm[k] = best[k];
    iperm[best[k]] = k;
  }
  st.orderSeconds = secondsSince(t0);
  if (set.quadratic) cholPrint(set, "Ordering on Quadratic Objective   ");
  cholPrint(set, "Building ordering    list    time:%9.2f sec", st.orderSeconds);
  cholPrint(set, "No. of superdense columns        :%9ld", static_cast<long>(superdense));
  const auto t1 = std::chrono::steady_clock::now();
  const int32_t rc = symbolic(g);
  st.symbolicSeconds = secondsSince(t1);
  return rc;
}

}  // namespace kz::ipm
