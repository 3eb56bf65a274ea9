// Rows of a search copy's own: a copy of a solved knapsack gets a row that
// allows at most `limit` items; the copy's search then finds the best
// packing of at most that many items (checked against all such packings on
// the caller's model), the rows can be rewritten from one search to the
// next, and the owner's model and LP state stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "mip/parallel_search.h"
#include "mip/search_impl.h"
#include "mip/spare_rows.h"
#include "model/area.h"
#include "tests/mip/mip_fixture.h"
#include "tests/mip/parallel_models.h"

namespace {

using lpfix::Model;

// The best objective over item sets of at most `limit` items that fit every
// row of md (all rows are capacities, all columns binaries).
double bestWithAtMost(const Model& md, int limit) {
  const int n = static_cast<int>(md.cols.size());
  double best = 0.0;
  std::vector<int> pick;
  auto fits = [&]() {
    for (size_t r = 0; r < md.rows.size(); ++r) {
      double w = 0.0;
      for (const int j : pick)
        for (const auto& e : md.cols[static_cast<size_t>(j)].e)
          if (e.first == static_cast<int32_t>(r) + 1) w += e.second;
      if (w > md.rows[r].up + 1e-9) return false;
    }
    return true;
  };
  auto value = [&]() {
    double v = 0.0;
    for (const int j : pick)
      for (const auto& e : md.cols[static_cast<size_t>(j)].e)
        if (e.first == 0) v += e.second;
    return v;
  };
  auto walk = [&](auto&& self, int from) -> void {
    if (fits()) best = std::max(best, value());
    if (static_cast<int>(pick.size()) == limit) return;
    for (int j = from; j < n; ++j) {
      pick.push_back(j);
      self(self, j + 1);
      pick.pop_back();
    }
  };
  walk(walk, 0);
  return best;
}

TEST(SpareRows, ARowOfACopysOwnRestrictsItsSearchAndLeavesTheOwnerAlone) {
  const Model proto = parfix::knapsack(24, 7);
  Model md = proto;
  lpfix::Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.clp("Set IntGap 0"), 0);
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_EQ(ar.modSts, 1);
  const double serial = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
  kz::ModelArea& a = *kz::lookupModelArea(ar.b()->area);
  const int32_t total = a.lp->total, ma = a.lp->ma, storeTotal = a.store.total;
  const size_t entries = a.lp->cRow.size();
  const int32_t n = a.store.n;
  std::vector<int32_t> columns;
  for (int32_t j = 1; j <= n; ++j) columns.push_back(j);

  std::vector<uint32_t> kind, flags2;
  std::unique_ptr<kz::ModelArea> c = kz::copyAreaForSearch(a, kind, flags2);
  c->opt.maxCpu = 1;
  c->opt.sprouts = 0;
  c->opt.multiSolver = 0;
  kz::SpareRows rows;
  rows.make(*c, kind, flags2, 2, columns);
  EXPECT_EQ(c->lp->total, total + 2);
  EXPECT_EQ(c->lp->ma, ma + 2);
  kz::MipSearch s(*c);
  // The rows are rewritten for each limit (the second row stays empty).
  for (const int limit : {3, 1, 2, 0, 24}) {
    kz::NodeLp& lp = s.lp;
    double shift = 0.0;
    for (int32_t j = 1; j <= n; ++j) {
      // The owner's LP holds its incumbent: the copy's columns are free again.
      const double lo = lp.internalValue(j, 0.0), up = lp.internalValue(j, 1.0);
      lp.setBounds(j, std::min(lo, up), std::max(lo, up));
      rows.set(0, j, lp.slope(j));
      shift += lp.callerValue(j, 0.0);
    }
    rows.setRhs(0, limit - shift);
    rows.apply();
    ASSERT_EQ(lp.resolve(kz::kMinusInf, 0), kz::NodeLpResult::kOptimal) << limit;
    s.run();
    ASSERT_GT(s.solutions, 0) << limit;
    // The solution on the caller's model: whole items, within the row's
    // limit and every capacity, and the best such packing.
    int items = 0;
    double value = 0.0;
    std::vector<double> load(md.rows.size(), 0.0);
    for (int32_t j = 1; j <= n; ++j) {
      const double x = s.incCaller[static_cast<size_t>(j)];
      ASSERT_NEAR(x, std::round(x), 1e-6) << limit;
      if (x < 0.5) continue;
      ++items;
      for (const auto& e : proto.cols[static_cast<size_t>(j - 1)].e) {
        if (e.first == 0) value += e.second;
        else load[static_cast<size_t>(e.first - 1)] += e.second;
      }
    }
    EXPECT_LE(items, limit);
    for (size_t r = 0; r < load.size(); ++r) EXPECT_LE(load[r], proto.rows[r].up + 1e-6) << limit;
    EXPECT_NEAR(value, limit >= 24 ? serial : bestWithAtMost(proto, limit), 1e-6) << limit;
  }

  // The owner: its LP state and store as they were, and its solution reads
  // back as before on the caller's model.
  EXPECT_EQ(a.lp->total, total);
  EXPECT_EQ(a.lp->ma, ma);
  EXPECT_EQ(a.lp->cRow.size(), entries);
  EXPECT_EQ(a.store.total, storeTotal);
  EXPECT_NEAR(mipfix::checkIncumbent(ar, mipfix::originalOf(md)), serial, 1e-7);
}

}  // namespace
