// Ranging by definition on netlib models: for a sample of columns, a cost
// moved strictly inside the range KZANAL returns leaves the solution
// optimal (the new optimum is the old solution's value at the new cost);
// for a sample of rows, a right-hand side moved inside the range KZANALAX
// returns moves the optimum with the row's dual as slope, and the
// objectives KZANALAX reports at the ends lie on that line.
//
// Cost: ten small models, some 240 solves, a few seconds in an optimised
// build. KZ_NETLIB_RANGING=none skips it; a comma list names the models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../../bench/netlib_mps.h"
#include "../lp/netlib_select.h"
#include "kz.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

constexpr double kBig = 1e199;
constexpr int kSample = 10;

const char* const kModels[] = {"afiro", "adlittle", "blend", "sc50a", "sc105",
                               "share2b", "kb2", "stocfor1", "scagr7", "recipe"};

bool solveModel(Model md, double* z) {
  Area ar;
  ar.clp("Mute Yes");
  ar.clp("Solution No");
  ar.clp("Constraints No");
  if (ar.load(md) != 0 || ar.solve() != 0 || ar.modSts != 1) return false;
  *z = ar.act(md.n);
  return true;
}

double costOf(const Model::Col& c) {
  double v = 0.0;
  for (auto [r, a] : c.e)
    if (r == 0) v += a;
  return v;
}

void setCost(Model::Col& c, double v) {
  for (auto& [r, a] : c.e)
    if (r == 0) {
      a = v;
      return;
    }
  c.e.insert(c.e.begin(), {0, v});
}

// Points strictly inside [lo, hi] on either side of the centre v (none on
// a side of zero width); an infinite side gets a point 1 + |v| away.
std::vector<double> insidePoints(double v, double lo, double hi) {
  std::vector<double> out;
  const double tiny = 1e-7 * (1.0 + std::fabs(v));
  if (lo <= -kBig)
    out.push_back(v - (1.0 + std::fabs(v)));
  else if (v - lo > tiny)
    out.push_back(v - 0.5 * (v - lo));
  if (hi >= kBig)
    out.push_back(v + (1.0 + std::fabs(v)));
  else if (hi - v > tiny)
    out.push_back(v + 0.5 * (hi - v));
  return out;
}

struct Tally {
  int costs = 0, rhs = 0, skipped = 0;
};

void checkModel(const std::string& name, const Model& base, Tally& t) {
  Model md = base;
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ar.clp("Solution No");
  ar.clp("Constraints No");
  ASSERT_EQ(ar.load(md), 0) << name;
  ASSERT_EQ(ar.solve(), 0) << name;
  ASSERT_EQ(ar.modSts, 1) << name;
  const int32_t n = md.n, m = md.m;
  const double z0 = ar.act(n);
  const double tol = 1e-6 * std::max(1.0, std::fabs(z0));

  for (int k = 0; k < kSample; ++k) {
    const int32_t j = static_cast<int32_t>((static_cast<int64_t>(k) * n) / kSample + k % 2);
    if (j >= n) continue;
    int32_t li = 0, hi = 0;
    double lo = 0, up = 0;
    ASSERT_EQ(KZANAL(ar.b(), j, &li, &lo, &hi, &up), 0);
    const double c = costOf(base.cols[static_cast<size_t>(j)]);
    const double xj = ar.act(j);
    ASSERT_LE(lo, c + 1e-9 * (1 + std::fabs(c))) << name << " column " << j;
    ASSERT_GE(up, c - 1e-9 * (1 + std::fabs(c))) << name << " column " << j;
    for (double c2 : insidePoints(c, lo, up)) {
      Model changed = base;
      setCost(changed.cols[static_cast<size_t>(j)], c2);
      double z = 0;
      ASSERT_TRUE(solveModel(changed, &z)) << name << " column " << j << " cost " << c2;
      EXPECT_NEAR(z, z0 + (c2 - c) * xj, tol + 1e-7 * std::fabs(c2 - c) * (1 + std::fabs(xj)))
          << name << " column " << j << " cost " << c << " -> " << c2 << " range [" << lo << ", " << up << "]";
      ++t.costs;
    }
  }

  for (int k = 0; k < kSample; ++k) {
    const int32_t r = 1 + static_cast<int32_t>((static_cast<int64_t>(k) * (m - 1)) / kSample);
    if (r >= m) continue;
    const size_t ri = static_cast<size_t>(r - 1);
    const double blo = base.rows[ri].lo, bup = base.rows[ri].up;
    const bool lowerFinite = blo > -kInf / 10, upperFinite = bup < kInf / 10;
    const bool equality = lowerFinite && upperFinite && blo == bup;
    if (lowerFinite && upperFinite && !equality) {  // ranged rows: both sides matter
      ++t.skipped;
      continue;
    }
    int32_t li = 0, hi = 0;
    double lo = 0, up = 0, lobj = 0, hobj = 0;
    ASSERT_EQ(KZANALAX(ar.b(), n + r, &li, &lo, &lobj, &hi, &up, &hobj), 0);
    const double v = ar.act(n + r), y = ar.dual(n + r);
    // The side that is this row's right-hand side: the finite one.
    const double b = equality ? blo : (lowerFinite ? blo : bup);
    // A slack row's range runs from its activity to infinity on the side
    // of its bound; a binding row's contains its bound.
    ASSERT_LE(lo, b + 1e-7 * (1 + std::fabs(b))) << name << " row " << r;
    ASSERT_GE(up, b - 1e-7 * (1 + std::fabs(b))) << name << " row " << r;
    if (up < kBig) EXPECT_NEAR(hobj, z0 + y * (up - v), tol + 1e-7 * std::fabs(y * (up - v))) << name << " row " << r;
    if (lo > -kBig) EXPECT_NEAR(lobj, z0 + y * (lo - v), tol + 1e-7 * std::fabs(y * (lo - v))) << name << " row " << r;
    for (double b2 : insidePoints(b, lo, up)) {
      Model changed = base;
      if (equality || lowerFinite) changed.rows[ri].lo = b2;
      if (equality || upperFinite) changed.rows[ri].up = b2;
      double z = 0;
      ASSERT_TRUE(solveModel(changed, &z)) << name << " row " << r << " rhs " << b2;
      // Binding rows move the objective with the dual; a slack row's dual is 0.
      EXPECT_NEAR(z, z0 + y * (b2 - b), tol + 1e-7 * std::fabs(b2 - b) * (1 + std::fabs(y)))
          << name << " row " << r << " rhs " << b << " -> " << b2 << " range [" << lo << ", " << up << "] dual " << y;
      ++t.rhs;
    }
  }
}

TEST(NetlibRanging, MovesInsideTheRangesKeepTheSolution) {
  const std::string dir = netlibsel::dataDir();
  if (dir.empty() || !netlibsel::fileExists(dir + "/afiro.mps.gz"))
    GTEST_SKIP() << "KZ_TEST_DATA does not point at the test data: netlib ranging test skipped";
  const netlibsel::Selection sel = netlibsel::readSelection("KZ_NETLIB_RANGING");
  if (sel.kind == netlibsel::Selection::kNone) GTEST_SKIP() << "KZ_NETLIB_RANGING=none";
  std::vector<std::string> models(std::begin(kModels), std::end(kModels));
  if (sel.kind == netlibsel::Selection::kListed) models = sel.names;
  Tally t;
  for (const std::string& name : models) {
    netlib::Reader rd;
    ASSERT_TRUE(rd.read(dir + "/" + name + ".mps.gz")) << name;
    SCOPED_TRACE(name);
    checkModel(name, rd.md, t);
  }
  std::printf("netlib ranging: %zu models, %d cost moves, %d right-hand-side moves, %d ranged rows left out\n",
              models.size(), t.costs, t.rhs, t.skipped);
}

}  // namespace
