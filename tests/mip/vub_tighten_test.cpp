// Variable-upper-bound rows F - b I <= 0 whose flow F cannot reach b: the
// integer presolve takes F's bound as I's coefficient. The relaxation
// rises, the optimum stays that of the model without the presolve, and the
// caller's coefficients are reported, given back and used for the check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mip/search.h"
#include "model/area.h"
#include "model/coef_records.h"
#include "tests/mip/mip_fixture.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;
constexpr int32_t kInt = mipfix::kInteger;

struct Vub {
  Model md;
  int32_t v1 = 0, v2 = 0, v3 = 0, v4 = 0;  // rows
  int32_t i1 = 0, i2 = 0, i3 = 0, i4 = 0;  // binaries (caller index)
};

// Twelve rows 2 x_k + 2 x_(k+1) >= 3 + k % 3 over integers in [0, 6] (so
// that the model is large enough to be reduced), and a fixed-charge demand
// of 8 over four arcs: F1 <= 4 by its bound, F2 <= 5 and F3 <= 6 through
// rows with slacks, F4 <= 10 with a row coefficient of 3 that stays.
Vub vubModel() {
  Vub v;
  Model& md = v.md;
  for (int k = 1; k <= 13; ++k) {
    Model::Col c{"X" + std::to_string(k), 0.0, 6.0, {{0, 1.0 + k % 3}}, kInt};
    if (k <= 12) c.e.push_back({k, 2.0});
    if (k >= 2) c.e.push_back({k - 1, 2.0});
    md.cols.push_back(c);
  }
  for (int k = 1; k <= 12; ++k) md.rows.push_back({"R" + std::to_string(k), 3.0 + k % 3, kInf});
  auto row = [&](const char* name, double lo, double up) {
    md.rows.push_back({name, lo, up});
    return static_cast<int32_t>(md.rows.size());
  };
  auto col = [&](const char* name, double lo, double up, std::vector<std::pair<int32_t, double>> e, int32_t st) {
    md.cols.push_back({name, lo, up, std::move(e), st});
    return static_cast<int32_t>(md.cols.size()) - 1;
  };
  const int32_t dem = row("DEM", 8.0, kInf);
  const int32_t cap2 = row("CAP2", -kInf, 5.0);
  const int32_t cap3 = row("CAP3", -kInf, 6.0);
  v.v1 = row("V1", -kInf, 0.0);  // F1 - 100 I1 <= 0
  v.v2 = row("V2", -kInf, 0.0);  // F2 - 100 I2 <= 0
  v.v3 = row("V3", 0.0, kInf);   // 100 I3 - F3 >= 0
  v.v4 = row("V4", -kInf, 0.0);  // F4 - 3 I4 <= 0: F4 reaches 10
  col("F1", 0, 4, {{0, 1.0}, {dem, 1.0}, {v.v1, 1.0}}, 0);
  col("F2", 0, kInf, {{0, 2.0}, {dem, 1.0}, {cap2, 1.0}, {v.v2, 1.0}}, 0);
  col("F3", 0, kInf, {{0, 1.5}, {dem, 1.0}, {cap3, 1.0}, {v.v3, -1.0}}, 0);
  col("F4", 0, 10, {{0, -1.0}, {v.v4, 1.0}}, 0);
  col("S2", 0, kInf, {{cap2, 1.0}}, 0);
  col("S3", 0, kInf, {{cap3, 1.0}}, 0);
  v.i1 = col("I1", 0, 1, {{0, 10.0}, {v.v1, -100.0}}, kInt);
  v.i2 = col("I2", 0, 1, {{0, 3.0}, {v.v2, -100.0}}, kInt);
  v.i3 = col("I3", 0, 1, {{0, 12.0}, {v.v3, 100.0}}, kInt);
  v.i4 = col("I4", 0, 1, {{0, 1.0}, {v.v4, -3.0}}, kInt);
  return v;
}

struct Outcome {
  double obj = 0.0;
  double rootBound = 0.0;  // best bound of a search stopped at its first node
};

Outcome solve(const std::string& options, bool checkRecords) {
  Vub v = vubModel();
  Outcome o;
  {
    Area ar;
    EXPECT_EQ(ar.clp(("Mute Yes Set NodeLimit 1 " + options).c_str()), 0);
    EXPECT_EQ(ar.load(v.md), 0);
    EXPECT_EQ(ar.solve(), 0);
    const kz::MipState* st = kz::mipStateIf(*kz::lookupModelArea(ar.b()->area));
    EXPECT_NE(st, nullptr);
    if (st) o.rootBound = st->bestBound;
  }
  Area ar;
  EXPECT_EQ(ar.clp(("Mute Yes " + options).c_str()), 0);
  EXPECT_EQ(ar.load(v.md), 0);
  const kz::ModelArea& a = *kz::lookupModelArea(ar.b()->area);
  if (checkRecords) {
    // F1, F2, F3 cannot pass 4, 5, 6: those are I's coefficients now, and
    // the look-ups report the caller's 100; V4 keeps its 3.
    const std::vector<std::pair<int32_t, int32_t>> changed = {{v.v1, v.i1}, {v.v2, v.i2}, {v.v3, v.i3}};
    for (auto [r, c] : changed) {
      double before = 0.0;
      EXPECT_TRUE(kz::recordedCoefficient(a.store, r, c + 1, &before)) << "row " << r;
      EXPECT_EQ(std::fabs(before), 100.0) << "row " << r;
    }
    double before = 0.0;
    EXPECT_FALSE(kz::recordedCoefficient(a.store, v.v4, v.i4 + 1, &before));
  }
  EXPECT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1) << options;
  EXPECT_EQ(ar.solSts, 1) << options;
  o.obj = mipfix::checkIncumbent(ar, mipfix::originalOf(v.md));
  EXPECT_NEAR(ar.act(v.md.n), o.obj, 1e-7 * (1.0 + std::fabs(o.obj))) << options;
  // The caller's coefficients are back: the rows report the caller's
  // activities.
  EXPECT_EQ(a.store.coefRecords, nullptr);
  const int32_t f = v.i1 - 6;  // F1
  EXPECT_NEAR(ar.act(v.md.n + v.v1), ar.act(f) - 100.0 * ar.act(v.i1), 1e-9);
  EXPECT_NEAR(ar.act(v.md.n + v.v2), ar.act(f + 1) - 100.0 * ar.act(v.i2), 1e-9);
  EXPECT_NEAR(ar.act(v.md.n + v.v3), 100.0 * ar.act(v.i3) - ar.act(f + 2), 1e-9);
  return o;
}

TEST(VubTighten, RootBoundRisesAndTheOptimumStays) {
  const Outcome on = solve("", true);
  const Outcome off = solve("MPRESOLV No", false);
  EXPECT_NEAR(on.obj, off.obj, 1e-7 * (1.0 + std::fabs(off.obj)));
  EXPECT_GT(on.rootBound, off.rootBound + 1.0) << on.rootBound << " vs " << off.rootBound;
  EXPECT_LE(on.rootBound, on.obj + 1e-7);
}

// Random fixed-charge models: flows bounded by their own bounds or by
// capacity rows over groups of arcs, demand rows, and one switch row per
// arc in one of four forms (F - M I <= 0, M I - F >= 0, 2 F - 2 M I <= 0,
// and a row with a nonzero side the step leaves alone); some flows are
// integers. The optimum (or the infeasibility) is the one without the
// presolve. KZ_MIP_RANDOM=n runs n models instead of 40.
TEST(VubTighten, RandomFixedChargeModelsKeepTheirOptimum) {
  const char* count = std::getenv("KZ_MIP_RANDOM");
  const int models = count ? std::atoi(count) : 40;
  mipfix::XorShift rng;
  auto pick = [&](int lo, int hi) { return rng.pick(lo, hi); };
  int solved = 0, tightened = 0;
  for (int t = 0; t < models; ++t) {
    Model md;
    const int arcs = pick(8, 11), groups = pick(2, 3), demands = pick(1, 3);
    for (int g = 0; g < groups; ++g) md.rows.push_back({"CAP" + std::to_string(g), -kInf, static_cast<double>(pick(4, 15))});
    for (int d = 0; d < demands; ++d) md.rows.push_back({"DEM" + std::to_string(d), static_cast<double>(pick(1, 9)), kInf});
    std::vector<int> form(static_cast<size_t>(arcs));
    for (int k = 0; k < arcs; ++k) {
      form[static_cast<size_t>(k)] = pick(0, 3);
      const double big = pick(10, 60);
      const std::string r = "V" + std::to_string(k);
      if (form[static_cast<size_t>(k)] == 1) md.rows.push_back({r, 0.0, kInf});
      else if (form[static_cast<size_t>(k)] == 3) md.rows.push_back({r, -kInf, static_cast<double>(pick(1, 3))});
      else md.rows.push_back({r, -kInf, 0.0});
      const int32_t vr = static_cast<int32_t>(md.rows.size());
      Model::Col f{"F" + std::to_string(k), 0.0, pick(0, 2) == 0 ? static_cast<double>(pick(3, 20)) : kInf,
                   {{0, static_cast<double>(pick(1, 5))}}, pick(0, 3) == 0 ? kInt : 0};
      f.e.push_back({1 + pick(0, groups - 1), static_cast<double>(pick(1, 3))});
      for (int d = 0; d < demands; ++d)
        if (pick(0, 2) > 0) f.e.push_back({groups + 1 + d, 1.0});
      const double a = form[static_cast<size_t>(k)] == 2 ? 2.0 : 1.0;
      f.e.push_back({vr, form[static_cast<size_t>(k)] == 1 ? -a : a});
      md.cols.push_back(f);
      md.cols.push_back({"I" + std::to_string(k), 0.0, 1.0,
                         {{0, static_cast<double>(pick(3, 30))}, {vr, form[static_cast<size_t>(k)] == 1 ? a * big : -a * big}},
                         kInt});
    }
    SCOPED_TRACE("model " + std::to_string(t));
    double ref = 0.0;
    int16_t refSts = 0;
    for (const char* options : {"MPRESOLV No", ""}) {
      Area ar;
      ASSERT_EQ(ar.clp((std::string("Mute Yes Set TimeLimit 30 ") + options).c_str()), 0);
      ASSERT_EQ(ar.load(md), 0);
      tightened += kz::lookupModelArea(ar.b()->area)->store.coefRecords != nullptr ? 1 : 0;
      ASSERT_EQ(ar.solve(), 0);
      if (*options == 'M') {
        refSts = ar.modSts;
      } else {
        const bool bothInfeasible = (ar.modSts == 4 || ar.modSts == 10) && (refSts == 4 || refSts == 10);
        if (!bothInfeasible) EXPECT_EQ(ar.modSts, refSts);
      }
      if (ar.modSts != 1) continue;
      const double obj = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
      EXPECT_NEAR(ar.act(md.n), obj, 1e-7 * (1.0 + std::fabs(obj))) << options;
      if (*options == 'M') ref = obj;
      else EXPECT_NEAR(obj, ref, 1e-7 * (1.0 + std::fabs(ref))) << options;
      ++solved;
    }
  }
  if (models < 40) return;
  EXPECT_GT(solved, 40);
  EXPECT_GT(tightened, models / 2);
  std::printf("fixed-charge models: %d solves, %d loads with tightened rows\n", solved, tightened);
}

}  // namespace
