// KZANAL, KZANALA, KZANALAX, KZANALB, KZPHI, KZBIA and KZCBIA as a host
// calls them: ranges on small models whose values are derived by hand in
// the comments, the tableau against a dense solve of the basis in the
// rows' activities, and the answers without an optimal simplex basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../lp/lp_fixture.h"
#include "kz.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

constexpr double kBig = 1e200;

struct Ranged {
  int32_t li = 99, hi = 99;
  double lo = 0, hi_ = 0, lobj = 0, hobj = 0;
};

Ranged anal(Area& ar, int32_t c) {
  Ranged r;
  EXPECT_EQ(KZANAL(ar.b(), c, &r.li, &r.lo, &r.hi, &r.hi_), 0) << c;
  return r;
}

Ranged analax(Area& ar, int32_t c) {
  Ranged r;
  EXPECT_EQ(KZANALAX(ar.b(), c, &r.li, &r.lo, &r.lobj, &r.hi, &r.hi_, &r.hobj), 0) << c;
  return r;
}

#define EXPECT_RANGE(r, LI, LO, HI, HIA)     \
  do {                                       \
    EXPECT_EQ((r).li, LI);                   \
    EXPECT_NEAR((r).lo, LO, 1e-9);           \
    EXPECT_EQ((r).hi, HI);                   \
    EXPECT_NEAR((r).hi_, HIA, 1e-9);         \
  } while (0)

// min 2x + 3y - w + 0 f + v
//   R1: x + y >= 4;  R2: x - y <= 2;  R3: f + x = 5;  R4: x <= 100
//   0 <= y <= 10, 0 <= w <= 5, f free, v fixed at 5.
// Items: x 0, y 1, w 2, f 3, v 4, objective 5, R1 6, R2 7, R3 8, R4 9.
// Optimum x = 3, y = 1, f = 2, w = 5 (nonbasic at upper, reduced cost -1),
// v = 5; z = 6 + 3 - 5 + 5 = 9. Duals: y1 + y2 = 2, y1 - y2 = 3 give
// R1 2.5 and R2 -0.5; R3 0 (f has no cost), R4 slack.
// In terms of the row activities r1, r2: x = (r1 + r2) / 2,
// y = (r1 - r2) / 2, f = r3 - x, R4's activity = x.
Model smallMin() {
  Model md;
  md.cols = {{"X", 0, kInf, {{0, 2.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}},
             {"Y", 0, 10, {{0, 3.0}, {1, 1.0}, {2, -1.0}}},
             {"W", 0, 5, {{0, -1.0}}},
             {"F", -kInf, kInf, {{3, 1.0}}},
             {"V", 5, 5, {{0, 1.0}}}};
  md.rows = {{"R1", 4, kInf}, {"R2", -kInf, 2}, {"R3", 5, 5}, {"R4", -kInf, 100}};
  return md;
}

class SmallMin : public ::testing::TestWithParam<const char*> {};

TEST_P(SmallMin, RangesByHand) {
  Area ar;
  ASSERT_EQ(ar.clp("Solution No"), 0);
  ASSERT_EQ(ar.clp("Constraints No"), 0);
  ASSERT_EQ(ar.clp(GetParam()), 0);
  Model md = smallMin();
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_EQ(ar.modSts, 1);
  ASSERT_NEAR(ar.act(5), 9.0, 1e-9);

  // Cost of x: c = y1 (1,1) + y2 (1,-1) needs y1 = (cx + 3)/2 >= 0 and
  // y2 = (cx - 3)/2 <= 0: [-3, 3]; R1's logical enters at -3, R2's at 3.
  EXPECT_RANGE(anal(ar, 0), 6, -3.0, 7, 3.0);
  // Cost of y: y1 = (2 + cy)/2 >= 0, y2 = (2 - cy)/2 <= 0: [2, inf).
  EXPECT_RANGE(anal(ar, 1), 7, 2.0, -2, kBig);
  // w nonbasic at its upper bound with reduced cost -1: up to -1 - (-1) = 0.
  EXPECT_RANGE(anal(ar, 2), -2, -kBig, -1, 0.0);
  // f basic: its cost moves R1's dual by -delta/2 (must stay >= 0: delta
  // <= 5) and R2's by -delta/2 (must stay <= 0: delta >= -1).
  EXPECT_RANGE(anal(ar, 3), 7, -1.0, 6, 5.0);
  // A fixed column stays where it is whatever its cost.
  EXPECT_RANGE(anal(ar, 4), -2, -kBig, -2, kBig);

  // Right-hand side of R1: y = (b - 2)/2 in [0, 10] gives [2, 22], both
  // limited by y; the objective moves by 2.5 per unit: 4 and 54.
  Ranged r = analax(ar, 6);
  EXPECT_RANGE(r, 1, 2.0, 1, 22.0);
  EXPECT_NEAR(r.lobj, 4.0, 1e-9);
  EXPECT_NEAR(r.hobj, 54.0, 1e-9);
  // KZANAL on a row is KZANALA.
  EXPECT_RANGE(anal(ar, 6), 1, 2.0, 1, 22.0);
  // R2: x = (4 + b)/2 >= 0 and y = (4 - b)/2 >= 0: [-4, 4], x and y;
  // objective 9 - 0.5 (b - 2): 12 and 8.
  r = analax(ar, 7);
  EXPECT_RANGE(r, 0, -4.0, 1, 4.0);
  EXPECT_NEAR(r.lobj, 12.0, 1e-9);
  EXPECT_NEAR(r.hobj, 8.0, 1e-9);
  // The equality R3 only moves the free f: no limit either way, dual 0.
  r = analax(ar, 8);
  EXPECT_RANGE(r, -2, -kBig, -2, kBig);
  EXPECT_NEAR(r.lobj, 9.0, 1e-9);
  EXPECT_NEAR(r.hobj, 9.0, 1e-9);
  // R4 is slack at x = 3: its bound may go down to 3, where R2's logical
  // enters (x falls with r2; r1 sits at its lower side and cannot fall),
  // and up without limit.
  r = analax(ar, 9);
  EXPECT_RANGE(r, 7, 3.0, -2, kBig);
  EXPECT_NEAR(r.lobj, 9.0, 1e-9);
  // w is in no row: it can be held anywhere; the objective moves by -1.
  r = analax(ar, 2);
  EXPECT_RANGE(r, -2, -kBig, -2, kBig);
  EXPECT_EQ(r.lobj, kBig);
  EXPECT_EQ(r.hobj, -kBig);
  // Basic x: at its lowest cost (-3) R1 enters and rises until y reaches
  // 10 at r1 = 22: x = 12, objective 9 + 2.5 * 18 = 54; at its highest (3)
  // R2 enters and falls until x reaches 0 at r2 = -4: objective 12.
  r = analax(ar, 0);
  EXPECT_RANGE(r, 7, 0.0, 6, 12.0);
  EXPECT_NEAR(r.lobj, 12.0, 1e-9);
  EXPECT_NEAR(r.hobj, 54.0, 1e-9);
  // Basic free f = 5 - x: 5 when x reaches 0, -7 when x reaches 12.
  r = analax(ar, 3);
  EXPECT_RANGE(r, 6, -7.0, 7, 5.0);

  // Bound moves. R1 at its lower side rises until y reaches 10 (22, 54);
  // R2 at its upper side falls until x reaches 0 (-4, 12); w at its upper
  // bound reaches 0 first (-2; objective 9 + 5 = 14); basic x and the
  // free f give -1, the fixed v -4.
  struct Move {
    int32_t c, index;
    double amt, obj;
  };
  const Move moves[] = {{6, 1, 22.0, 54.0}, {7, 0, -4.0, 12.0}, {2, -2, 0.0, 14.0},
                        {0, -1, 3.0, 9.0},  {3, -1, 2.0, 9.0},  {4, -4, 5.0, 9.0}};
  for (const Move& mv : moves) {
    int32_t index = 99;
    double amt = -1, obj = -1;
    EXPECT_EQ(KZANALB(ar.b(), mv.c, &index, &amt, &obj), 0);
    EXPECT_EQ(index, mv.index) << mv.c;
    EXPECT_NEAR(amt, mv.amt, 1e-9) << mv.c;
    EXPECT_NEAR(obj, mv.obj, 1e-9) << mv.c;
  }
}

INSTANTIATE_TEST_SUITE_P(Ranging, SmallMin,
                         ::testing::Values("Set DualSimplex No", "Set DualSimplex Yes", "Set Scale No"));

// max 3x + 2y + z, c1: x + y + z <= 4, c2: x + 3y <= 6, c3: x - z >= -1,
// 0 <= x <= 3. Optimum 11 at x = 3 (nonbasic at upper, reduced cost 5/3),
// y = 1, z = 0 basic at 0 (a degenerate basis), c3 slack at 3.
// Items: x 0, y 1, z 2, objective 3, c1 4, c2 5, c3 6.
// In terms of x and the row activities r1, r2: y = (r2 - x)/3,
// z = r1 - x - y, c3's activity = x - z.
Model degenerateMax() {
  Model md;
  md.maximize = true;
  md.cols = {{"X", 0, 3, {{0, 3.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}},
             {"Y", 0, kInf, {{0, 2.0}, {1, 1.0}, {2, 3.0}}},
             {"Z", 0, kInf, {{0, 1.0}, {1, 1.0}, {3, -1.0}}}};
  md.rows = {{"C1", -kInf, 4}, {"C2", -kInf, 6}, {"C3", -1, kInf}};
  return md;
}

// The values below belong to the basis {y, z, c3} that the primal simplex
// ends with; the dual ends at another basis of the same degenerate vertex
// (z nonbasic, x basic at its bound), checked by the tableau tests.
TEST(Ranging, DegenerateMaximisation) {
  for (const char* method : {"Set DualSimplex No"}) {
    Area ar;
    ASSERT_EQ(ar.clp("Solution No"), 0);
    ASSERT_EQ(ar.clp("Constraints No"), 0);
    ASSERT_EQ(ar.clp(method), 0);
    Model md = degenerateMax();
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(ar.solve(), 0);
    ASSERT_EQ(ar.modSts, 1);
    ASSERT_NEAR(ar.act(3), 11.0, 1e-9);
    ASSERT_NEAR(ar.act(2), 0.0, 1e-12);
    SCOPED_TRACE(method);
    std::vector<int32_t> basis(4);
    std::vector<double> column(4);
    ASSERT_EQ(KZBIA(ar.b(), 0, basis.data(), column.data()), 0);
    std::sort(basis.begin(), basis.end());
    ASSERT_EQ(basis, (std::vector<int32_t>{1, 2, 3, 6}));
    // x at its upper bound with reduced cost 5/3: [3 - 5/3, inf).
    EXPECT_RANGE(anal(ar, 0), -1, 4.0 / 3.0, -2, kBig);
    // y: c2's dual (cy - 1)/3 >= 0 and x's reduced cost 2 - (cy - 1)/3 >= 0:
    // [1, 7], c2's logical and x enter.
    EXPECT_RANGE(anal(ar, 1), 5, 1.0, 0, 7.0);
    // z: c1's dual cz >= 0 and c2's (2 - cz)/3 >= 0: [0, 2].
    EXPECT_RANGE(anal(ar, 2), 4, 0.0, 5, 2.0);
    // c1: z = b - 4 >= 0 and c3's x - z = 7 - b >= -1: [4, 8], z and c3;
    // dual 1: objective 11 and 15. The lower side is degenerate.
    Ranged r = analax(ar, 4);
    EXPECT_RANGE(r, 2, 4.0, 6, 8.0);
    EXPECT_NEAR(r.lobj, 11.0, 1e-9);
    EXPECT_NEAR(r.hobj, 15.0, 1e-9);
    // c2: y = (b - 3)/3 >= 0 and z = 1 - y >= 0: [3, 6]; dual 1/3.
    r = analax(ar, 5);
    EXPECT_RANGE(r, 1, 3.0, 2, 6.0);
    EXPECT_NEAR(r.lobj, 10.0, 1e-9);
    EXPECT_NEAR(r.hobj, 11.0, 1e-9);
    // x held lower: c3 = 5x/3 - 2 >= -1 stops it at 0.6 (objective
    // 11 - 5/3 * 2.4 = 7); held higher z = 2 - 2x/3 stops it at 3.
    r = analax(ar, 0);
    EXPECT_RANGE(r, 6, 0.6, 2, 3.0);
    EXPECT_NEAR(r.lobj, 7.0, 1e-9);
    EXPECT_NEAR(r.hobj, 11.0, 1e-9);
    // c3 is slack with a finite lower side: (-inf, 3]; raising its bound
    // past 3 needs c1's activity to fall (x and c2 sit at their upper sides).
    r = analax(ar, 6);
    EXPECT_RANGE(r, -2, -kBig, 4, 3.0);
    // Basic y: at its lowest cost c2 enters and falls until y reaches 0
    // (r2 = 3, objective 10); at its highest x enters and falls until c3
    // binds at x = 0.6, y = 1.8 (objective 7).
    r = analax(ar, 1);
    EXPECT_RANGE(r, 5, 0.0, 0, 1.8);
    EXPECT_NEAR(r.lobj, 10.0, 1e-9);
    EXPECT_NEAR(r.hobj, 7.0, 1e-9);
    // Basic z: c1 enters and z is blocked at once (degenerate, 0); c2
    // enters and z = 1 - y rises to 1 when y reaches 0.
    r = analax(ar, 2);
    EXPECT_RANGE(r, 4, 0.0, 5, 1.0);
    // x moves down from its upper bound until c3 binds at 0.6; c1 cannot
    // move at all before z leaves (a degenerate step of 0).
    int32_t index = 99;
    double amt = 0, obj = 0;
    EXPECT_EQ(KZANALB(ar.b(), 0, &index, &amt, &obj), 0);
    EXPECT_EQ(index, 6);
    EXPECT_NEAR(amt, 0.6, 1e-9);
    EXPECT_NEAR(obj, 7.0, 1e-9);
    EXPECT_EQ(KZANALB(ar.b(), 4, &index, &amt, &obj), 0);
    EXPECT_EQ(index, 2);
    EXPECT_NEAR(amt, 4.0, 1e-9);
    EXPECT_NEAR(obj, 11.0, 1e-9);
  }
}

// Dense Gaussian elimination with partial pivoting: solves B x = b (or
// x B = b when transposed) for a small square B by rows.
std::vector<double> denseSolve(std::vector<std::vector<double>> B, std::vector<double> b, bool transposed) {
  const size_t m = b.size();
  if (transposed) {
    std::vector<std::vector<double>> T(m, std::vector<double>(m));
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j) T[i][j] = B[j][i];
    B = T;
  }
  for (size_t k = 0; k < m; ++k) {
    size_t piv = k;
    for (size_t i = k + 1; i < m; ++i)
      if (std::fabs(B[i][k]) > std::fabs(B[piv][k])) piv = i;
    std::swap(B[k], B[piv]);
    std::swap(b[k], b[piv]);
    for (size_t i = k + 1; i < m; ++i) {
      const double f = B[i][k] / B[k][k];
      for (size_t j = k; j < m; ++j) B[i][j] -= f * B[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(m);
  for (size_t k = m; k-- > 0;) {
    double s = b[k];
    for (size_t j = k + 1; j < m; ++j) s -= B[k][j] * x[j];
    x[k] = s / B[k][k];
  }
  return x;
}

// The tableau checked against the dense basis of the rows' activities: the
// caller's system A x - r = 0 (row 0 the objective), M = [A | -I] with one
// column per item, B the columns of the basic items that KZBIA lists.
void checkTableau(const Model& md, Area& ar) {
  const int32_t n = md.n, m = md.m, N = n + m;
  std::vector<std::vector<double>> M(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(N), 0.0));
  for (int32_t j = 0; j < n; ++j)
    for (int32_t p = md.colptr0[static_cast<size_t>(j)]; p < md.colptr0[static_cast<size_t>(j) + 1]; ++p)
      M[static_cast<size_t>(md.rownos0[static_cast<size_t>(p)])][static_cast<size_t>(j)] += md.a0[static_cast<size_t>(p)];
  for (int32_t i = 0; i < m; ++i) M[static_cast<size_t>(i)][static_cast<size_t>(n + i)] = -1.0;
  // The basic items from KZBIA of the objective row (always basic).
  std::vector<int32_t> index(static_cast<size_t>(m), -7);
  std::vector<double> values(static_cast<size_t>(m), 0.0);
  ASSERT_EQ(KZBIA(ar.b(), n, index.data(), values.data()), 0);
  std::vector<bool> basic(static_cast<size_t>(N), false);
  std::vector<std::vector<double>> B(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(m)));
  for (int32_t p = 0; p < m; ++p) {
    const int32_t k = index[static_cast<size_t>(p)];
    ASSERT_GE(k, 0);
    ASSERT_LT(k, N);
    ASSERT_FALSE(basic[static_cast<size_t>(k)]);
    basic[static_cast<size_t>(k)] = true;
    for (int32_t i = 0; i < m; ++i) B[static_cast<size_t>(i)][static_cast<size_t>(p)] = M[static_cast<size_t>(i)][static_cast<size_t>(k)];
  }
  EXPECT_EQ(index[0], n);  // the objective row at position 0
  // KZPHI: the row of B^-1 for the objective's position: y B = e_0.
  std::vector<double> e0(static_cast<size_t>(m), 0.0);
  e0[0] = 1.0;
  const std::vector<double> rho0 = denseSolve(B, e0, true);
  std::vector<double> y(static_cast<size_t>(m), 7.0);
  ASSERT_EQ(KZPHI(ar.b(), y.data()), 0);
  for (int32_t r = 0; r < m; ++r) EXPECT_NEAR(y[static_cast<size_t>(r)], rho0[static_cast<size_t>(r)], 1e-9) << r;
  for (int32_t r = 1; r < m; ++r) EXPECT_NEAR(y[static_cast<size_t>(r)], ar.dual(n + r), 1e-7) << r;
  // Every item's tableau column (KZBIA) and, by item, KZCBIA.
  std::vector<std::vector<double>> alpha(static_cast<size_t>(N));
  for (int32_t c = 0; c < N; ++c) {
    std::vector<double> col(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) col[static_cast<size_t>(i)] = M[static_cast<size_t>(i)][static_cast<size_t>(c)];
    alpha[static_cast<size_t>(c)] = denseSolve(B, col, false);
    std::vector<int32_t> idx(static_cast<size_t>(m));
    std::vector<double> val(static_cast<size_t>(m));
    ASSERT_EQ(KZBIA(ar.b(), c, idx.data(), val.data()), 0);
    for (int32_t p = 0; p < m; ++p) {
      EXPECT_EQ(idx[static_cast<size_t>(p)], index[static_cast<size_t>(p)]);
      EXPECT_NEAR(val[static_cast<size_t>(p)], alpha[static_cast<size_t>(c)][static_cast<size_t>(p)], 1e-9)
          << "column " << c << " position " << p;
    }
  }
  for (int32_t c = 0; c < N; ++c) {
    int16_t status = -1;
    std::vector<double> v(static_cast<size_t>(N), 7.0);
    ASSERT_EQ(KZCBIA(ar.b(), c, &status, v.data()), 0);
    std::vector<double> v2(static_cast<size_t>(N), 7.0);
    int16_t status2 = -1;
    ASSERT_EQ(KZCPHI(ar.b(), c, &status2, v2.data()), 0);
    EXPECT_EQ(v, v2);
    EXPECT_EQ(status, status2);
    if (basic[static_cast<size_t>(c)]) {
      EXPECT_EQ(status, 1);
      int32_t p = 0;
      while (index[static_cast<size_t>(p)] != c) ++p;
      for (int32_t j = 0; j < N; ++j)
        EXPECT_NEAR(v[static_cast<size_t>(j)], alpha[static_cast<size_t>(j)][static_cast<size_t>(p)], 1e-9)
            << "row of " << c << " item " << j;
    } else {
      EXPECT_TRUE(status == 0x1000 || status == 2) << status;
      for (int32_t p = 0; p < m; ++p)
        EXPECT_NEAR(v[static_cast<size_t>(index[static_cast<size_t>(p)])],
                    alpha[static_cast<size_t>(c)][static_cast<size_t>(p)], 1e-9);
      for (int32_t j = 0; j < N; ++j)
        if (!basic[static_cast<size_t>(j)]) EXPECT_EQ(v[static_cast<size_t>(j)], 0.0) << j;
    }
  }
}

TEST(Tableau, AgainstDenseBasis) {
  struct Case {
    const char* what;
    Model (*make)();
    const char* option;
  };
  const Case cases[] = {{"min, primal", smallMin, "Set DualSimplex No"},
                        {"min, dual", smallMin, "Set DualSimplex Yes"},
                        {"max, degenerate", degenerateMax, "Set DualSimplex No"},
                        {"min, unscaled", smallMin, "Set Scale No"}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    Area ar;
    ASSERT_EQ(ar.clp("Solution No"), 0);
    ASSERT_EQ(ar.clp("Constraints No"), 0);
    ASSERT_EQ(ar.clp(cs.option), 0);
    Model md = cs.make();
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(ar.solve(), 0);
    ASSERT_EQ(ar.modSts, 1);
    checkTableau(md, ar);
  }
}

// A model with badly scaled rows and columns and a mirrored column
// (upper bound only), so that the unscaling and unmirroring are exercised.
Model scaledModel() {
  Model md;
  md.cols = {{"A", -kInf, 40, {{0, -3.0}, {1, 1000.0}, {2, 0.001}}},
             {"B", 0, kInf, {{0, 5.0}, {1, 2000.0}, {2, -0.004}, {3, 7.0}}},
             {"C", 1, 8, {{0, 0.5}, {2, 0.003}, {3, -2.0}}}};
  md.rows = {{"S1", -kInf, 30000}, {"S2", -0.01, kInf}, {"S3", -20, 20}};
  return md;
}

TEST(Tableau, ScaledAndMirrored) {
  for (const char* scale : {"Set Scale Yes", "Set Scale No"}) {
    SCOPED_TRACE(scale);
    Area ar;
    ASSERT_EQ(ar.clp("Solution No"), 0);
    ASSERT_EQ(ar.clp("Constraints No"), 0);
    ASSERT_EQ(ar.clp(scale), 0);
    Model md = scaledModel();
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(ar.solve(), 0);
    ASSERT_EQ(ar.modSts, 1);
    checkTableau(md, ar);
  }
}

TEST(Ranging, NoAnalysisWithoutAnOptimalBasis) {
  // x, y <= 1 and x + y >= 5: infeasible.
  Model md;
  md.cols = {{"X", 0, 1, {{0, 1.0}, {1, 1.0}}}, {"Y", 0, 1, {{0, 1.0}, {1, 1.0}}}};
  md.rows = {{"R1", 5, kInf}};
  Area ar;
  ASSERT_EQ(ar.clp("Solution No"), 0);
  ASSERT_EQ(ar.clp("Constraints No"), 0);
  // Before a model is loaded every routine refuses, leaving the code.
  int32_t li = 0, hi = 0, index = 0;
  double lo = 0, up = 0, lobj = 0, hobj = 0, amt = 1, obj = 1;
  ar.b()->rc = 12345;
  EXPECT_EQ(KZANAL(ar.b(), 0, &li, &lo, &hi, &up), 1);
  EXPECT_EQ(KZANALB(ar.b(), 0, &index, &amt, &obj), 1);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_NE(ar.modSts, 1);
  ASSERT_NE(ar.modSts, 2);
  for (int32_t c : {0, 1, 2, 3}) {
    EXPECT_EQ(KZANAL(ar.b(), c, &li, &lo, &hi, &up), 0);
    EXPECT_EQ(li, -3);
    EXPECT_EQ(hi, -3);
    EXPECT_EQ(lo, -1e23);
    EXPECT_EQ(up, 1e23);
    EXPECT_EQ(KZANALAX(ar.b(), c, &li, &lo, &lobj, &hi, &up, &hobj), 0);
    EXPECT_EQ(li, -3);
    EXPECT_EQ(hi, -3);
    EXPECT_EQ(lobj, -1e23);
    EXPECT_EQ(hobj, 1e23);
    EXPECT_EQ(KZANALB(ar.b(), c, &index, &amt, &obj), 0);
    EXPECT_EQ(index, -11);
    EXPECT_EQ(amt, 0.0);
    EXPECT_EQ(obj, 0.0);
  }
  std::vector<double> y(2, 5.0);
  EXPECT_EQ(KZPHI(ar.b(), y.data()), 1);
  int16_t st = 0;
  std::vector<double> v(4);
  std::vector<int32_t> idx(2);
  EXPECT_EQ(KZCBIA(ar.b(), 0, &st, v.data()), 1);
  EXPECT_EQ(KZBIA(ar.b(), 0, idx.data(), v.data()), 1);
}

TEST(Ranging, ItemsOutOfRangeAndNullArguments) {
  Area ar;
  ASSERT_EQ(ar.clp("Solution No"), 0);
  ASSERT_EQ(ar.clp("Constraints No"), 0);
  Model md = smallMin();
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  const int32_t N = md.n + md.m;
  int32_t li = 0, hi = 0, index = 0;
  double lo = 0, up = 0, lobj = 0, hobj = 0, amt = 1, obj = 1;
  for (int32_t c : {N, -2, 1000000}) {
    EXPECT_EQ(KZANAL(ar.b(), c, &li, &lo, &hi, &up), 1) << c;
    EXPECT_EQ(KZANALA(ar.b(), c, &li, &lo, &hi, &up), 1) << c;
    EXPECT_EQ(KZANALAX(ar.b(), c, &li, &lo, &lobj, &hi, &up, &hobj), 1) << c;
    EXPECT_EQ(KZANALB(ar.b(), c, &index, &amt, &obj), 0) << c;
    EXPECT_EQ(index, -12);
    EXPECT_EQ(amt, 0.0);
    EXPECT_EQ(obj, 0.0);
  }
  // The last item found by name (-1).
  int32_t found = -5;
  ASSERT_EQ(KZNDXNUM(ar.b(), &found, "Y", 0), 0);
  EXPECT_EQ(KZANAL(ar.b(), -1, &li, &lo, &hi, &up), 0);
  EXPECT_EQ(li, 7);
  EXPECT_NEAR(lo, 2.0, 1e-9);
  // Null outputs: the tableau routines name the argument, the ranging
  // routines skip the output.
  std::vector<double> v(static_cast<size_t>(N));
  int16_t st = 0;
  EXPECT_EQ(KZCBIA(ar.b(), 0, nullptr, v.data()), 1);
  EXPECT_EQ(ar.b()->rc, 903);
  EXPECT_EQ(KZCBIA(ar.b(), 0, &st, nullptr), 1);
  EXPECT_EQ(ar.b()->rc, 904);
  std::vector<int32_t> idx(static_cast<size_t>(md.m));
  EXPECT_EQ(KZBIA(ar.b(), 0, nullptr, v.data()), 1);
  EXPECT_EQ(ar.b()->rc, 903);
  EXPECT_EQ(KZBIA(ar.b(), 0, idx.data(), nullptr), 1);
  EXPECT_EQ(ar.b()->rc, 904);
  EXPECT_EQ(KZPHI(ar.b(), nullptr), 1);
  EXPECT_EQ(ar.b()->rc, 902);
  EXPECT_EQ(KZANAL(ar.b(), 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(KZBIA(ar.b(), N, idx.data(), v.data()), 1);
  // The state survives the failed calls.
  EXPECT_EQ(KZANAL(ar.b(), 1, &li, &lo, &hi, &up), 0);
  EXPECT_NEAR(lo, 2.0, 1e-9);
}

// The ranges of every item, keyed by the item's name.
std::map<std::string, Ranged> allRanges(Area& ar, const Model& md, bool cost) {
  std::map<std::string, Ranged> out;
  for (int32_t c = 0; c < md.n + md.m; ++c) {
    const std::string nm = c < md.n ? md.cols[static_cast<size_t>(c)].name
                                    : (c == md.n ? md.objName : md.rows[static_cast<size_t>(c - md.n - 1)].name);
    Ranged r;
    if (cost)
      EXPECT_EQ(KZANAL(ar.b(), c, &r.li, &r.lo, &r.hi, &r.hi_), 0) << nm;
    else
      EXPECT_EQ(KZANALAX(ar.b(), c, &r.li, &r.lo, &r.lobj, &r.hi, &r.hi_, &r.hobj), 0) << nm;
    out[nm] = r;
  }
  return out;
}

void expectSameRanges(const std::map<std::string, Ranged>& got, const std::map<std::string, Ranged>& want,
                      const Model& gotModel, const Model& wantModel) {
  auto nameOf = [](const Model& md, int32_t index) -> std::string {
    if (index < 0) return std::to_string(index);
    if (index < md.n) return md.cols[static_cast<size_t>(index)].name;
    return index == md.n ? md.objName : md.rows[static_cast<size_t>(index - md.n - 1)].name;
  };
  for (const auto& [nm, w] : want) {
    SCOPED_TRACE(nm);
    ASSERT_TRUE(got.count(nm));
    const Ranged& g = got.at(nm);
    EXPECT_EQ(nameOf(gotModel, g.li), nameOf(wantModel, w.li));
    EXPECT_EQ(nameOf(gotModel, g.hi), nameOf(wantModel, w.hi));
    EXPECT_NEAR(g.lo, w.lo, 1e-9 * (1 + std::fabs(w.lo)));
    EXPECT_NEAR(g.hi_, w.hi_, 1e-9 * (1 + std::fabs(w.hi_)));
    EXPECT_NEAR(g.lobj, w.lobj, 1e-9 * (1 + std::fabs(w.lobj)));
    EXPECT_NEAR(g.hobj, w.hobj, 1e-9 * (1 + std::fabs(w.hobj)));
  }
}

// Rows deactivated at load (status 0x1000000): one that the solution never
// violates stays out of the basis and is listed after the basis positions
// by KZBIA; one that the first solution violates is activated, and the
// ranges then are those of the model with the row active from the start.
TEST(Ranging, RowActivation) {
  Model plain = smallMin();
  Model lazy = smallMin();
  lazy.rows.push_back({"SPARE", -kInf, 1000, 0x1000000});  // x + y <= 1000: never binding
  lazy.cols[0].e.push_back({5, 1.0});
  lazy.cols[1].e.push_back({5, 1.0});
  Model cut = lazy, active = lazy;
  cut.rows.push_back({"CUT", -kInf, 2.5, 0x1000000});  // x <= 2.5: cuts off x = 3
  cut.cols[0].e.push_back({6, 1.0});
  active.rows.push_back({"CUT", -kInf, 2.5, 0});
  active.cols[0].e.push_back({6, 1.0});
  active.rows[4].status = 0;

  Area a0, a1;
  for (Area* ar : {&a0, &a1}) {
    ASSERT_EQ(ar->clp("Solution No"), 0);
    ASSERT_EQ(ar->clp("Constraints No"), 0);
  }
  ASSERT_EQ(a0.load(plain), 0);
  ASSERT_EQ(a1.load(lazy), 0);
  ASSERT_EQ(a0.solve(), 0);
  ASSERT_EQ(a1.solve(), 0);
  ASSERT_EQ(a1.modSts, 1);
  EXPECT_NEAR(a1.act(lazy.n), 9.0, 1e-9);
  // The tableau column of x: the active positions as without SPARE, then
  // SPARE's logical with 0; SPARE's own column has 1 at its place.
  const int32_t m0 = plain.m, m1 = lazy.m, spare = lazy.n + 5;
  std::vector<int32_t> i0(static_cast<size_t>(m0)), i1(static_cast<size_t>(m1), -9);
  std::vector<double> v0(static_cast<size_t>(m0)), v1(static_cast<size_t>(m1), 7.0);
  ASSERT_EQ(KZBIA(a0.b(), 0, i0.data(), v0.data()), 0);
  ASSERT_EQ(KZBIA(a1.b(), 0, i1.data(), v1.data()), 0);
  std::map<int32_t, double> byItem0, byItem1;
  for (int32_t p = 0; p < m0; ++p) byItem0[i0[static_cast<size_t>(p)]] = v0[static_cast<size_t>(p)];
  for (int32_t p = 0; p + 1 < m1; ++p) byItem1[i1[static_cast<size_t>(p)]] = v1[static_cast<size_t>(p)];
  EXPECT_EQ(i1[static_cast<size_t>(m1 - 1)], spare);
  EXPECT_EQ(v1[static_cast<size_t>(m1 - 1)], 0.0);
  ASSERT_EQ(byItem0.size(), byItem1.size());
  for (const auto& [k, v] : byItem0) EXPECT_NEAR(byItem1[k], v, 1e-12) << k;
  ASSERT_EQ(KZBIA(a1.b(), spare, i1.data(), v1.data()), 0);
  for (int32_t p = 0; p < m1; ++p) EXPECT_EQ(v1[static_cast<size_t>(p)], p == m1 - 1 ? 1.0 : 0.0) << p;
  int16_t st = 0;
  std::vector<double> row(static_cast<size_t>(lazy.n + lazy.m), 7.0);
  ASSERT_EQ(KZCBIA(a1.b(), spare, &st, row.data()), 0);
  EXPECT_EQ(st, 1) << "a row outside the solve counts as basic";
  for (size_t k = 0; k < row.size(); ++k) EXPECT_EQ(row[k], k == static_cast<size_t>(spare) ? 1.0 : 0.0) << k;
  // Every other item ranges as in the model without SPARE; SPARE is slack
  // without a limiting item.
  auto r0 = allRanges(a0, plain, true), r1 = allRanges(a1, lazy, true);

  const Ranged sp = r1.at("SPARE");
  EXPECT_EQ(sp.hi, -2);
  EXPECT_EQ(sp.li, -2);
  r1.erase("SPARE");
  expectSameRanges(r1, r0, lazy, plain);
  r0 = allRanges(a0, plain, false);
  r1 = allRanges(a1, lazy, false);
  r1.erase("SPARE");
  expectSameRanges(r1, r0, lazy, plain);

  // CUT is violated by x = 3 and is brought in: x = 2.5, y = 1.5.
  Area a2, a3;
  for (Area* ar : {&a2, &a3}) {
    ASSERT_EQ(ar->clp("Solution No"), 0);
    ASSERT_EQ(ar->clp("Constraints No"), 0);
  }
  ASSERT_EQ(a2.load(cut), 0);
  ASSERT_EQ(a3.load(active), 0);
  ASSERT_EQ(a2.solve(), 0);
  ASSERT_EQ(a3.solve(), 0);
  ASSERT_EQ(a2.modSts, 1);
  ASSERT_NEAR(a2.act(cut.n), a3.act(active.n), 1e-9);
  EXPECT_NEAR(a2.act(0), 2.5, 1e-9);
  auto r2 = allRanges(a2, cut, true), r3 = allRanges(a3, active, true);

  r2.erase("SPARE");
  r3.erase("SPARE");
  expectSameRanges(r2, r3, cut, active);
  r2 = allRanges(a2, cut, false);
  r3 = allRanges(a3, active, false);
  r2.erase("SPARE");
  r3.erase("SPARE");
  expectSameRanges(r2, r3, cut, active);
}

// After an interior-point solve without crossover there is no basis: the
// no-analysis answers. With crossover the simplex basis is analysed as
// after a simplex solve.
TEST(Ranging, InteriorPointSolves) {
  Model md = smallMin();
  md.build();
  Area simplex, barrier, crossover;
  for (Area* ar : {&simplex, &barrier, &crossover}) {
    ASSERT_EQ(ar->clp("Solution No"), 0);
    ASSERT_EQ(ar->clp("Constraints No"), 0);
  }
  ASSERT_EQ(barrier.clp("Set Barrier Yes"), 0);
  ASSERT_EQ(crossover.clp("Set Barrier X"), 0);
  // Each area works on arrays of its own, which stay valid while it lives.
  Model copies[3] = {md, md, md};
  Area* areas[3] = {&simplex, &barrier, &crossover};
  for (int k = 0; k < 3; ++k) {
    Area* ar = areas[k];
    ASSERT_EQ(ar->load(copies[k]), 0);
    ASSERT_EQ(ar->solve(), 0);
    ASSERT_EQ(ar->modSts, 1);
    EXPECT_NEAR(ar->act(md.n), 9.0, 1e-6);
  }
  for (int32_t c = 0; c < md.n + md.m; ++c) {
    SCOPED_TRACE(c);
    Ranged r;
    EXPECT_EQ(KZANAL(barrier.b(), c, &r.li, &r.lo, &r.hi, &r.hi_), 0);
    EXPECT_EQ(r.li, -3);
    EXPECT_EQ(r.hi, -3);
    EXPECT_EQ(r.lo, -1e23);
    EXPECT_EQ(r.hi_, 1e23);
    r = Ranged{};
    EXPECT_EQ(KZANALA(barrier.b(), c, &r.li, &r.lo, &r.hi, &r.hi_), 0);
    EXPECT_EQ(r.li, -3);
    EXPECT_EQ(r.hi_, 1e23);
    r = analax(barrier, c);
    EXPECT_EQ(r.li, -3);
    EXPECT_EQ(r.hi, -3);
    EXPECT_EQ(r.lo, -1e23);
    EXPECT_EQ(r.lobj, -1e23);
    EXPECT_EQ(r.hi_, 1e23);
    EXPECT_EQ(r.hobj, 1e23);
    int32_t index = 0;
    double amt = 5, obj = 5;
    EXPECT_EQ(KZANALB(barrier.b(), c, &index, &amt, &obj), 0);
    EXPECT_EQ(index, -10);
    EXPECT_EQ(amt, 0.0);
    EXPECT_EQ(obj, 0.0);
  }
  std::vector<double> y(static_cast<size_t>(md.m));
  EXPECT_EQ(KZPHI(barrier.b(), y.data()), 1);
  expectSameRanges(allRanges(crossover, md, true), allRanges(simplex, md, true), md, md);
  expectSameRanges(allRanges(crossover, md, false), allRanges(simplex, md, false), md, md);
}

// A MIP is ranged on its final LP at the incumbent: a cost moved strictly
// inside the returned range keeps the incumbent optimal for the LP with the
// integer columns held at their incumbent values, and a right-hand side
// moved inside its range changes that LP's objective by the dual times the
// move.
TEST(Ranging, MixedIntegerAtTheIncumbent) {
  // max 3a + 2b + 4i + 1.5c,  a + b + i + c <= 7.5,  a - b + 2i <= 4.2,
  // b + 3c <= 6.3, i + c >= 1; i integer in [0, 5], a, b, c in [0, 4].
  auto build = [](const std::vector<double>& cost, double fixI, double rhs1) {
    Model md;
    md.maximize = true;
    md.cols = {{"A", 0, 4, {{0, cost[0]}, {1, 1.0}, {2, 1.0}}},
               {"B", 0, 4, {{0, cost[1]}, {1, 1.0}, {2, -1.0}, {3, 1.0}}},
               {"I", 0, 5, {{0, cost[2]}, {1, 1.0}, {2, 2.0}, {4, 1.0}}, 0x4},
               {"C", 0, 4, {{0, cost[3]}, {1, 1.0}, {3, 3.0}, {4, 1.0}}}};
    if (fixI >= 0) {
      md.cols[2].lo = md.cols[2].up = fixI;
      md.cols[2].status = 0;
    }
    md.rows = {{"R1", -kInf, rhs1}, {"R2", -kInf, 4.2}, {"R3", -kInf, 6.3}, {"R4", 1, kInf}};
    return md;
  };
  const std::vector<double> cost = {3.0, 2.0, 4.0, 1.5};
  Model mip = build(cost, -1, 7.5);
  Area ar;
  ASSERT_EQ(ar.clp("Solution No"), 0);
  ASSERT_EQ(ar.clp("Constraints No"), 0);
  ASSERT_EQ(ar.load(mip), 0);
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_TRUE(ar.modSts == 1 || ar.modSts == 2) << ar.modSts;
  const double inc = ar.act(2);
  ASSERT_NEAR(inc, std::round(inc), 1e-9);
  std::vector<double> x(4);
  for (int32_t j = 0; j < 4; ++j) x[static_cast<size_t>(j)] = ar.act(j);
  const double z = ar.act(mip.n);
  // The LP at the incumbent: its objective equals the incumbent's.
  auto solveFixed = [&](const std::vector<double>& c, double rhs1, double* obj) {
    Model lp = build(c, std::round(inc), rhs1);
    Area fx;
    EXPECT_EQ(fx.clp("Solution No"), 0);
    EXPECT_EQ(fx.clp("Constraints No"), 0);
    EXPECT_EQ(fx.load(lp), 0);
    EXPECT_EQ(fx.solve(), 0);
    EXPECT_EQ(fx.modSts, 1);
    *obj = fx.act(lp.n);
  };
  double zf = 0;
  solveFixed(cost, 7.5, &zf);
  ASSERT_NEAR(zf, z, 1e-9);
  int checked = 0;
  for (int32_t j : {0, 1, 3}) {
    SCOPED_TRACE(mip.cols[static_cast<size_t>(j)].name);
    const Ranged r = anal(ar, j);
    ASSERT_GE(r.li, -2);
    ASSERT_GE(r.hi, -2);
    ASSERT_LE(r.lo, cost[static_cast<size_t>(j)] + 1e-12);
    ASSERT_GE(r.hi_, cost[static_cast<size_t>(j)] - 1e-12);
    const double lo = std::max(r.lo, cost[static_cast<size_t>(j)] - 10.0);
    const double hi = std::min(r.hi_, cost[static_cast<size_t>(j)] + 10.0);
    for (double t : {0.1, 0.5, 0.9}) {
      std::vector<double> c = cost;
      c[static_cast<size_t>(j)] = lo + t * (hi - lo);
      double want = 0;
      for (int32_t k = 0; k < 4; ++k) want += c[static_cast<size_t>(k)] * x[static_cast<size_t>(k)];
      double got = 0;
      solveFixed(c, 7.5, &got);
      EXPECT_NEAR(got, want, 1e-7 * (1 + std::fabs(want))) << "cost " << c[static_cast<size_t>(j)];
      ++checked;
    }
  }
  EXPECT_EQ(checked, 9);
  // R1's right-hand side inside its range: the objective moves with R1's
  // dual as slope (when the integer column sits at a bound of the final
  // LP, so that the moved solution keeps its value).
  int16_t st = 0;
  std::vector<double> tab(static_cast<size_t>(mip.n + mip.m));
  ASSERT_EQ(KZCBIA(ar.b(), 2, &st, tab.data()), 0);
  if (st == 1) return;
  const Ranged r1 = analax(ar, mip.n + 1);
  ASSERT_GE(r1.li, -2);
  const double y1 = ar.dual(mip.n + 1);
  const double lo = std::max(r1.lo, 7.5 - 3.0), hi = std::min(r1.hi_, 7.5 + 3.0);
  for (double t : {0.2, 0.8}) {
    const double b = lo + t * (hi - lo);
    double got = 0;
    solveFixed(cost, b, &got);
    EXPECT_NEAR(got, z + y1 * (b - 7.5), 1e-7 * (1 + std::fabs(z))) << "rhs " << b;
  }
}

}  // namespace
