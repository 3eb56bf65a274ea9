// The LP engine's calls for branch and bound: a basis saved, restored and
// carried by a copy of the LP state; column bounds changed and the node
// re-solved with the dual from the current basis; the tableau row of a
// basic variable; the settings of a solve kept apart from the options.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/platform.h"
#include "lp/dual.h"
#include "lp/engine.h"
#include "tests/lp/lp_fixture.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

kz::ModelArea& areaOf(Area& ar) { return *kz::lookupModelArea(ar.b()->area); }

// Covering rows sum_j a_ij x_j >= b_i with positive costs, from a fixed
// pseudo-random sequence.
Model covering(int rows, int cols) {
  uint32_t seed = 777;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<uint32_t>(range));
  };
  Model md;
  for (int j = 0; j < cols; ++j) {
    Model::Col c{"C" + std::to_string(j), 0, kInf, {{0, 1.0 + next(9)}}};
    for (int i = 1; i <= rows; ++i)
      if (next(100) < 12 || (i - 1) % cols == j) c.e.push_back({i, 1.0 + next(5)});
    md.cols.push_back(c);
  }
  for (int i = 1; i <= rows; ++i) md.rows.push_back({"R" + std::to_string(i), 1.0 + next(10), kInf});
  return md;
}

double internalObjective(const kz::LpState& L) {
  double z = 0.0;
  for (int32_t k = 1; k <= L.total; ++k) z += L.cost[static_cast<size_t>(k)] * L.x[static_cast<size_t>(k)];
  return z;
}

// Every row of the working model holds at x within tol, and every variable
// lies within its working bounds.
void expectPrimalFeasible(const kz::LpState& L, double tol) {
  for (int32_t k = 1; k <= L.total; ++k) {
    const size_t u = static_cast<size_t>(k);
    if (k == L.obj) continue;
    EXPECT_GE(L.x[u], L.lower[u] - tol) << "variable " << k;
    EXPECT_LE(L.x[u], L.upper[u] + tol) << "variable " << k;
  }
  std::vector<double> r(static_cast<size_t>(L.ma) + 1, 0.0);
  for (int32_t k = 1; k <= L.total; ++k)
    for (int32_t p = L.cStart[static_cast<size_t>(k)]; p < L.cStart[static_cast<size_t>(k) + 1]; ++p)
      r[static_cast<size_t>(L.cRow[static_cast<size_t>(p)])] += L.cVal[static_cast<size_t>(p)] * L.x[static_cast<size_t>(k)];
  for (int32_t i = 1; i <= L.ma; ++i)
    EXPECT_NEAR(r[static_cast<size_t>(i)], L.rhs[static_cast<size_t>(i)], tol * (1.0 + std::fabs(L.rhs[static_cast<size_t>(i)])))
        << "LU row " << i;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ar_.clp("Mute Yes"), 0);
    md_ = covering(40, 60);
    ASSERT_EQ(ar_.load(md_), 0);
    ASSERT_EQ(ar_.solve(), 0);
    ASSERT_EQ(ar_.modSts, 1);
  }
  Area ar_;
  Model md_;
};

}  // namespace

// A branch on basic columns, re-solved from the root's basis; then the
// root's bounds and basis back, which the dual confirms without a pivot; and
// the same root re-solved in a copy of the LP state.
TEST_F(Engine, BranchResolveRestoreAndCopy) {
  kz::ModelArea& a = areaOf(ar_);
  kz::LpState& L = *a.lp;
  const double z0 = internalObjective(L);
  kz::Basis root;
  kz::saveBasis(a, root);
  ASSERT_EQ(root.col.size(), static_cast<size_t>(L.n));
  const kz::LpState rootState = L;

  std::vector<std::pair<int32_t, double>> branched;
  for (int32_t p = 1; p <= L.ma && branched.size() < 3; ++p) {
    const int32_t k = L.head[static_cast<size_t>(p)];
    if (k > L.n || L.x[static_cast<size_t>(k)] <= 1e-6) continue;
    branched.push_back({k, std::floor(0.5 * L.x[static_cast<size_t>(k)])});
  }
  ASSERT_GE(branched.size(), 2u);
  std::vector<std::pair<double, double>> saved;
  for (auto [k, up] : branched) {
    double lo, u;
    kz::columnBounds(a, k, &lo, &u);
    saved.push_back({lo, u});
    kz::setColumnBounds(a, k, lo, up);
  }
  L.clockBase = kz::plat::tickMs();
  EXPECT_EQ(kz::resolveDual(a, -1e200, 0), kz::kLpOptimal);
  EXPECT_FALSE(L.insideBranch);
  expectPrimalFeasible(L, 1e-7);
  for (auto [k, up] : branched) EXPECT_LE(L.x[static_cast<size_t>(k)], up + 1e-9);
  const double zBranch = internalObjective(L);
  EXPECT_GE(zBranch, z0 - 1e-7 * (1.0 + std::fabs(z0))) << "a branch cannot beat its root";

  // A cutoff the branch cannot reach fathoms it.
  kz::Basis branchBasis;
  kz::saveBasis(a, branchBasis);
  kz::restoreBasis(a, root);
  EXPECT_EQ(kz::resolveDual(a, -(z0 + 0.5 * (zBranch - z0)), 0),
            zBranch > z0 + 1e-6 ? kz::kLpCutoff : kz::kLpOptimal);

  // Root bounds and basis back: optimal at once, the root's objective.
  for (size_t t = 0; t < branched.size(); ++t)
    kz::setColumnBounds(a, branched[t].first, saved[t].first, saved[t].second);
  kz::restoreBasis(a, root);
  EXPECT_EQ(kz::resolveDual(a, -1e200, 0), kz::kLpOptimal);
  EXPECT_EQ(L.dualWork->iterations, 0);
  EXPECT_NEAR(internalObjective(L), z0, 1e-9 * (1.0 + std::fabs(z0)));
  kz::Basis again;
  kz::saveBasis(a, again);
  EXPECT_EQ(again.col, root.col);
  EXPECT_EQ(again.row, root.row);

  // The copy taken at the root: it factorizes afresh and agrees.
  EXPECT_TRUE(rootState.refactor);
  a.lp = std::make_shared<kz::LpState>(rootState);
  kz::restoreBasis(a, root);
  EXPECT_EQ(kz::resolveDual(a, -1e200, 0), kz::kLpOptimal);
  EXPECT_EQ(a.lp->dualWork->iterations, 0);
  EXPECT_NEAR(internalObjective(*a.lp), z0, 1e-9 * (1.0 + std::fabs(z0)));
}

// The tableau row of every basic column equals the entries at its basis
// position of the transformed nonbasic columns (B^-1 a_j).
TEST_F(Engine, TableauRowMatchesTheTransformedColumns) {
  kz::ModelArea& a = areaOf(ar_);
  kz::LpState& L = *a.lp;
  std::vector<double> row, col(static_cast<size_t>(L.ma) + 2, 0.0);
  int rows = 0;
  for (int32_t p = 1; p <= L.ma; ++p) {
    const int32_t k = L.head[static_cast<size_t>(p)];
    if (k > L.n) continue;
    ASSERT_GE(kz::tableauRow(a, k, row), 0);
    const int32_t pos = kz::basisPosition(a, k);
    ASSERT_GT(pos, 0);
    for (int32_t j = 1; j <= L.total; ++j) {
      if (kz::basisPosition(a, j) != 0 || j == L.obj) {
        EXPECT_EQ(row[static_cast<size_t>(j)], 0.0);
        continue;
      }
      std::fill(col.begin(), col.end(), 0.0);
      kz::ftran(a, j, col.data(), 0);
      EXPECT_NEAR(row[static_cast<size_t>(j)], col[static_cast<size_t>(pos)], 1e-9 * (1.0 + std::fabs(col[static_cast<size_t>(pos)])))
          << "basic " << k << " nonbasic " << j;
    }
    ++rows;
  }
  EXPECT_GT(rows, 3);
  // A nonbasic variable has no tableau row.
  for (int32_t j = 1; j <= L.n; ++j)
    if (kz::basisPosition(a, j) == 0) {
      EXPECT_EQ(kz::tableauRow(a, j, row), -1);
      break;
    }
}

// A failed factorization tightens the Markowitz threshold of the solve; the
// caller's option keeps its value, and the next solve starts from it.
TEST_F(Engine, TighteningLivesInTheSolveNotInTheOptions) {
  kz::ModelArea& a = areaOf(ar_);
  const double option = a.opt.markowitz;
  kz::tightenMarkowitz(a);
  EXPECT_EQ(a.opt.markowitz, option);
  EXPECT_GT(a.lp->settings.markowitz, option);
  ASSERT_TRUE(kz::prepareLp(a));
  EXPECT_EQ(a.lp->settings.markowitz, option);
}
