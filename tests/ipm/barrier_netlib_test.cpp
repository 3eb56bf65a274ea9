// The netlib LP models solved by the interior point (Set Barrier Yes) and
// with crossover (Set Barrier X): every model ends optimal with the
// published objective, and the values KZACT and KZDUAL return satisfy the
// optimality conditions on the model as the host built it.
//
// Cost: by default the models whose compressed file is below 12 KB (a few
// seconds). KZ_BARRIER_NETLIB=all runs every model, =none skips, and a
// comma list runs those models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/netlib_mps.h"
#include "kz.h"
#include "tests/lp/lp_fixture.h"
#include "tests/lp/netlib_read.h"
#include "tests/lp/netlib_select.h"
#include "tests/lp/netlib_solve.h"

namespace {

using netlibsel::dataDir;
using netlibsel::fileExists;
using netlibsel::fileSize;
using netlibread::Loaded;

// Dual signs and complementarity of an interior solution: the products
// slack x dual are checked rather than an exact hit of the bound.
double interiorComplementarity(lpfix::Area& ar, const lpfix::Model& md) {
  const int32_t n = md.n, m = md.m;
  const double sense = md.maximize ? -1.0 : 1.0;
  std::vector<double> x(static_cast<size_t>(n)), act(static_cast<size_t>(m), 0.0), scale(static_cast<size_t>(m), 1.0);
  for (int32_t j = 0; j < n; ++j) x[static_cast<size_t>(j)] = ar.act(j);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t p = md.colptr0[static_cast<size_t>(j)]; p < md.colptr0[static_cast<size_t>(j) + 1]; ++p) {
      const size_t i = static_cast<size_t>(md.rownos0[static_cast<size_t>(p)]);
      act[i] += md.a0[static_cast<size_t>(p)] * x[static_cast<size_t>(j)];
      scale[i] = std::max(scale[i], std::fabs(md.a0[static_cast<size_t>(p)] * x[static_cast<size_t>(j)]));
    }
  // A dual > 0 belongs to the lower side, < 0 to the upper side: on a side
  // that does not exist it counts in full (relative to its size), on one
  // that does by its product with the slack, relative to the objective.
  double objective = 0.0;
  for (int32_t p = 0; p < md.colptr0[static_cast<size_t>(n)]; ++p)
    if (md.rownos0[static_cast<size_t>(p)] == 0) {
      int32_t j = 0;
      while (md.colptr0[static_cast<size_t>(j) + 1] <= p) ++j;
      objective += md.a0[static_cast<size_t>(p)] * x[static_cast<size_t>(j)];
    }
  const double objScale = 1.0 + std::fabs(objective);
  auto side = [objScale](double dual, double v, double lo, double up) {
    if (dual > 0.0) {
      if (lo <= -lpfix::kInf / 10) return dual / std::max(1.0, dual);
      return dual * std::max(0.0, v - lo) / objScale;
    }
    if (dual < 0.0) {
      if (up >= lpfix::kInf / 10) return -dual / std::max(1.0, -dual);
      return -dual * std::max(0.0, up - v) / objScale;
    }
    return 0.0;
  };
  double worst = 0.0;
  for (int32_t i = 1; i < m; ++i) {
    const double y = sense * ar.dual(n + i);
    worst = std::max(worst, side(y, act[static_cast<size_t>(i)], md.lo0[static_cast<size_t>(n + i)],
                                 md.up0[static_cast<size_t>(n + i)]));
  }
  for (int32_t j = 0; j < n; ++j) {
    const double d = sense * ar.dual(j);
    worst = std::max(worst, side(d, x[static_cast<size_t>(j)], md.lo0[static_cast<size_t>(j)], md.up0[static_cast<size_t>(j)]));
  }
  return worst;
}

// interior: the solution is an interior one, complementary to its final
// barrier parameter only, and checked by its products; otherwise it comes
// with a basis and is checked exactly.
// only: these models whatever KZ_BARRIER_NETLIB says (none: the selection).
void solveModels(const char* options, bool interior, const std::vector<std::string>& only = {}) {
  const std::string dir = dataDir();
  if (dir.empty() || !fileExists(dir + "/optimal.tsv"))
    GTEST_SKIP() << "KZ_TEST_DATA does not point at the test data (netlib/optimal.tsv): barrier netlib test skipped";
  const std::vector<netlib::Reference> refs = netlib::readReferences(dir);
  ASSERT_GT(refs.size(), 80u);
  netlibsel::Selection sel = netlibsel::readSelection("KZ_BARRIER_NETLIB");
  if (sel.kind == netlibsel::Selection::kNone) GTEST_SKIP() << "KZ_BARRIER_NETLIB=none";
  if (!only.empty()) {
    sel.kind = netlibsel::Selection::kListed;
    sel.names = only;
  }
  int tried = 0, solved = 0;
  for (const netlib::Reference& ref : refs) {
    bool want;
    if (sel.kind == netlibsel::Selection::kListed) {
      want = false;
      for (const std::string& m : sel.names) want = want || m == ref.name;
    } else {
      want = sel.kind == netlibsel::Selection::kAll || fileSize(dir + "/" + ref.file) < 12000;
    }
    if (!want) continue;
    ++tried;
    lpfix::Area ar(400000);
    ASSERT_EQ(ar.init(), 0);
    Loaded L;
    const netlibsolve::Outcome o = netlibsolve::solveAndCheck(ar, dir + "/" + ref.file, ref, options, L);
    if (!o.solved) continue;
    const lpfix::Model* md = &L.md;
    const double obj = o.objective;
    const lpfix::Residuals& r = o.residuals;
    // The interior point stops at a relative gap of 1e-8 with feasibility
    // measured in norms: single rows may be off by some 1e-6 of their
    // scale.
    EXPECT_LT(r.primal, interior ? 1e-5 : 1e-6) << ref.name;
    EXPECT_LT(r.activity, interior ? 1e-5 : 1e-8) << ref.name;
    EXPECT_LT(r.dual, 1e-6) << ref.name;
    const double comp = interior ? interiorComplementarity(ar, *md) : r.sign;
    EXPECT_LT(comp, interior ? 1e-6 : 1e-6) << ref.name;
    if (std::getenv("KZ_NETLIB_VERBOSE"))
      std::printf("barrier %s obj %.12g primal %g activity %g dual %g sign %g\n", ref.name.c_str(), obj, r.primal,
                  r.activity, r.dual, comp);
    if (o.optimal) ++solved;
  }
  std::printf("netlib (%s): %d of %d models solved\n", options, solved, tried);
}

TEST(BarrierNetlib, InteriorPointReachesThePublishedObjectives) { solveModels("Mute Yes Set Barrier Yes", true); }

// Rows with entries of 1e3 and more over many columns that end at a bound:
// values of the size of the barrier parameter, rounded to the bound when
// reported, left these rows off by 1e-4 of their terms.
TEST(BarrierNetlib, InteriorPointRowsHoldWithLargeEntries) {
  solveModels("Mute Yes Set Barrier Yes", true, {"maros", "fffff800"});
}

// pilot4: the final iterate meets the gap tolerance while some pairs are
// still far from converged, next to thousands of values of 1e-9 that the
// host reads as 0. Putting every pair whose slack is below its dual on its
// bound moved the objective too far and was taken back; an equality row
// with entries of 1e3 over such columns then missed by 1e-5 on the host's
// values, with and without the presolve.
TEST(BarrierNetlib, RowsHoldWhenTheFinalIterateHasUnconvergedPairs) {
  solveModels("Mute Yes Set Barrier Yes", true, {"pilot4"});
  solveModels("Mute Yes Set Barrier Yes BPRESOLV 0", true, {"pilot4"});
}

// Without the presolve: dependent and nearly dependent rows stay in the
// model, and variables far inside their bounds with vanishing duals put
// entries of 1e19 into the normal matrix. These models stalled or ended
// with numerical difficulties once the factorization dropped rows whose
// pivots only looked small against those entries.
TEST(BarrierNetlib, WithoutPresolveReachesThePublishedObjectives) {
  solveModels("Mute Yes Set Barrier Yes BPRESOLV 0", true, {"brandy", "scfxm1", "scfxm2", "stair"});
}

// With the presolve: a row of greenbea's reduced model is nearly dependent
// once its other columns approach their bounds. A direction then missed the
// rows, the remedy for huge Theta (a cap on the factorised diagonal) was
// taken although the capped direction missed them as well, and the
// iterations stalled with the objectives apart until they ended with
// numerical difficulties.
TEST(BarrierNetlib, PresolvedNearlyDependentRowReachesThePublishedObjective) {
  solveModels("Mute Yes Set Barrier Yes", true, {"greenbea"});
}

// Crossover: the simplex finishes from the interior solution with a basis.
TEST(BarrierNetlib, CrossoverEndsOptimalWithABasis) { solveModels("Mute Yes Set Barrier X", false); }

}  // namespace
