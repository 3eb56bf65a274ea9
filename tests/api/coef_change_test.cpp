// KZSETSC, KZGETSC and KZUNDO as a host calls them, on random models that
// the load scales and presolves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../lp/lp_fixture.h"
#include "kz.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

// A random LP with badly scaled entries (so that scaling acts), a few
// singleton and empty rows (so that presolve acts), every column boxed.
Model randomModel(uint32_t seed) {
  std::mt19937 g(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  auto val = [&]() {
    const double v = uni(1, 9) * std::pow(10.0, uni(-3, 3)) * 1.37;
    return uni(0, 1) ? v : -v;
  };
  Model md;
  const int n = uni(2, 10), m = uni(2, 8);
  for (int r = 1; r <= m; ++r) {
    Model::Row row{"R" + std::to_string(r), -kInf, kInf};
    switch (uni(0, 3)) {
      case 0: row.up = val() + 100; break;
      case 1: row.lo = -100 - uni(0, 50); break;
      case 2: row.lo = -10, row.up = 10 + uni(0, 10); break;
      default: row.up = 1000; break;
    }
    md.rows.push_back(row);
  }
  for (int j = 1; j <= n; ++j) {
    Model::Col c{"C" + std::to_string(j), -uni(0, 5), uni(1, 20), {}};
    c.e.push_back({0, val()});
    for (int r = 1; r <= m; ++r)
      if (uni(0, 2) == 0 || (r == 1 && j == 1)) c.e.push_back({r, val()});
    // Entries not in row order now and then.
    if (c.e.size() > 2 && uni(0, 1)) std::swap(c.e[1], c.e.back());
    md.cols.push_back(c);
  }
  return md;
}

struct Snapshot {
  std::vector<double> a, lo, up;
  std::vector<int32_t> rownos, colptr, status;
};

Snapshot take(const Model& md) {
  const size_t nnz = static_cast<size_t>(md.colptr[static_cast<size_t>(md.n)]);
  return {std::vector<double>(md.a.begin(), md.a.begin() + static_cast<long>(nnz)), md.bndmin, md.bndmax,
          std::vector<int32_t>(md.rownos.begin(), md.rownos.begin() + static_cast<long>(nnz)),
          std::vector<int32_t>(md.colptr.begin(), md.colptr.begin() + md.n + 1), md.status};
}

// The solve leaves its final basis in the status words (bits 0x1 and 0x2)
// as the start of the next load, and its marks (0x200, 0x4000): the rest
// of each word stays.
Snapshot withoutBasisMarks(Snapshot x) {
  for (int32_t& w : x.status) w &= ~(3 | 0x200 | 0x4000);
  return x;
}

bool sameBytes(const Snapshot& x, const Snapshot& y, bool tell = false) {
  auto eq = [tell](const auto& u, const auto& v) {
    const bool same = u.size() == v.size() && std::memcmp(u.data(), v.data(), u.size() * sizeof(u[0])) == 0;
    if (!same && tell)
      for (size_t k = 0; k < u.size(); ++k)
        if (std::memcmp(&u[k], &v[k], sizeof u[k]) != 0) std::printf("  differs at %zu: %g vs %g\n", k, (double)u[k], (double)v[k]);
    return same;
  };
  return eq(x.a, y.a) && eq(x.lo, y.lo) && eq(x.up, y.up) && eq(x.rownos, y.rownos) && eq(x.colptr, y.colptr) &&
         eq(x.status, y.status);
}

TEST(Undo, GivesTheArraysBackByteForByteAfterScaling) {
  int changedByLoad = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    Model md = randomModel(seed);
    Area ar;
    md.build();
    const Snapshot before = take(md);
    ASSERT_EQ(KZLOAD(ar.b(), md.m, md.n, md.a.data(), md.rownos.data(), md.colptr.data(), md.bndmin.data(),
                     md.bndmax.data(), md.status.data(), md.namePtr.data()),
              0);
    ar.solve();
    if (!sameBytes(take(md), before)) ++changedByLoad;
    ASSERT_EQ(KZUNDO(ar.b()), 0);
    EXPECT_EQ(ar.b()->rc, 8);
    ASSERT_TRUE(sameBytes(withoutBasisMarks(take(md)), withoutBasisMarks(before), true)) << "seed " << seed;
    // A new load of the same arrays is accepted.
    EXPECT_EQ(KZLOAD(ar.b(), md.m, md.n, md.a.data(), md.rownos.data(), md.colptr.data(), md.bndmin.data(),
                     md.bndmax.data(), md.status.data(), md.namePtr.data()),
              0);
  }
  EXPECT_GT(changedByLoad, 50) << "the load should have scaled most of these models in place";
}

// A triplet model replacing a solved one hands the caller's arrays back.
TEST(Undo, ATripletModelAfterALoadGivesTheArraysBack) {
  Model md = randomModel(7);
  Area ar;
  md.build();
  const Snapshot before = take(md);
  ASSERT_EQ(KZLOAD(ar.b(), md.m, md.n, md.a.data(), md.rownos.data(), md.colptr.data(), md.bndmin.data(),
                   md.bndmax.data(), md.status.data(), md.namePtr.data()),
            0);
  ar.solve();
  const char rows[] = "OBJ     R1      ";
  const char cols[] = "X1      X1      ";
  const double coef[] = {1.0, 1.0};
  ASSERT_EQ(KZRCCI(ar.b(), rows, cols, coef, 8, 8, 2, 10, 10, 100, 0), 0);
  EXPECT_TRUE(sameBytes(withoutBasisMarks(take(md)), withoutBasisMarks(before), true));
}

TEST(Undo, DoesNothingBeforeALoad) {
  Area ar;
  EXPECT_EQ(KZUNDO(ar.b()), 0);
  EXPECT_EQ(ar.b()->rc, 2);
}

// Coefficient and bound changes then a solve agree with a fresh load of the
// changed arrays; so does a second change of a bound after that solve. With
// Set COPYDATA the caller's arrays stay untouched throughout.
TEST(SetCoefficient, ChangedModelSolvesAsAFreshLoad) {
  int compared = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    const bool copies = seed % 2 == 0;
    Model md = randomModel(seed + 500);
    Area ar;
    if (copies) ASSERT_EQ(ar.clp("Set COPYDATA Yes"), 0);
    ASSERT_EQ(ar.load(md), 0);
    const std::vector<double> givenA = md.a, givenLo = md.bndmin, givenUp = md.bndmax;
    const std::vector<int32_t> givenRows = md.rownos;
    ar.solve();
    std::mt19937 g(seed);
    // A stored coefficient of a random column (its objective one too).
    const int32_t j = static_cast<int32_t>(g() % static_cast<uint32_t>(md.n));
    auto& col = md.cols[static_cast<size_t>(j)];
    auto& e = col.e[g() % col.e.size()];
    const double amount = e.second * -1.5 + 0.25;
    ASSERT_EQ(KZSETSC(ar.b(), e.first, j, amount), 0) << seed;
    double back = 0;
    int32_t r = e.first, c = j;
    ASSERT_EQ(KZGETSC(ar.b(), 3, &r, &c, &back), 0);
    EXPECT_EQ(back, amount) << "the look-up gives the caller's value back";
    e.second = amount;
    col.e[0].second *= 0.5;
    ASSERT_EQ(KZSETSC(ar.b(), 0, j, col.e[0].second), 0);
    // A row's bounds.
    const int32_t row = 1 + static_cast<int32_t>(g() % static_cast<uint32_t>(md.m - 1));
    auto& rw = md.rows[static_cast<size_t>(row - 1)];
    rw.up = rw.up < kInf ? rw.up + 3.0 : 50.0;
    ASSERT_EQ(KZSETSC(ar.b(), 1, md.n + row, rw.up), 0);
    for (int round = 0; round < 2; ++round) {
      if (round == 1) {
        rw.up += 1.0;
        ASSERT_EQ(KZSETSC(ar.b(), 1, md.n + row, rw.up), 0);
      }
      ar.solve();
      if (copies) {
        EXPECT_EQ(std::memcmp(md.a.data(), givenA.data(), givenA.size() * sizeof(double)), 0) << seed;
        EXPECT_EQ(md.rownos, givenRows) << seed;
        EXPECT_EQ(std::memcmp(md.bndmin.data(), givenLo.data(), givenLo.size() * sizeof(double)), 0) << seed;
        EXPECT_EQ(std::memcmp(md.bndmax.data(), givenUp.data(), givenUp.size() * sizeof(double)), 0) << seed;
      }
      Model changed = md;
      Area fresh;
      ASSERT_EQ(fresh.load(changed), 0);
      fresh.solve();
      EXPECT_EQ(ar.modSts, fresh.modSts) << seed << " round " << round;
      EXPECT_EQ(ar.solSts, fresh.solSts) << seed << " round " << round;
      if (fresh.modSts == 1) {
        ++compared;
        EXPECT_NEAR(ar.act(md.n), fresh.act(md.n), 1e-7 * (1 + std::fabs(fresh.act(md.n)))) << seed;
        Model check = md;
        check.build();
        const lpfix::Residuals res = lpfix::checkSolution(ar, check);
        EXPECT_LT(res.primal, 1e-7) << seed;
      }
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(compared, 60);
}

TEST(SetCoefficient, Refusals) {
  Model md;
  md.cols = {{"X1", 0, 10, {{0, 1.0}, {1, 2.0}}}, {"X2", 0, 10, {{0, 1.0}, {2, 3.0}}}};
  md.rows = {{"R1", -kInf, 8}, {"R2", 1, kInf}};
  Area ar;
  EXPECT_EQ(KZSETSC(ar.b(), 1, 0, 2.0), 1) << "nothing loaded";
  ASSERT_EQ(ar.load(md), 0);
  struct Case {
    int32_t r, c;
    double amount;
    int16_t fv;
    int32_t rc;
  };
  const Case cases[] = {
      {2, 0, 0.0, 0, 4},     // an entry the column does not store, amount 0: nothing to do
      {2, 0, 1.0, 1, 903},   // ... amount 1: refused
      {3, 0, 1.0, 1, 902},   // no such row
      {1, 2, 1.0, 1, 903},   // the objective row as an item
      {1, 5, 1.0, 1, 903},   // no such item
      {1, 0, 2e23, 1, 903},  // not a coefficient
      {1, 4, -1e23, 1, 903}, // an upper bound of minus infinity
      {1, 4, 1e23, 0, 4},    // an infinite upper bound
  };
  for (const Case& k : cases) {
    EXPECT_EQ(KZSETSC(ar.b(), k.r, k.c, k.amount), k.fv) << k.r << " " << k.c;
    EXPECT_EQ(ar.b()->rc, k.rc) << k.r << " " << k.c;
    KZCLP(ar.b(), "");  // back to a clean code
    ASSERT_EQ(ar.load(md), 0);
  }
}

// The column walk gives each stored entry of a column once in stored order;
// the row walks together give every structural entry once.
TEST(GetCoefficient, WalksVisitEveryEntryOnce) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    Model md = randomModel(seed + 900);
    Area ar;
    ASSERT_EQ(KZCLP(ar.b(), "Presolve No"), 0);
    ASSERT_EQ(ar.load(md), 0);
    std::map<std::pair<int32_t, int32_t>, double> want;
    for (int32_t j = 0; j < md.n; ++j)
      for (auto [r, v] : md.cols[static_cast<size_t>(j)].e) want[{r, j}] = v;
    std::map<std::pair<int32_t, int32_t>, double> byCol, byRow;
    for (int32_t j = 0; j < md.n; ++j) {
      int32_t r = 0, c = j;
      double v = 0;
      ASSERT_EQ(KZGETSC(ar.b(), 0, &r, &c, &v), 0);
      EXPECT_EQ(r, -1);
      size_t k = 0;
      while (KZGETSC(ar.b(), 2, &r, &c, &v) == 0) {
        ASSERT_LT(k, md.cols[static_cast<size_t>(j)].e.size());
        EXPECT_EQ(r, md.cols[static_cast<size_t>(j)].e[k].first) << "stored order";
        EXPECT_EQ(c, j);
        EXPECT_TRUE(byCol.emplace(std::make_pair(r, c), v).second);
        ++k;
      }
    }
    for (int32_t row = 0; row < md.m; ++row) {
      int32_t r = row, c = 0;
      double v = 0;
      ASSERT_EQ(KZGETSC(ar.b(), 1, &r, &c, &v), 0);
      while (KZGETSC(ar.b(), 2, &r, &c, &v) == 0) EXPECT_TRUE(byRow.emplace(std::make_pair(r, c), v).second);
    }
    ASSERT_EQ(byCol.size(), want.size());
    ASSERT_EQ(byRow.size(), want.size());
    for (auto& [k, v] : want) {
      EXPECT_NEAR(byCol[k], v, 1e-12 * std::fabs(v)) << seed;
      EXPECT_NEAR(byRow[k], v, 1e-12 * std::fabs(v)) << seed;
    }
    int32_t r = 1, c = md.n;  // past the last column
    double v = 0;
    EXPECT_EQ(KZGETSC(ar.b(), 3, &r, &c, &v), 1);
    EXPECT_EQ(ar.b()->rc, 904);
    if (HasFailure()) return;
  }
}

}  // namespace
