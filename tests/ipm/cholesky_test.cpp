// The normal-equations Cholesky factorization: exact small cases against a
// dense reference, every ordering, dependent rows, dense columns, the work
// pool, and the normal matrices of netlib models with D spanning 1e-8..1e8.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "frame/pool.h"
#include "ipm/cholesky.h"
#include "ipm/chol_impl.h"
#include "ipm/metis_adapter.h"
#include "../lp/netlib_select.h"
#include "tests/lp/lp_fixture.h"
#include "capture.h"
#include "model/area.h"
#include "normal_fixture.h"

// Heap allocations made through operator new on this thread while counting
// is on (the analysis on a work pool must make none). The replacements
// forward to malloc and free, which the compiler cannot pair by itself.
// The address sanitizer keeps its own operator new: no count there.
namespace {
thread_local bool gCountNew = false;
thread_local long gNewCount = 0;
// Inside a factorization or solve of a barrier run (set by the probe, on the
// solving thread), and the allocations made there.
thread_local bool gInsideChol = false;
std::atomic<long> gInsideNew{0};
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
#define KZ_COUNT_NEW 1
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (gCountNew) ++gNewCount;
  if (gInsideChol) gInsideNew.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

using kz::ipm::Cholesky;
using kz::ipm::CholSettings;
using normfix::Matrix;

struct Lines {
  std::vector<std::string> all;
  static void sink(void* ctx, const char* line) { static_cast<Lines*>(ctx)->all.push_back(line); }
  int count(const std::string& prefix) const {
    int k = 0;
    for (const auto& l : all)
      if (l.rfind(prefix, 0) == 0) ++k;
    return k;
  }
};

// Dense solve of M x = b with partial pivoting (1-based vectors).
std::vector<double> denseSolve(const Matrix& a, const std::vector<double>& d, const std::vector<double>& b) {
  const int32_t m = a.m;
  std::vector<long double> M(static_cast<size_t>(m) * m, 0), x(m);
  for (int32_t j = 0; j < a.n; ++j)
    for (int64_t p = a.colStart[j + 1]; p < a.colStart[j + 2]; ++p)
      for (int64_t q = a.colStart[j + 1]; q < a.colStart[j + 2]; ++q)
        M[(a.rowIndex[p] - 1) * static_cast<size_t>(m) + a.rowIndex[q] - 1] +=
            static_cast<long double>(d[j + 1]) * a.value[p] * a.value[q];
  for (int32_t i = 0; i < m; ++i) x[i] = b[i + 1];
  for (int32_t k = 0; k < m; ++k) {
    int32_t pr = k;
    for (int32_t i = k + 1; i < m; ++i)
      if (std::fabs(M[i * static_cast<size_t>(m) + k]) > std::fabs(M[pr * static_cast<size_t>(m) + k])) pr = i;
    for (int32_t j = 0; j < m; ++j) std::swap(M[k * static_cast<size_t>(m) + j], M[pr * static_cast<size_t>(m) + j]);
    std::swap(x[k], x[pr]);
    for (int32_t i = k + 1; i < m; ++i) {
      const long double f = M[i * static_cast<size_t>(m) + k] / M[k * static_cast<size_t>(m) + k];
      for (int32_t j = k; j < m; ++j) M[i * static_cast<size_t>(m) + j] -= f * M[k * static_cast<size_t>(m) + j];
      x[i] -= f * x[k];
    }
  }
  for (int32_t k = m - 1; k >= 0; --k) {
    for (int32_t j = k + 1; j < m; ++j) x[k] -= M[k * static_cast<size_t>(m) + j] * x[j];
    x[k] /= M[k * static_cast<size_t>(m) + k];
  }
  std::vector<double> out(m + 1, 0);
  for (int32_t i = 0; i < m; ++i) out[i + 1] = static_cast<double>(x[i]);
  return out;
}

// A random sparse matrix with full row rank: an identity block plus random
// entries.
Matrix randomMatrix(int32_t m, int32_t n, int32_t perCol, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> row(1, m);
  std::uniform_real_distribution<double> val(-2, 2);
  std::vector<std::vector<std::pair<int32_t, double>>> cols(n);
  for (int32_t j = 0; j < n; ++j) {
    std::vector<int32_t> used;
    if (j < m) {
      cols[j].push_back({j + 1, 1 + val(gen) * 0.1});
      used.push_back(j + 1);
    }
    for (int32_t k = 0; k < perCol; ++k) {
      const int32_t r = row(gen);
      if (std::find(used.begin(), used.end(), r) != used.end()) continue;
      used.push_back(r);
      cols[j].push_back({r, val(gen)});
    }
  }
  return Matrix::fromColumns(m, cols);
}

const int32_t kOrders[] = {-2, -1, 0, 1, 2, 3, 4};

TEST(CholeskyTest, RandomMatricesMatchDenseReferenceForEveryOrder) {
  for (int32_t order : kOrders) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      const Matrix a = randomMatrix(70, 160, 3, seed);
      CholSettings s;
      s.order = order;
      s.maxSuperWidth = 8;  // several cut supernodes on a small case
      Cholesky c;
      ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk);
      const auto d = normfix::randomD(a.n, 1e-2, 1e2, seed);
      ASSERT_EQ(c.factor(d.data()), kz::ipm::kCholOk);
      const auto b = normfix::consistentRhs(c, a.m, seed + 10);
      std::vector<double> x(a.m + 1, 0);
      ASSERT_EQ(c.solve(b.data(), x.data()), kz::ipm::kCholOk);
      const auto ref = denseSolve(a, d, b);
      double err = 0, nx = 0;
      for (int32_t i = 1; i <= a.m; ++i) {
        err = std::max(err, std::fabs(x[i] - ref[i]));
        nx = std::max(nx, std::fabs(ref[i]));
      }
      EXPECT_LT(err, 1e-9 * (1 + nx)) << "order " << order << " seed " << seed;
      EXPECT_EQ(c.droppedCount(), 0);
      // The order is a permutation.
      std::vector<int> seen(a.m + 1, 0);
      for (int32_t k = 1; k <= a.m; ++k) ++seen[c.perm()[k]];
      for (int32_t i = 1; i <= a.m; ++i) ASSERT_EQ(seen[i], 1);
    }
  }
}

TEST(CholeskyTest, NaturalAndReverseOrdersKeepTheRowOrder) {
  const Matrix a = randomMatrix(40, 90, 3, 7);
  for (int32_t order : {-1, -5}) {
    CholSettings s;
    s.order = order;
    Cholesky c;
    ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk);
    for (int32_t k = 1; k <= a.m; ++k) EXPECT_EQ(c.perm()[k], order == -1 ? k : a.m + 1 - k);
  }
}

TEST(CholeskyTest, RefinementReachesTheTargetAcrossSixteenDecadesOfD) {
  const Matrix a = randomMatrix(300, 700, 4, 11);
  Cholesky c;
  ASSERT_EQ(c.analyse(a.view(), CholSettings{}), kz::ipm::kCholOk);
  const auto d = normfix::randomD(a.n, 1e-8, 1e8, 5);
  ASSERT_EQ(c.factor(d.data()), kz::ipm::kCholOk);
  const auto b = normfix::consistentRhs(c, a.m, 3);
  std::vector<double> x(a.m + 1, 0);
  double res = 0;
  const int32_t st = c.solveRefined(b.data(), x.data(), 0, &res);
  EXPECT_LE(st, kz::ipm::kRefineNear);
  EXPECT_LT(normfix::relResidual(c, a.m, b, x), 1e-10);
}

// Rows 3 (= row 1), 5 (= row 2 + row 4) and the empty row 6 are dependent.
Matrix dependentMatrix(int32_t extraCopies) {
  const int32_t base = 8;
  std::vector<std::vector<double>> rows(base + extraCopies + 1, std::vector<double>(12, 0));
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> val(0.5, 2);
  for (int32_t i : {1, 2, 4, 7, 8})
    for (int32_t j = 0; j < 12; ++j)
      if ((i * 7 + j * 3) % 4 == 0 || j == i) rows[i][j] = val(gen);
  rows[3] = rows[1];
  for (int32_t j = 0; j < 12; ++j) rows[5][j] = rows[2][j] + rows[4][j];
  for (int32_t k = 0; k < extraCopies; ++k) rows[base + 1 + k] = rows[1 + (k % 2)];
  const int32_t m = base + extraCopies;
  std::vector<std::vector<std::pair<int32_t, double>>> cols(12);
  for (int32_t j = 0; j < 12; ++j)
    for (int32_t i = 1; i <= m; ++i)
      if (rows[i][j] != 0) cols[j].push_back({i, rows[i][j]});
  return Matrix::fromColumns(m, cols);
}

TEST(CholeskyTest, DependentRowsAreDroppedWithWarningsAndSolveConsistently) {
  struct Case {
    int32_t extra;
    int32_t dropped;
    int32_t warnings;
  };
  for (const Case cs : {Case{0, 3, 3}, Case{4, 7, 5}}) {
    for (int32_t order : {-1, 0, 3}) {
      const Matrix a = dependentMatrix(cs.extra);
      Lines lines;
      CholSettings s;
      s.order = order;
      s.sink = &Lines::sink;
      s.sinkContext = &lines;
      Cholesky c;
      ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk);
      const auto d = normfix::randomD(a.n, 1e-3, 1e3, 9);
      lines.all.clear();
      ASSERT_EQ(c.factor(d.data()), kz::ipm::kCholOk);
      EXPECT_EQ(c.droppedCount(), cs.dropped) << "order " << order;
      EXPECT_EQ(lines.count("WARNING :  Row DROPPED "), cs.warnings);
      char total[64];
      std::snprintf(total, sizeof total, "Total warnings of row dependencies:%6d", cs.dropped);
      EXPECT_EQ(lines.count(total), 1);
      const auto b = normfix::consistentRhs(c, a.m, 4);
      std::vector<double> x(a.m + 1, 0);
      c.solveRefined(b.data(), x.data(), 0);
      EXPECT_LT(normfix::relResidual(c, a.m, b, x), 1e-10) << "order " << order;
      // The empty row is among the dropped ones and gets 0.
      bool six = false;
      for (int32_t k = 0; k < c.droppedCount(); ++k) six |= c.droppedRows()[k] == 6;
      EXPECT_TRUE(six);
      EXPECT_EQ(x[6], 0);
    }
  }
}

double maxAbs(const std::vector<double>& v) {
  double r = 0;
  for (double x : v) r = std::max(r, std::fabs(x));
  return r;
}

// 1200 rows covered by short columns, plus full columns.
Matrix withFullColumns(int32_t full) {
  const int32_t m = 1200, n = 3000;
  Matrix sparse = randomMatrix(m, n, 2, 21);
  std::vector<std::vector<std::pair<int32_t, double>>> cols(n + full);
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = sparse.colStart[j + 1]; p < sparse.colStart[j + 2]; ++p)
      cols[j].push_back({sparse.rowIndex[p], sparse.value[p]});
  for (int32_t k = 0; k < full; ++k)
    for (int32_t i = 1; i <= m; ++i) cols[n + k].push_back({i, 1.0 + 0.001 * ((i * (k + 3)) % 17)});
  return Matrix::fromColumns(m, cols);
}

TEST(CholeskyTest, FullColumnsStayOutOfMAndTheSolveAccountsForThem) {
  const Matrix a = withFullColumns(3);
  Lines lines;
  CholSettings s;
  s.sink = &Lines::sink;
  s.sinkContext = &lines;
  Cholesky c;
  ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk);
  ASSERT_EQ(c.denseCount(), 3);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(c.denseColumns()[k], 3001 + k);
  EXPECT_EQ(lines.count("Number of dense columns    :"), 1);
  EXPECT_LT(c.stats().nnzM, 20 * a.m);  // sparse, not 1200^2 / 2
  for (double spread : {1e2, 1e8}) {
    const auto d = normfix::randomD(a.n, 1 / spread, spread, 17);
    ASSERT_EQ(c.factor(d.data()), kz::ipm::kCholOk);
    const auto b = normfix::consistentRhs(c, a.m, 8);
    std::vector<double> x(a.m + 1, 0);
    c.solveRefined(b.data(), x.data(), -1e-12 * maxAbs(b));
    EXPECT_LT(normfix::relResidual(c, a.m, b, x), 1e-10) << spread;
  }
  // Rows only the dense columns reach still solve: give the sparse columns
  // of rows 1..5 a zero scaling.
  auto d = normfix::randomD(a.n, 1e-2, 1e2, 2);
  for (int32_t j = 0; j < 3000; ++j)
    for (int64_t p = a.colStart[j + 1]; p < a.colStart[j + 2]; ++p)
      if (a.rowIndex[p] <= 2) d[j + 1] = 0;
  ASSERT_EQ(c.factor(d.data()), kz::ipm::kCholOk);
  const auto b = normfix::consistentRhs(c, a.m, 9);
  std::vector<double> x(a.m + 1, 0);
  c.solveRefined(b.data(), x.data(), -1e-12 * maxAbs(b));
  EXPECT_LT(normfix::relResidual(c, a.m, b, x), 1e-10);
}

TEST(CholeskyTest, ConjugateGradientsFinishWhatOneRefinementStepLeaves) {
  const Matrix a = withFullColumns(4);
  CholSettings s;
  s.refineSteps = 1;
  Cholesky c;
  ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk);
  const auto d = normfix::randomD(a.n, 1e-8, 1e8, 31);
  ASSERT_EQ(c.factor(d.data()), kz::ipm::kCholOk);
  const auto b = normfix::consistentRhs(c, a.m, 12);
  double bmax = 0;
  for (double v : b) bmax = std::max(bmax, std::fabs(v));
  std::vector<double> x(a.m + 1, 0);
  double r1 = 0, r2 = 0;
  c.solveRefined(b.data(), x.data(), -1e-14 * bmax, &r1);
  // Twenty iterations at most; the best iterate comes back.
  Cholesky c2;
  s.refineSteps = 20;
  ASSERT_EQ(c2.analyse(a.view(), s), kz::ipm::kCholOk);
  ASSERT_EQ(c2.factor(d.data()), kz::ipm::kCholOk);
  const int32_t st = c2.solveCg(b.data(), x.data(), -1e-12 * bmax, &r2);
  EXPECT_LE(r2, r1);
  EXPECT_EQ(st, kz::ipm::kRefineConverged);
  EXPECT_LT(normfix::relResidual(c2, a.m, b, x), 1e-10);
  // Already within the target: nothing changes.
  const std::vector<double> keep = x;
  EXPECT_EQ(c2.solveCg(b.data(), x.data(), -1e-12 * bmax), kz::ipm::kRefineConverged);
  EXPECT_EQ(x, keep);
}

// The detailed trace goes to its own sink: pivot statistics after each
// factorization, the refinement and conjugate-gradient lines, the ordering
// line of a quadratic model; none of them reaches the plain log.
TEST(CholeskyTest, TraceLinesGoToTheTraceSinkOnly) {
  const Matrix a = dependentMatrix(0);
  Lines log, trace;
  CholSettings s;
  s.sink = &Lines::sink;
  s.traceSink = &Lines::sink;
  // One context for both sinks: separate them by a wrapper.
  struct Both {
    Lines* log;
    Lines* trace;
  } both{&log, &trace};
  s.sink = [](void* c, const char* l) { static_cast<Both*>(c)->log->all.push_back(l); };
  s.traceSink = [](void* c, const char* l) { static_cast<Both*>(c)->trace->all.push_back(l); };
  s.sinkContext = &both;
  s.quadratic = true;
  s.refineSteps = 3;
  Cholesky c;
  ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk);
  EXPECT_EQ(log.count("Ordering on Quadratic Objective   "), 1);
  const auto d = normfix::randomD(a.n, 1e-3, 1e3, 9);
  ASSERT_EQ(c.factor(d.data()), kz::ipm::kCholOk);
  EXPECT_EQ(trace.count("REGUL: Soft :       0  Free :       3  Hard:       0"), 1);
  EXPECT_EQ(trace.count("BASIC: Min b:"), 1);
  EXPECT_EQ(trace.count("CDIAG: Min b:"), 1);
  const auto b = normfix::consistentRhs(c, a.m, 4);
  std::vector<double> x(a.m + 1, 0);
  trace.all.clear();
  c.solveRefined(b.data(), x.data(), -1e-300);  // unreachable: every step runs
  EXPECT_EQ(trace.count("IRF:     TOLx:"), 1);
  EXPECT_EQ(trace.count("IRF:  0  RESx:"), 1);
  EXPECT_GE(trace.count("IRF:  1  RESx:"), 1);
  for (const auto& l : trace.all)
    if (l.rfind("IRF:  ", 0) == 0 && l.find("TOLx") == std::string::npos) {
      EXPECT_NE(l.find("  L2:"), std::string::npos) << l;
    }
  trace.all.clear();
  std::fill(x.begin(), x.end(), 0.0);
  c.solveCg(b.data(), x.data(), -1e-300);
  EXPECT_EQ(trace.count("Conjugate gradient      TRHSx="), 1);
  EXPECT_GE(trace.count("BCG:  1  Step="), 1);
  for (const auto& l : log.all) {
    EXPECT_NE(l.rfind("IRF:", 0), 0u) << l;
    EXPECT_NE(l.rfind("REGUL:", 0), 0u) << l;
  }
}

TEST(CholeskyTest, ShortColumnsPrintNoDenseColumns) {
  const Matrix a = randomMatrix(50, 120, 3, 2);
  Lines lines;
  CholSettings s;
  s.sink = &Lines::sink;
  s.sinkContext = &lines;
  Cholesky c;
  ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk);
  EXPECT_EQ(c.denseCount(), 0);
  EXPECT_EQ(lines.count("Problem has no dense columns"), 1);
}

// A 2-D grid: nested dissection beats minimum degree there.
Matrix gridMatrix(int32_t k) {
  const int32_t m = k * k;
  std::vector<std::vector<std::pair<int32_t, double>>> cols;
  for (int32_t i = 0; i < k; ++i)
    for (int32_t j = 0; j < k; ++j) {
      const int32_t r = i * k + j + 1;
      cols.push_back({{r, 1.0}});
      if (j + 1 < k) cols.push_back({{r, 1.0}, {r + 1, -1.0}});
      if (i + 1 < k) cols.push_back({{r, 1.0}, {r + k, -1.0}});
    }
  return Matrix::fromColumns(m, cols);
}

TEST(CholeskyTest, OrderingChoiceTakesTheSmallestOperationCount) {
  const Matrix a = gridMatrix(60);
  std::vector<double> flops(5, 0);
  std::vector<int64_t> nnz(5, 0);
  for (int32_t order : {1, 2, 3, 4}) {
    CholSettings s;
    s.order = order;
    Cholesky c;
    ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk);
    EXPECT_EQ(c.stats().orderUsed, order);
    flops[order] = c.stats().flops;
    nnz[order] = c.stats().nnzL;
  }
  // METIS was really asked: its fill differs from minimum degree's.
  EXPECT_NE(nnz[3], nnz[1]);
  Lines lines;
  CholSettings s;
  s.sink = &Lines::sink;
  s.sinkContext = &lines;
  Cholesky c;
  ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk);
  const double best = std::min({flops[1], flops[3], flops[4]});
  EXPECT_EQ(c.stats().flops, best);
  EXPECT_EQ(lines.count("Ordering Perf.:"), 1);
  // Below 750 rows the automatic choice is minimum degree without a try.
  const Matrix small = gridMatrix(20);
  lines.all.clear();
  Cholesky c2;
  ASSERT_EQ(c2.analyse(small.view(), s), kz::ipm::kCholOk);
  EXPECT_EQ(c2.stats().orderUsed, kz::ipm::kOrderMinDegree);
  EXPECT_EQ(lines.count("Ordering Perf.:"), 0);
}

// The dissection order is followed by minimum degree inside its separators:
// a permutation again, and never dearer than the plain METIS order.
TEST(CholeskyTest, SeparatorPassKeepsAPermutationAndNeverAddsWork) {
  for (int32_t k : {30, 45}) {
    const Matrix a = gridMatrix(k);
    Cholesky c;
    CholSettings s;
    s.order = kz::ipm::kOrderNatural;
    ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk);
    kz::ipm::Graph g;
    g.n = a.m;
    g.start.assign(a.m + 1, 0);
    // The grid's graph of M: neighbours left, right, up and down.
    for (int32_t v = 0; v < a.m; ++v) {
      const int32_t i = v / k, j = v % k;
      if (i > 0) g.adj.push_back(v - k);
      if (j > 0) g.adj.push_back(v - 1);
      if (j + 1 < k) g.adj.push_back(v + 1);
      if (i + 1 < k) g.adj.push_back(v + k);
      g.start[v + 1] = static_cast<int64_t>(g.adj.size());
    }
    std::vector<int32_t> xadj(a.m + 1), iperm(a.m), adj(g.adj.begin(), g.adj.end());
    kz::ipm::SVec<int32_t> perm(a.m);
    for (int32_t v = 0; v <= a.m; ++v) xadj[v] = static_cast<int32_t>(g.start[v]);
    int32_t n = a.m, numflag = 0;
    int32_t opt[kz::ipm::kMetisOptionCount] = {1, 3, 1, 2, 0, 1, 100, 2};
    ASSERT_EQ(kz::ipm::metisNodeND(&n, xadj.data(), adj.data(), &numflag, opt, perm.data(), iperm.data()), 1);
    double plain = 0, passed = 0;
    int64_t nz = 0;
    kz::ipm::orderCost(g, perm, plain, nz);
    kz::ipm::SVec<int32_t> nd;
    ASSERT_EQ(kz::ipm::orderNestedDissection(g, nd), kz::ipm::NdStatus::kOk);
    kz::ipm::orderCost(g, nd, passed, nz);
    EXPECT_LE(passed, plain) << k;
    std::vector<int32_t> sorted(nd.begin(), nd.end());
    std::sort(sorted.begin(), sorted.end());
    for (int32_t v = 0; v < a.m; ++v) ASSERT_EQ(sorted[v], v);
  }
}

// On a work pool the whole analysis (dense columns, graph of M, minimum
// degree, dissection, multisection, separator pass, symbolic factor) takes
// its temporaries from the pool and leaves only its results there; the
// order is the one the heap gives.
TEST(CholeskyTest, AnalysisOnAPoolTakesNothingFromTheHeap) {
  const Matrix a = gridMatrix(60);
  kz::WorkPool pool;
  pool.sizeK = 128 * 1024;
  ASSERT_NE(kz::poolOp(pool, kz::kPoolCreate, 0), nullptr);
  const int64_t empty = pool.freeBytes;
  Cholesky ref;
  ASSERT_EQ(ref.analyse(a.view(), CholSettings{}), kz::ipm::kCholOk);
  Cholesky c;
  gNewCount = 0;
  gCountNew = true;
  const int32_t rc = c.analyse(a.view(), CholSettings{}, &pool);
  gCountNew = false;
  ASSERT_EQ(rc, kz::ipm::kCholOk);
#ifdef KZ_COUNT_NEW
  EXPECT_EQ(gNewCount, 0);
#endif
  EXPECT_EQ(c.stats().nnzL, ref.stats().nnzL);
  for (int32_t k = 1; k <= a.m; ++k) ASSERT_EQ(c.perm()[k], ref.perm()[k]) << k;
  // What stays is the factor's memory, not the analysis's temporaries.
  const int64_t used = empty - pool.freeBytes;
  EXPECT_GT(used, 8 * c.stats().nnzL);
  EXPECT_LT(used, 24 * c.stats().nnzL + 400 * static_cast<int64_t>(a.m));
  const auto d = normfix::randomD(a.n, 1e-4, 1e4, 3);
  ASSERT_EQ(c.factor(d.data()), kz::ipm::kCholOk);
  const auto b = normfix::consistentRhs(c, a.m, 5);
  std::vector<double> x(a.m + 1, 0);
  c.solveRefined(b.data(), x.data(), 0);
  EXPECT_LT(normfix::relResidual(c, a.m, b, x), 1e-10);
  c.release();
  EXPECT_EQ(pool.freeBytes, empty);
}

TEST(CholeskyTest, WorkComesFromThePoolAndNotDuringFactorOrSolve) {
  kz::WorkPool pool;
  pool.sizeK = 64 * 1024;
  ASSERT_NE(kz::poolOp(pool, kz::kPoolCreate, 0), nullptr);
  const int64_t empty = pool.freeBytes;
  const Matrix a = randomMatrix(200, 500, 3, 4);
  {
    Cholesky c;
    ASSERT_EQ(c.analyse(a.view(), CholSettings{}, &pool), kz::ipm::kCholOk);
    const int64_t after = pool.freeBytes;
    EXPECT_LT(after, empty);
    const auto d = normfix::randomD(a.n, 1e-4, 1e4, 1);
    ASSERT_EQ(c.factor(d.data()), kz::ipm::kCholOk);
    const auto b = normfix::consistentRhs(c, a.m, 2);
    std::vector<double> x(a.m + 1, 0);
    c.solveRefined(b.data(), x.data(), 0);
    EXPECT_EQ(pool.freeBytes, after);
    c.release();
    EXPECT_EQ(pool.freeBytes, empty);
  }
  // Too small a pool: the memory code, and the pool as it was.
  kz::WorkPool tiny;
  tiny.sizeK = 16;
  ASSERT_NE(kz::poolOp(tiny, kz::kPoolCreate, 0), nullptr);
  const int64_t tinyFree = tiny.freeBytes;
  Cholesky c;
  EXPECT_LT(c.analyse(a.view(), CholSettings{}, &tiny), 0);
  EXPECT_EQ(tiny.freeBytes, tinyFree);
  kz::poolOp(tiny, kz::kPoolFree, 0);
  kz::poolOp(pool, kz::kPoolFree, 0);
}

// A transportation model (sources x sinks, supplies and demands, every
// route priced): its normal matrix has real fill, so the factor has
// supernodes and updates between them.
lpfix::Model transportModel(int32_t sources, int32_t sinks) {
  lpfix::Model md;
  for (int32_t i = 0; i < sources; ++i)
    for (int32_t j = 0; j < sinks; ++j)
      md.cols.push_back({"x" + std::to_string(i) + "_" + std::to_string(j), 0.0, lpfix::kInf,
                         {{0, 1.0 + ((37 * i + 91 * j) % 101) / 10.0}, {1 + i, 1.0}, {1 + sources + j, 1.0}}});
  for (int32_t i = 0; i < sources; ++i) md.rows.push_back({"s" + std::to_string(i), -lpfix::kInf, 10.0 + i});
  for (int32_t j = 0; j < sinks; ++j) md.rows.push_back({"d" + std::to_string(j), 4.0 + j % 3, lpfix::kInf});
  return md;
}

struct ProbeSeen {
  std::atomic<long> calls{0};
  std::atomic<int64_t> poolBytes{-1};
};
ProbeSeen gProbeSeen;

void countInside(const Cholesky& c, bool enter) {
  gInsideChol = enter;
  if (enter) {
    gProbeSeen.calls.fetch_add(1);
    gProbeSeen.poolBytes.store(c.stats().poolBytes);
  }
}

// A barrier solve takes the factor's arrays from the area's work pool and
// allocates nothing inside the numeric factorizations and the solves; the
// solution is still optimal on the model as built. Too small a pool ends
// the solve as out of memory with the memory line, and the area stays
// usable.
TEST(CholeskyTest, BarrierSolveFactorsOnThePoolWithoutHeapAllocation) {
  lpfix::Model md = transportModel(12, 20);
  {
    lpfix::Area ar(20000);
    ASSERT_EQ(ar.init(), 0);
    ASSERT_EQ(ar.clp("Set Barrier Yes"), 0);
    ASSERT_EQ(ar.load(md), 0) << ar.b()->rc;
    const kz::WorkPool& pool = kz::lookupModelArea(ar.b()->area)->pool;
    const int64_t before = pool.freeBytes;
    gInsideNew = 0;
    gProbeSeen.calls = 0;
    gProbeSeen.poolBytes = -1;
    kz::ipm::setCholProbe(&countInside);
    const int16_t fv = ar.solve();
    kz::ipm::setCholProbe(nullptr);
    ASSERT_EQ(fv, 0);
    EXPECT_EQ(ar.modSts, 1);
    EXPECT_EQ(ar.solSts, 1);
    EXPECT_GT(gProbeSeen.calls.load(), 10);  // factorizations and solves ran
    EXPECT_GT(gProbeSeen.poolBytes.load(), 0);  // on the pool, not the heap
    EXPECT_EQ(pool.freeBytes, before);          // and all given back
#ifdef KZ_COUNT_NEW
    EXPECT_EQ(gInsideNew.load(), 0);
#endif
    const lpfix::Residuals r = lpfix::checkSolution(ar, md);
    EXPECT_LT(r.primal, 1e-5);
    EXPECT_LT(r.dual, 1e-6);
  }
  {
    lpfix::Area ar(20000);
    ASSERT_EQ(ar.init(), 0);
    Capture cap(ar.b());
    setenv("KZDevelopment", "1", 1);
    ASSERT_EQ(ar.clp("Set Barrier Yes Set Debug 2"), 0);
    unsetenv("KZDevelopment");
    ASSERT_EQ(ar.load(md), 0) << ar.b()->rc;
    // Leave the pool almost full: the factor cannot be had.
    kz::WorkPool& pool = kz::lookupModelArea(ar.b()->area)->pool;
    ASSERT_NE(kz::poolOp(pool, kz::kPoolAllocate, pool.freeBytes - 2048), nullptr);
    ar.solve();
    EXPECT_NE(ar.modSts, 1);
    EXPECT_EQ(ar.b()->rc, 306);
    const auto texts = cap.texts();
    auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("Not enough memory for building symbolic transpose"));
    EXPECT_TRUE(has("B A R R I E R   A L G O R I T H M   --- O U T   O F   M E M O R Y"));
    // The memory back, the area solves the model again.
    ASSERT_NE(kz::poolOp(pool, kz::kPoolRelease, 1), nullptr);
    ASSERT_EQ(ar.clp(""), 0);
    ASSERT_EQ(ar.load(md), 0) << ar.b()->rc;
    ASSERT_EQ(ar.solve(), 0) << ar.b()->rc;
    EXPECT_EQ(ar.modSts, 1);
  }
}

// Supernodes cut by the width limit share their index lists: a 40 x 40 grid
// (large separators) and a matrix whose normal matrix is full (one wide
// supernode) keep fewer row indices with narrow cuts than one list per
// piece would take, print the compression line, and solve as before.
TEST(CholeskyTest, CutSupernodesShareTheirIndexLists) {
  std::vector<std::vector<std::pair<int32_t, double>>> cols;
  const int32_t m = 90;
  for (int32_t i = 1; i <= m; ++i) cols.push_back({{i, 2.0}});
  std::vector<std::pair<int32_t, double>> full;
  for (int32_t i = 1; i <= m; ++i) full.push_back({i, 1.0 / i});
  cols.push_back(full);
  const Matrix cases[] = {gridMatrix(40), Matrix::fromColumns(m, cols)};
  for (const Matrix& a : cases) {
    int64_t wideEntries = 0;
    for (int32_t width : {240, 7}) {
      Lines trace;
      CholSettings s;
      s.density = -1e9;  // no column is dense
      s.maxSuperWidth = width;
      s.traceSink = &Lines::sink;
      s.sinkContext = &trace;
      Cholesky c;
      ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk);
      const int64_t entries = c.stats().indexEntries;
      EXPECT_LT(entries, c.stats().nnzL);
      if (width == 240) {
        wideEntries = entries;
        EXPECT_EQ(trace.count("Compressing column file"), 0) << a.m;
      } else {
        // Each cut piece keeps only its own columns: the same count as
        // uncut supernodes.
        EXPECT_EQ(entries, wideEntries) << a.m;
        EXPECT_EQ(trace.count("Compressing column file"), 1) << a.m;
      }
      const auto d = normfix::randomD(a.n, 1e-3, 1e3, 17);
      ASSERT_EQ(c.factor(d.data()), kz::ipm::kCholOk);
      const auto b = normfix::consistentRhs(c, a.m, 4);
      std::vector<double> x(a.m + 1, 0);
      c.solveRefined(b.data(), x.data(), 0);
      EXPECT_LT(normfix::relResidual(c, a.m, b, x), 1e-10) << a.m << " width " << width;
      if (a.m == m) {
        const auto ref = denseSolve(a, d, b);
        for (int32_t i = 1; i <= a.m; ++i) EXPECT_NEAR(x[i], ref[i], 1e-8 * (1 + std::fabs(ref[i]))) << i;
      }
    }
  }
}

// METIS allocates its work arrays itself; on a work pool it is called only
// when the pool could hold them. With half that room the dissection reports
// no memory before METIS runs (the ordering then falls back to minimum
// degree with its memory line); with ample room it gives an order.
TEST(CholeskyTest, DissectionNeedsRoomForMetisOnAPool) {
  const int32_t k = 40;
  kz::ipm::Graph g;
  g.n = k * k;
  g.start.assign(g.n + 1, 0);
  for (int32_t v = 0; v < g.n; ++v) {
    const int32_t i = v / k, j = v % k;
    if (i > 0) g.adj.push_back(v - k);
    if (j > 0) g.adj.push_back(v - 1);
    if (j + 1 < k) g.adj.push_back(v + 1);
    if (i + 1 < k) g.adj.push_back(v + k);
    g.start[v + 1] = static_cast<int64_t>(g.adj.size());
  }
  const int64_t need = kz::ipm::metisWorkBytes(g.n, static_cast<int64_t>(g.adj.size()));
  struct Case {
    int64_t room;
    kz::ipm::NdStatus expect;
  } cases[] = {{need / 2, kz::ipm::NdStatus::kNoMemory}, {4 * need, kz::ipm::NdStatus::kOk}};
  for (const Case& t : cases) {
    kz::WorkPool pool;
    pool.sizeK = static_cast<int32_t>(8 * need / 1024);
    ASSERT_NE(kz::poolOp(pool, kz::kPoolCreate, 0), nullptr);
    kz::ipm::SVec<int32_t> perm;
    {
      kz::ipm::CholArena arena(&pool);
      ASSERT_TRUE(arena.beginRegion());
      ASSERT_NE(arena.takeBack(static_cast<size_t>(arena.regionRoom() - t.room), 16), nullptr);
      kz::ipm::ScratchScope scope(arena);
      EXPECT_EQ(kz::ipm::orderNestedDissection(g, perm), t.expect) << t.room;
    }
    if (t.expect == kz::ipm::NdStatus::kOk) {
      std::vector<int32_t> sorted(perm.begin(), perm.end());
      std::sort(sorted.begin(), sorted.end());
      for (int32_t v = 0; v < g.n; ++v) ASSERT_EQ(sorted[v], v);
    }
    kz::poolOp(pool, kz::kPoolFree, 0);
  }
}

TEST(CholeskyTest, BadInputIsRefused) {
  Matrix a = randomMatrix(10, 20, 2, 1);
  a.rowIndex[3] = 11;
  Cholesky c;
  EXPECT_EQ(c.analyse(a.view(), CholSettings{}), kz::ipm::kCholBadInput);
  std::vector<double> d(21, 1), x(11, 0);
  EXPECT_EQ(c.factor(d.data()), kz::ipm::kCholNotAnalysed);
  EXPECT_EQ(c.solve(x.data(), x.data()), kz::ipm::kCholNotAnalysed);
  a.rowIndex[3] = 1;
  ASSERT_EQ(c.analyse(a.view(), CholSettings{}), kz::ipm::kCholOk);
  d[4] = -1;
  EXPECT_EQ(c.factor(d.data()), kz::ipm::kCholBadInput);
}

// Netlib normal matrices: a few small models by default, every model with
// KZ_CHOL_NETLIB=all (or a comma list).
std::vector<std::string> netlibModels() {
  const char* env = std::getenv("KZ_CHOL_NETLIB");
  std::string sel = env ? env : "";
  if (sel.empty()) return {"afiro", "sc50a", "adlittle", "blend", "share2b", "israel", "scagr7", "degen2", "25fv47"};
  std::vector<std::string> out;
  if (sel == "all") {
    const std::string dir = normfix::dataDir("netlib");
    FILE* p = popen(("ls " + dir + " | grep '\\.mps\\.gz$'").c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) {
      std::string f(buf);
      out.push_back(f.substr(0, f.find(".mps.gz")));
    }
    if (p) pclose(p);
    return out;
  }
  size_t at = 0;
  while (at <= sel.size()) {
    const size_t comma = sel.find(',', at);
    out.push_back(sel.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

TEST(CholeskyNetlibTest, NormalMatricesSolveToTheTargetWithEveryOrder) {
  const std::string dir = normfix::dataDir("netlib");
  if (dir.empty() || !netlibsel::fileExists(dir + "/afiro.mps.gz")) GTEST_SKIP() << "netlib data missing";
  const bool all = std::getenv("KZ_CHOL_NETLIB") != nullptr;
  for (const std::string& name : netlibModels()) {
    Matrix a;
    ASSERT_TRUE(normfix::loadModel(dir + "/" + name + ".mps.gz", a)) << name;
    const std::vector<int32_t> orders = all ? std::vector<int32_t>{0} : std::vector<int32_t>{-1, 0, 1, 2, 3, 4};
    for (int32_t order : orders) {
      CholSettings s;
      s.order = order;
      Cholesky c;
      ASSERT_EQ(c.analyse(a.view(), s), kz::ipm::kCholOk) << name;
      int seed = 0;
      for (double spread : {2.0, 1e8}) {
        const auto d = normfix::randomD(a.n, 1 / spread, spread, 100 + ++seed);
        ASSERT_EQ(c.factor(d.data()), kz::ipm::kCholOk) << name;
        const auto b = normfix::consistentRhs(c, a.m, 7 + seed);
        std::vector<double> x(a.m + 1, 0);
        double bmax = 0;
        for (double v : b) bmax = std::max(bmax, std::fabs(v));
        // A target below the default floor: the refinement is really asked
        // to reach the figure checked here.
        // As the barrier's tolerant mode does: conjugate gradients continue
        // when the refinement ends without reaching its target.
        if (c.solveRefined(b.data(), x.data(), -1e-12 * bmax) >= kz::ipm::kRefineBudgetSpent)
          c.solveCg(b.data(), x.data(), -1e-12 * bmax);
        EXPECT_LT(normfix::relResidual(c, a.m, b, x), 1e-10)
            << name << " order " << order << " spread " << spread << " dropped " << c.droppedCount();
      }
    }
  }
}

}  // namespace
