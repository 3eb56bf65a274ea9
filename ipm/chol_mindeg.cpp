// Minimum-degree and minimum-local-fill orderings on the quotient graph.
//
// The elimination is simulated on the quotient graph: each eliminated
// pivot becomes an element (a clique given by its variable list), each
// remaining variable keeps its adjacent elements and the variables it still
// meets directly. Variables with the same adjacency are merged into
// supervariables (hash on the adjacency, then an exact comparison) and
// eliminated together. Degrees are the approximate external degrees of
// Amestoy, Davis and Duff (SIAM J. Matrix Anal. Appl. 17, 1996):
//   d_i = |A_i \ i| + |L_p \ i| + sum over e in E_i, e != p, of |L_e \ L_p|,
// capped by the remaining size. The minimum-local-fill score replaces the
// degree by the fill the elimination would create when the largest adjacent
// clique is already present (Rothberg and Eisenstat, SIAM J. Matrix Anal.
// Appl. 19, 1998): d(d-1)/2 - c(c-1)/2.
// Candidates come from a heap with lazy deletion; ties go to the lower
// vertex number, so the order is deterministic.
#include <algorithm>
#include <cstdint>
#include <queue>
#include <vector>

#include "ipm/chol_impl.h"

namespace kz::ipm {

namespace {

struct QuotientGraph {
  int32_t n;
  SVec<SVec<int32_t>> vars;   // A_i: adjacent variables
  SVec<SVec<int32_t>> elems;  // E_i: adjacent elements
  SVec<SVec<int32_t>> elist;  // L_e: variables of element e
  SVec<int32_t> nv;                  // supervariable weight (0: gone)
  SVec<char> state;                  // 0 variable, 1 element, 2 dead
  SVec<int64_t> degree;
  SVec<int32_t> mergedInto;          // absorbed variable -> principal
  SVec<int32_t> mergedNext;          // chain of absorbed variables
};

}  // namespace

void orderMinDegreeClasses(const Graph& g, bool minFill,
                           const SVec<int32_t>* cls,
                           SVec<int32_t>& perm) {
  const int32_t n = g.n;
  // Classes ahead of degrees: a degree never exceeds n, a fill score n^2.
  const double classStep = minFill ? 1e15 : static_cast<double>(n) + 1;
  auto classKey = [&](int32_t v) { return cls ? classStep * (*cls)[v] : 0.0; };
  perm.clear();
  perm.reserve(n);
  QuotientGraph q;
  q.n = n;
  q.vars.resize(n);
  q.elems.resize(n);
  q.elist.resize(n);
  q.nv.assign(n, 1);
  q.state.assign(n, 0);
  q.degree.assign(n, 0);
  q.mergedNext.assign(n, -1);
  for (int32_t i = 0; i < n; ++i) {
    q.vars[i].assign(g.adj.begin() + g.start[i], g.adj.begin() + g.start[i + 1]);
    q.degree[i] = static_cast<int64_t>(q.vars[i].size());
  }
  using Entry = std::pair<double, int32_t>;
  std::priority_queue<Entry, SVec<Entry>, std::greater<Entry>> heap;
  SVec<double> score(n);
  for (int32_t i = 0; i < n; ++i) {
    const double dd = static_cast<double>(q.degree[i]);
    score[i] = (minFill ? dd * (dd - 1) / 2 : dd) + classKey(i);
    heap.push({score[i], i});
  }
  SVec<int32_t> mark(n, -1);       // stamp per vertex
  SVec<int64_t> wext(n, -1);       // |L_e \ L_p| per element
  SVec<int32_t> lp;
  SVec<uint64_t> hash(n, 0);
  int64_t remaining = n;                  // weight of variables left
  int32_t stamp = 0;

  while (!heap.empty()) {
    const auto [sc, p] = heap.top();
    heap.pop();
    if (q.state[p] != 0 || q.nv[p] == 0 || sc != score[p]) continue;
    // Eliminate p (and the variables merged into it).
    for (int32_t v = p; v >= 0; v = q.mergedNext[v]) perm.push_back(v);
    remaining -= q.nv[p];
    const int32_t nvp = q.nv[p];
    ++stamp;
    mark[p] = stamp;
    lp.clear();
    for (int32_t v : q.vars[p])
      if (q.state[v] == 0 && q.nv[v] > 0 && mark[v] != stamp) {
        mark[v] = stamp;
        lp.push_back(v);
      }
    for (int32_t e : q.elems[p]) {
      if (q.state[e] != 1) continue;
      for (int32_t v : q.elist[e])
        if (q.state[v] == 0 && q.nv[v] > 0 && mark[v] != stamp) {
          mark[v] = stamp;
          lp.push_back(v);
        }
      q.state[e] = 2;  // absorbed into p
      SVec<int32_t>().swap(q.elist[e]);
    }
    q.state[p] = 1;
    SVec<int32_t>().swap(q.vars[p]);
    SVec<int32_t>().swap(q.elems[p]);
    q.elist[p] = lp;
    int64_t lpWeight = 0;
    for (int32_t v : lp) lpWeight += q.nv[v];

    // |L_e \ L_p| for the elements adjacent to L_p.
    for (int32_t i : lp)
      for (int32_t e : q.elems[i]) {
        if (q.state[e] != 1 || e == p) continue;
        if (wext[e] < 0) {
          int64_t w = 0;
          for (int32_t v : q.elist[e])
            if (q.state[v] == 0 && q.nv[v] > 0) w += q.nv[v];
          wext[e] = w;
        }
        wext[e] -= q.nv[i];
      }

    // Update the adjacency and degree of each variable of L_p.
    for (int32_t i : lp) {
      auto& E = q.elems[i];
      size_t k = 0;
      int64_t dElem = 0;
      int64_t cMax = lpWeight - q.nv[i];
      uint64_t h = 0;
      for (int32_t e : E)
        if (q.state[e] == 1 && e != p) {
          E[k++] = e;
          const int64_t w = wext[e] < 0 ? 0 : wext[e];
          dElem += w;
          // The clique of e outside L_p, with i in it when i was counted.
          cMax = std::max<int64_t>(cMax, w);
          h += static_cast<uint64_t>(e) * 2654435761u;
        }
      E.resize(k);
      E.push_back(p);
      h += static_cast<uint64_t>(p) * 2654435761u;
      auto& A = q.vars[i];
      k = 0;
      int64_t dVar = 0;
      for (int32_t v : A)
        if (q.state[v] == 0 && q.nv[v] > 0 && mark[v] != stamp && v != i) {
          A[k++] = v;
          dVar += q.nv[v];
          h += static_cast<uint64_t>(v) * 40503u + 7;
        }
      A.resize(k);
      int64_t deg = dVar + (lpWeight - q.nv[i]) + dElem;
      deg = std::min<int64_t>(deg, remaining - q.nv[i]);
      if (deg < 0) deg = 0;
      q.degree[i] = deg;
      hash[i] = h;
      if (minFill) {
        const double dd = static_cast<double>(deg);
        const double c = static_cast<double>(std::min<int64_t>(cMax, deg));
        score[i] = dd * (dd - 1) / 2 - c * (c - 1) / 2;
      } else {
        score[i] = static_cast<double>(deg);
      }
    }
    for (int32_t i : lp)
      for (int32_t e : q.elems[i])
        if (e != p) wext[e] = -1;

    // Supervariables: variables of L_p with equal adjacency merge.
    if (lp.size() > 1) {
      SVec<int32_t> byHash(lp);
      std::sort(byHash.begin(), byHash.end(), [&](int32_t x, int32_t y) {
        return hash[x] != hash[y] ? hash[x] < hash[y] : x < y;
      });
      for (size_t a = 0; a < byHash.size(); ++a) {
        const int32_t i = byHash[a];
        if (q.nv[i] == 0) continue;
        for (size_t b = a + 1; b < byHash.size() && hash[byHash[b]] == hash[i]; ++b) {
          const int32_t j = byHash[b];
          if (q.nv[j] == 0 || (cls && (*cls)[i] != (*cls)[j])) continue;
          auto ei = q.elems[i], ej = q.elems[j];
          auto vi = q.vars[i], vj = q.vars[j];
          if (ei.size() != ej.size() || vi.size() != vj.size()) continue;
          std::sort(ei.begin(), ei.end());
          std::sort(ej.begin(), ej.end());
          if (ei != ej) continue;
          std::sort(vi.begin(), vi.end());
          std::sort(vj.begin(), vj.end());
          if (vi != vj) continue;
          // Merge j into i.
          const int32_t wj = q.nv[j];
          q.nv[i] += wj;
          q.nv[j] = 0;
          int32_t tail = i;
          while (q.mergedNext[tail] >= 0) tail = q.mergedNext[tail];
          q.mergedNext[tail] = j;
          SVec<int32_t>().swap(q.vars[j]);
          SVec<int32_t>().swap(q.elems[j]);
          q.degree[i] = std::max<int64_t>(0, q.degree[i] - wj);
        }
      }
      // The merged weights change the degrees of L_p by the absorbed parts.
      for (int32_t i : lp) {
        if (q.nv[i] == 0) continue;
        int64_t deg = q.degree[i];
        deg = std::min<int64_t>(deg, remaining - q.nv[i]);
        if (deg < 0) deg = 0;
        q.degree[i] = deg;
        if (minFill) {
          const double dd = static_cast<double>(deg);
          score[i] = std::min(score[i], dd * (dd - 1) / 2);
        } else {
          score[i] = static_cast<double>(deg);
        }
      }
    }
    for (int32_t i : lp)
      if (q.nv[i] > 0) {
        score[i] += classKey(i);
        heap.push({score[i], i});
      }
    (void)nvp;
  }
  // Vertices never reached (should not happen) go last.
  if (static_cast<int32_t>(perm.size()) != n) {
    SVec<char> seen(n, 0);
    for (int32_t v : perm) seen[v] = 1;
    for (int32_t v = 0; v < n; ++v)
      if (!seen[v]) perm.push_back(v);
  }
}

}  // namespace kz::ipm
