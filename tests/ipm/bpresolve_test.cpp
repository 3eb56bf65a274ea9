// The interior point's presolve through the C interface: for each
// reduction a small model on which it fires (its log line is checked),
// solved with the reduction alone, with the default switch word and
// without presolve; values and duals are checked on the model as the host
// built it, and the objective against the solve without presolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kz.h"
#include "tests/api/capture.h"
#include "tests/lp/lp_fixture.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

struct Solved {
  int16_t modSts = -1, solSts = -1;
  double obj = 0.0;
  lpfix::Residuals r;
  double compl_ = 0.0;  // largest dual x slack product (relative)
  std::vector<double> duals;
  std::vector<std::string> lines;
  bool has(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// Dual signs and complementarity of an interior solution: the product of a
// dual with the slack of the side it belongs to.
double complementarity(Area& ar, const Model& md) {
  const int32_t n = md.n, m = md.m;
  const double sense = md.maximize ? -1.0 : 1.0;
  std::vector<double> x(static_cast<size_t>(n)), act(static_cast<size_t>(m), 0.0);
  for (int32_t j = 0; j < n; ++j) x[static_cast<size_t>(j)] = ar.act(j);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t p = md.colptr0[static_cast<size_t>(j)]; p < md.colptr0[static_cast<size_t>(j) + 1]; ++p)
      act[static_cast<size_t>(md.rownos0[static_cast<size_t>(p)])] += md.a0[static_cast<size_t>(p)] * x[static_cast<size_t>(j)];
  auto side = [](double dual, double v, double lo, double up) {
    if (dual > 0.0) return lo <= -kInf / 10 ? dual : dual * std::max(0.0, v - lo);
    if (dual < 0.0) return up >= kInf / 10 ? -dual : -dual * std::max(0.0, up - v);
    return 0.0;
  };
  double worst = 0.0;
  for (int32_t i = 1; i < m; ++i)
    worst = std::max(worst, side(sense * ar.dual(n + i), act[static_cast<size_t>(i)], md.lo0[static_cast<size_t>(n + i)],
                                 md.up0[static_cast<size_t>(n + i)]));
  for (int32_t j = 0; j < n; ++j)
    worst = std::max(worst, side(sense * ar.dual(j), x[static_cast<size_t>(j)], md.lo0[static_cast<size_t>(j)],
                                 md.up0[static_cast<size_t>(j)]));
  return worst;
}

// The switch word as the option takes it: one letter per bit (A bit 0).
std::string bits(int word) {
  std::string s;
  for (int b = 0; b < 26; ++b)
    if (word & (1 << b)) s += static_cast<char>('A' + b);
  return s;
}

Solved solve(Model md, const std::string& options, int32_t poolK = 50000, bool mayFail = false) {
  Solved o;
  Area ar(poolK);
  EXPECT_EQ(ar.init(), 0);
  Capture cap(ar.b());
  // The solver log needs Set Debug 2, which only the development mode takes.
  setenv("KZDevelopment", "1", 1);
  EXPECT_EQ(ar.clp(("Set Barrier Yes Set Debug 2 " + options).c_str()), 0) << options;
  unsetenv("KZDevelopment");
  EXPECT_EQ(ar.load(md), 0) << ar.b()->rc;
  const int32_t rc = ar.solve();
  if (!mayFail) EXPECT_EQ(rc, 0);
  o.modSts = ar.modSts;
  o.solSts = ar.solSts;
  o.obj = ar.act(md.n);
  if (o.modSts == 1) {
    o.r = lpfix::checkSolution(ar, md);
    o.compl_ = complementarity(ar, md);
    for (int32_t k = 0; k < md.n + md.m; ++k) o.duals.push_back(ar.dual(k));
  }
  o.lines = cap.texts();
  return o;
}

void expectOptimal(const Solved& o, double obj, const std::string& what) {
  ASSERT_EQ(o.modSts, 1) << what;
  EXPECT_NEAR(o.obj, obj, 1e-6 * (1.0 + std::fabs(obj))) << what;
  EXPECT_LT(o.r.primal, 1e-7) << what;
  EXPECT_LT(o.r.activity, 1e-7) << what;
  EXPECT_LT(o.r.dual, 1e-7) << what;
  EXPECT_LT(o.compl_, 1e-6) << what;
}

struct Case {
  const char* name;
  Model md;
  int word;            // the reduction's switch bits
  const char* line;    // the line it prints
  bool uniqueDuals;    // the duals are unique: compared one by one
  const char* size = nullptr;  // the reduced model's size line, when checked
};

Model twoRowSingletons() {
  // min 3x + 2y, x >= 2 (singleton), x + y >= 3: x = 2, y = 1; duals 1, 2.
  Model md;
  md.cols = {{"x", 0.0, 10.0, {{0, 3.0}, {1, 1.0}, {2, 1.0}}}, {"y", 0.0, 10.0, {{0, 2.0}, {2, 1.0}}}};
  md.rows = {{"s", 2.0, kInf}, {"r", 3.0, kInf}};
  return md;
}

Model fixingSingleton() {
  // x = 1.5 by an equality singleton; min 4x + y, x + y >= 2.
  Model md;
  md.cols = {{"x", 0.0, 5.0, {{0, 4.0}, {1, 2.0}, {2, 1.0}}}, {"y", 0.0, 10.0, {{0, 1.0}, {2, 1.0}}}};
  md.rows = {{"fix", 3.0, 3.0}, {"r", 2.0, kInf}};
  return md;
}

Model impliedFree() {
  // s = 4 - x - y lies in [2, 4]: its bound 0 is implied, s is substituted.
  Model md;
  md.cols = {{"x", 0.0, 1.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}}},
             {"y", 0.0, 1.0, {{0, 2.0}, {1, 1.0}, {2, -1.0}}},
             {"s", 0.0, kInf, {{0, 1.0}, {1, 1.0}}}};
  md.rows = {{"e", 4.0, 4.0}, {"g", -0.5, kInf}};
  return md;
}

Model doubletonCarry() {
  // 2x + s = 6 with s in [0, 2]: s's bounds move onto x (x in [2, 3]).
  Model md;
  md.cols = {{"x", 0.0, 10.0, {{0, -1.0}, {1, 2.0}, {2, 1.0}}},
             {"s", 0.0, 2.0, {{0, 0.5}, {1, 1.0}}},
             {"y", 0.0, 10.0, {{0, 1.0}, {2, 1.0}}}};
  md.rows = {{"e", 6.0, 6.0}, {"g", 4.0, kInf}};
  return md;
}

Model forcingRow() {
  // x + y >= 2 with x, y in [0, 1] forces both to 1; x + y <= 5 is redundant.
  Model md;
  md.cols = {{"x", 0.0, 1.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}},
             {"y", 0.0, 1.0, {{0, 2.0}, {1, 1.0}, {2, 1.0}}},
             {"z", 0.0, 8.0, {{0, -1.0}, {3, 1.0}}}};
  md.rows = {{"force", 2.0, kInf}, {"red", -kInf, 5.0}, {"z", -kInf, 6.0}};
  return md;
}

Model cheapDual() {
  // z raises a >= row and lowers the cost: it goes to its upper bound; w
  // has no cost and no upper bound: it leaves with its row.
  Model md;
  md.cols = {{"x", 0.0, 10.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}},
             {"z", 0.0, 4.0, {{0, -1.0}, {1, 1.0}}},
             {"w", 0.0, kInf, {{2, 2.0}}},
             {"v", 1.0, 10.0, {{0, 1.0}, {3, 1.0}}}};
  md.rows = {{"a", 1.0, kInf}, {"b", 3.0, kInf}, {"c", 2.0, 9.0}};
  return md;
}

Model dualCheck() {
  // s and t bound the duals of their rows by 1: x's reduced cost is at
  // least 1, it sits at its lower bound.
  Model md;
  md.cols = {{"x", 0.0, kInf, {{0, 3.0}, {1, 1.0}, {2, 1.0}}},
             {"s", 0.0, kInf, {{0, 1.0}, {1, 1.0}}},
             {"t", 0.0, kInf, {{0, 1.0}, {2, 1.0}}},
             {"u", 0.0, 5.0, {{0, 0.5}, {1, 1.0}, {2, -1.0}}}};
  md.rows = {{"a", 1.0, kInf}, {"b", 1.0, kInf}};
  return md;
}

Model dualTightening() {
  // s bounds y_a by 1; p (no upper bound) then bounds y_e by 2, so q's
  // reduced cost is at least 4 - 1 - 2 > 0: q sits at 0.
  Model md;
  md.cols = {{"s", 0.0, kInf, {{0, 1.0}, {1, 1.0}}},
             {"p", 0.0, kInf, {{0, 2.0}, {1, 1.0}, {2, 1.0}}},
             {"q", 0.0, kInf, {{0, 4.0}, {1, 1.0}, {2, 1.0}}}};
  md.rows = {{"a", 1.0, kInf}, {"e", 3.0, 3.0}};
  return md;
}

Model settledRowDual() {
  // s (no upper bound) and t (no lower bound) pin y_a to [1, 1 + 1e-7]:
  // the row's dual is settled and folded into the costs.
  Model md;
  md.cols = {{"x", 0.0, kInf, {{0, 3.0}, {1, 1.0}, {2, 1.0}}},
             {"s", 0.0, kInf, {{0, 1.0 + 1e-7}, {1, 1.0}}},
             {"t", -kInf, 10.0, {{0, 1.0}, {1, 1.0}}}};
  md.rows = {{"a", 4.0, 4.0}, {"b", 1.0, kInf}};
  return md;
}

Model sparserModel() {
  // r = x + 2y + z >= 6 takes the equality e = x + y = 2 off once: y + z >= 4.
  Model md;
  md.cols = {{"x", 0.0, 10.0, {{0, 3.0}, {1, 1.0}, {2, 1.0}}},
             {"y", 0.0, 10.0, {{0, 1.0}, {1, 1.0}, {2, 2.0}}},
             {"z", 0.0, 10.0, {{0, 2.0}, {2, 1.0}}}};
  md.rows = {{"e", 2.0, 2.0}, {"r", 6.0, kInf}};
  return md;
}

Model aggregation() {
  // The free column f leaves through the equality e, whose columns r1 and
  // r2 hold as well: f = 4 - x - y.
  Model md;
  md.cols = {{"f", -kInf, kInf, {{0, 1.0}, {1, 1.0}, {2, 2.0}, {3, 1.0}}},
             {"x", 0.0, 10.0, {{0, 2.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}},
             {"y", 0.0, 10.0, {{0, 2.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}},
             {"z", 0.0, 10.0, {{0, 3.0}, {2, 1.0}, {3, -1.0}}}};
  md.rows = {{"e", 4.0, 4.0}, {"r1", 9.0, kInf}, {"r2", -kInf, 10.0}};
  return md;
}

Model boundCheck() {
  // x - y >= 0 with y >= 0 implies x >= 0.
  Model md;
  md.cols = {{"x", 0.0, 10.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}}}, {"y", 0.0, 10.0, {{0, 2.0}, {1, -1.0}, {2, 1.0}}}};
  md.rows = {{"d", 0.0, kInf}, {"s", 1.0, 7.0}};
  return md;
}

Model duplicateRows() {
  // Row 1 is -2 times row 2: x + y <= 4 tightens row 2's range [1, 6].
  Model md;
  md.cols = {{"x", 0.0, 10.0, {{0, -1.0}, {1, -2.0}, {2, 1.0}, {3, 1.0}}},
             {"y", 0.0, 10.0, {{0, -2.0}, {1, -2.0}, {2, 1.0}}}};
  md.rows = {{"r1", -8.0, kInf}, {"r2", 1.0, 6.0}, {"x", -kInf, 3.0}};
  return md;
}

Model doubletonRow() {
  // x - y = 0 with x in [0, 3]: y in [1, 3], x keeps only its lower bound.
  Model md;
  md.cols = {{"x", 0.0, 3.0, {{0, 0.5}, {1, 1.0}}},
             {"y", 1.0, 10.0, {{0, -2.0}, {1, -1.0}, {2, 1.0}}},
             {"z", 0.0, 6.0, {{0, -1.0}, {2, 1.0}}}};
  md.rows = {{"e", 0.0, 0.0}, {"c", -kInf, 8.0}};
  return md;
}

Model doubletonHalfBounded() {
  // x - y = 0 with x >= 0 only; x's other row holds y as well: the row
  // takes the equality off, x goes out with the equality and no free
  // column stays. x = y = 1.5, z = 6.
  Model md;
  md.cols = {{"x", 0.0, kInf, {{0, 0.5}, {1, 1.0}, {2, 1.0}}},
             {"y", 1.0, 10.0, {{0, -2.0}, {1, -1.0}, {2, 1.0}}},
             {"z", 0.0, 6.0, {{0, -1.0}, {2, 1.0}}}};
  md.rows = {{"e", 0.0, 0.0}, {"c", -kInf, 9.0}};
  return md;
}

Model doubletonFill() {
  // x - y = 0: x goes out, and its other row c, which lacks y, takes the
  // equality off and y in its place (y + z <= 8); x's bounds move onto y.
  // x = y = 3, z = 5.
  Model md;
  md.cols = {{"x", 0.0, 3.0, {{0, 0.5}, {1, 1.0}, {2, 1.0}}},
             {"y", 1.0, 10.0, {{0, -2.0}, {1, -1.0}, {3, 1.0}}},
             {"z", 0.0, 6.0, {{0, -1.0}, {2, 1.0}, {3, 1.0}}}};
  md.rows = {{"e", 0.0, 0.0}, {"c", -kInf, 8.0}, {"d", -kInf, 9.0}};
  return md;
}

Model aggregationFill(double fLo, double fUp) {
  // f leaves through the equality e = f + x + y = 4; r1 = 2f + z >= 9 has
  // neither x nor y and takes both (z - 2x - 2y >= 1). f = 4, z = 1.
  Model md;
  md.cols = {{"f", fLo, fUp, {{0, 1.0}, {1, 1.0}, {2, 2.0}}},
             {"x", 0.0, 10.0, {{0, 2.0}, {1, 1.0}}},
             {"y", 0.0, 10.0, {{0, 3.0}, {1, 1.0}, {3, 1.0}}},
             {"z", 0.0, 10.0, {{0, 1.0}, {2, 1.0}, {3, 1.0}}}};
  md.rows = {{"e", 4.0, 4.0}, {"r1", 9.0, kInf}, {"r2", -kInf, 10.0}};
  return md;
}

Model duplicateColumns() {
  // x1 and x2 have the same entries and costs: they merge.
  Model md;
  md.cols = {{"x1", 0.0, 2.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}}},
             {"x2", 0.0, 3.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}}},
             {"y", 0.0, 10.0, {{0, 3.0}, {1, 1.0}}}};
  md.rows = {{"g", 4.0, kInf}, {"l", -kInf, 10.0}};
  return md;
}

Model homogeneous() {
  // 2x - 2y = 0 becomes x - y = 0; its dual is scaled back.
  Model md;
  md.cols = {{"x", 0.0, 10.0, {{0, -1.0}, {1, 2.0}, {2, 1.0}}}, {"y", 0.0, 10.0, {{0, -3.0}, {1, -2.0}, {2, 1.0}}}};
  md.rows = {{"h", 0.0, 0.0}, {"c", -kInf, 4.0}};
  return md;
}

TEST(BarrierPresolve, EachReductionKeepsTheOptimumAndItsDuals) {
  const Case cases[] = {
      {"row singletons", twoRowSingletons(), 0x01, "ROWSNG:    0 columns,    1 rows removed", true},
      {"fixing singleton", fixingSingleton(), 0x01, "ROWSNG:    1 columns,    2 rows removed", true},
      {"implied free column", impliedFree(), 0x02, "COLSNG:    1 columns,    1 rows removed", false},
      {"doubleton carry", doubletonCarry(), 0x82, "COLSNG:    1 columns,    1 rows removed", true},
      {"forcing row", forcingRow(), 0x04, "ROWACT:    2 columns,    2 rows removed", false},
      {"cheap dual", cheapDual(), 0x08, "CHEPDU:", false},
      {"dual check", dualCheck(), 0x10, "DUCHEK:    1 columns,    0 rows removed", false},
      {"dual bound tightening", dualTightening(), 0x10, "DUCHEK:    1 columns,    0 rows removed", true},
      {"settled row dual", settledRowDual(), 0x1010, "Process: presolv", true},
      {"sparser", sparserModel(), 0x2400, "      1 nonzeros eliminated", true},
      {"aggregation", aggregation(), 0x2100, "      1 row/cols eliminated,       0 fill-in created.", true},
      {"bound check", boundCheck(), 0x20, "BNDCHK:    0 columns,", false},
      {"duplicate rows", duplicateRows(), 0x40, "ROWDUP:    0 columns,    1 rows removed", true},
      {"doubleton row", doubletonRow(), 0x80, "DBLROW:    1 free var. created", true},
      {"doubleton row, half-bounded column", doubletonHalfBounded(), 0x80, "DBLROW:    1 free var. created", true},
      {"doubleton row with fill-in", doubletonFill(), 0x80, "DBLROW:    1 free var. created", true,
       "Number of rows       :       2"},
      {"aggregation with fill-in", aggregationFill(-kInf, kInf), 0x2100,
       "      1 row/cols eliminated,       2 fill-in created.", true},
      {"aggregation of an implied-free column", aggregationFill(-20.0, 20.0), 0x2100,
       "      1 row/cols eliminated,       2 fill-in created.", true},
      {"duplicate columns", duplicateColumns(), 0x40, "COLDBL:    1 columns,    0 rows removed", false},
      {"homogeneous row", homogeneous(), 0x40, "Process: presolv", true},
  };
  for (const Case& c : cases) {
    for (bool maximize : {false, true}) {
      Model md = c.md;
      md.maximize = maximize;
      if (maximize)
        for (auto& col : md.cols)
          for (auto& e : col.e)
            if (e.first == 0) e.second = -e.second;
      const std::string what = std::string(c.name) + (maximize ? " (max)" : "");
      const Solved plain = solve(md, "BPRESOLV 0");
      ASSERT_EQ(plain.modSts, 1) << what;
      EXPECT_FALSE(plain.has("Process: presolv")) << what;
      const Solved alone = solve(md, "BPRESOLV " + bits(c.word));
      EXPECT_TRUE(alone.has(c.line)) << what << ": no line \"" << c.line << "\"";
      if (c.size) EXPECT_TRUE(alone.has(c.size)) << what << ": no line \"" << c.size << "\"";
      expectOptimal(alone, plain.obj, what + " alone");
      if (c.uniqueDuals)
        for (size_t k = 0; k < plain.duals.size() && k < alone.duals.size(); ++k)
          EXPECT_NEAR(alone.duals[k], plain.duals[k], 1e-6 * (1.0 + std::fabs(plain.duals[k]))) << what << " item " << k;
      const Solved dflt = solve(md, "");
      EXPECT_TRUE(dflt.has("Presolv done...")) << what;
      expectOptimal(dflt, plain.obj, what + " default");
    }
  }
}

// A chain of doubleton equalities x_k = t_k x_(k+1) under fifty rows over
// scattered chain columns: each elimination puts the partner column into
// the rows of the column that leaves, so those rows grow and move into the
// free tail again and again until it runs short and the row lists are
// compacted. Values and duals stay those of the solve without presolve.
TEST(BarrierPresolve, FillInPastTheFreeTailCompactsTheLists) {
  Model md;
  const int32_t k = 120, rows = 50;
  for (int32_t j = 0; j <= k; ++j) {
    Model::Col col{"x" + std::to_string(j), 0.0, 10.0, {{0, 1.0 + (j * 37) % 11 / 5.0}}};
    if (j < k) col.e.push_back({j + 1, 1.0});
    if (j > 0) col.e.push_back({j, j % 2 ? -1.25 : -0.8});
    md.cols.push_back(col);
  }
  for (int32_t i = 0; i < k; ++i) md.rows.push_back({"e" + std::to_string(i), 0.0, 0.0});
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t t = 0; t < 4; ++t) {
      const int32_t j = (i * 13 + t * 29 + i * t * 7) % (k + 1);
      bool dup = false;
      for (auto& e : md.cols[static_cast<size_t>(j)].e) dup = dup || e.first == k + 1 + i;
      if (!dup) md.cols[static_cast<size_t>(j)].e.push_back({k + 1 + i, 1.0 + (i + t) % 5});
    }
    md.rows.push_back({"g" + std::to_string(i), 1.0 + i % 7, kInf});
  }
  const Solved plain = solve(md, "BPRESOLV 0");
  ASSERT_EQ(plain.modSts, 1);
  const Solved o = solve(md, "BPRESOLV " + bits(0x80));
  EXPECT_TRUE(o.has("DBLROW:"));
  expectOptimal(o, plain.obj, "doubleton chain");
  for (size_t q = 0; q < plain.duals.size() && q < o.duals.size(); ++q)
    EXPECT_NEAR(o.duals[q], plain.duals[q], 1e-6 * (1.0 + std::fabs(plain.duals[q]))) << "item " << q;
  expectOptimal(solve(md, ""), plain.obj, "doubleton chain, default presolve");
}

// A column without cost and without upper bound that only moves its rows
// away from their lower bounds leaves with them (bit 0x1000 of the dual
// check); postsolve gives it a value that keeps both rows.
TEST(BarrierPresolve, FreeColumnLeavesWithItsRowsInTheDualCheck) {
  Model md;
  md.cols = {{"w", 0.0, kInf, {{1, 2.0}, {2, 1.0}}},
             {"x", 0.0, 10.0, {{0, 1.0}, {1, 1.0}, {3, 1.0}}},
             {"y", 0.0, 10.0, {{0, 1.0}, {2, 1.0}, {3, 1.0}}},
             {"z", 0.0, 10.0, {{0, 1.0}, {3, 1.0}}}};
  md.rows = {{"c", 2.0, kInf}, {"d", 1.0, kInf}, {"e", 1.0, kInf}};
  const Solved o = solve(md, "BPRESOLV " + bits(0x1010));
  EXPECT_TRUE(o.has("DUCHEK:    1 columns,    2 rows removed"));
  expectOptimal(o, 1.0, "free column with rows");
  // Without the bit the column stays.
  const Solved p = solve(md, "BPRESOLV " + bits(0x10));
  EXPECT_FALSE(p.has("DUCHEK:    1 columns,    2 rows removed"));
}

// Equality rows that combine others leave in the aggregator stage (bits
// 0x200 and 0x2000); a combination with another right-hand side makes the
// model infeasible.
TEST(BarrierPresolve, DependentEqualityRowsLeaveOrProveInfeasibility) {
  auto model = [](double rhs3) {
    // e3 = e1 + 2 e2.
    Model md;
    md.cols = {{"x", 0.0, 10.0, {{0, 1.0}, {1, 1.0}, {3, 1.0}}},
               {"y", 0.0, 10.0, {{0, 2.0}, {1, 1.0}, {2, 1.0}, {3, 3.0}}},
               {"z", 0.0, 10.0, {{0, 1.0}, {2, 1.0}, {3, 2.0}, {4, 1.0}}}};
    md.rows = {{"e1", 2.0, 2.0}, {"e2", 3.0, 3.0}, {"e3", rhs3, rhs3}, {"c", -kInf, 2.5}};
    return md;
  };
  const Solved plain = solve(model(8.0), "BPRESOLV 0");
  ASSERT_EQ(plain.modSts, 1);
  const Solved o = solve(model(8.0), "BPRESOLV " + bits(0x2200));
  EXPECT_TRUE(o.has("      1 rows     dependent"));
  expectOptimal(o, plain.obj, "dependent row");
  const Solved bad = solve(model(9.0), "BPRESOLV " + bits(0x2200));
  EXPECT_TRUE(bad.has("Inconsistent row:        3   RHS:  9.00000e+00   Expected RHS:  8.00000e+00"));
  EXPECT_TRUE(bad.has("Primal infeasibility detected"));
  EXPECT_NE(bad.modSts, 1);
  // Without the bit nothing is removed.
  EXPECT_FALSE(solve(model(8.0), "BPRESOLV " + bits(0x2000)).has("rows     dependent"));
}

TEST(BarrierPresolve, InfeasibleAndUnboundedFoundInPresolve) {
  // Two contradictory singleton rows on one column.
  Model contradict;
  contradict.cols = {{"x", 0.0, 10.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}}}, {"y", 0.0, 1.0, {{0, 1.0}, {3, 1.0}}}};
  contradict.rows = {{"ge", 5.0, kInf}, {"le", -kInf, 3.0}, {"y", 0.0, 1.0}};
  const Solved a = solve(contradict, "");
  EXPECT_EQ(a.modSts, 4);
  EXPECT_TRUE(a.has("Primal infeasibility detected in presolve"));
  EXPECT_TRUE(a.has("Presolve stopped in row        2"));
  EXPECT_TRUE(a.has("Presolve process: Row singleton check"));
  // An empty column whose cost falls without limit.
  Model open;
  open.cols = {{"x", 0.0, 10.0, {{0, 1.0}, {1, 1.0}}}, {"z", 0.0, kInf, {{0, -1.0}}}};
  open.rows = {{"r", 1.0, kInf}};
  const Solved b = solve(open, "BPRESOLV D");
  EXPECT_EQ(b.modSts, 3);
  EXPECT_TRUE(b.has("Dual infeasibility detected in presolve"));
  EXPECT_TRUE(b.has("Presolve stopped in column        2"));
  EXPECT_TRUE(b.has("Presolve process: Cheap dual check"));
  // The same column without cost is removed, and the model is solved.
  open.cols[1].e = {{0, 0.0}};
  const Solved c = solve(open, "BPRESOLV D");
  expectOptimal(c, 1.0, "zero-cost empty column");
}

TEST(BarrierPresolve, ModelRemovedEntirelyIsSolvedByThePresolve) {
  // x + y >= 2 with x, y in [0, 1]: forcing; nothing is left.
  Model md;
  md.cols = {{"x", 0.0, 1.0, {{0, 1.0}, {1, 1.0}}}, {"y", 0.0, 1.0, {{0, 2.0}, {1, 1.0}}}};
  md.rows = {{"force", 2.0, kInf}};
  const Solved o = solve(md, "");
  EXPECT_TRUE(o.has("ROWACT:    2 columns,    1 rows removed"));
  EXPECT_TRUE(o.has("Problem is solved by the pre-solver"));
  expectOptimal(o, 3.0, "solved by presolve");
}

TEST(BarrierPresolve, SwitchWordZeroRunsNothing) {
  const Solved o = solve(forcingRow(), "BPRESOLV 0");
  for (const char* t : {"Process: presolv", "ROWACT:", "Process: aggregator", "Reduced Presolve"})
    EXPECT_FALSE(o.has(t)) << t;
  const Solved d = solve(forcingRow(), "");
  for (const char* t : {"Process: presolv", "Presolv done...", "Process: aggregator", "Aggregator done...",
                        "Reduced Presolve", "Reduced Presolv done..."})
    EXPECT_TRUE(d.has(t)) << t;
}

}  // namespace

namespace {

TEST(BarrierPresolve, ObjectiveScaleIsThePowerOfTwoAboveTheLargestCostOverAHundred) {
  struct Case {
    double cost;
    const char* line;
  } cases[] = {{250.0, "Obj. scaled 4.00e+00"}, {100.0, "Obj. scaled 1.00e+00"}, {0.0, "Obj. scaled 1.00e+00"}};
  for (const Case& c : cases) {
    // min cost (x + y), x + y >= 1 and x - y <= 3 (nothing for presolve).
    Model md;
    md.cols = {{"x", 0.0, 10.0, {{0, c.cost}, {1, 1.0}, {2, 1.0}}}, {"y", 0.0, 10.0, {{0, c.cost}, {1, 1.0}, {2, -1.0}}}};
    md.rows = {{"g", 1.0, kInf}, {"l", -kInf, 3.0}};
    const Solved plain = solve(md, "BPRESOLV 0 Set Scale No");
    EXPECT_TRUE(plain.has(c.line)) << c.cost;
    EXPECT_FALSE(plain.has("Process: scaling")) << c.cost;
    const Solved scaled = solve(md, "BPRESOLV 0");
    EXPECT_TRUE(scaled.has("Process: scaling Method 2")) << c.cost;
    EXPECT_TRUE(scaled.has("Scaling done...")) << c.cost;
    expectOptimal(scaled, plain.obj, "scaled");
    for (size_t k = 0; k < plain.duals.size() && k < scaled.duals.size(); ++k)
      EXPECT_NEAR(scaled.duals[k], plain.duals[k], 1e-6 * (1.0 + std::fabs(plain.duals[k]))) << c.cost << " item " << k;
  }
}

// A piece of finnis: the doubleton row -i + c = 0 carries i's bounds onto
// c. Left free, i stalled the method on this degenerate model (it fails on
// it without presolve too); keeping i's lower bound lets it finish. The
// objective is the simplex's.
TEST(BarrierPresolve, DoubletonRowOnADegeneratePieceOfFinnis) {
  Model md;
  md.cols = {{"i", 0.0, 1e-4, {{0, 721.590332}, {4, -1.0}}},
             {"a", 30.0, kInf, {{0, 21.778656}, {2, -1.538461}, {5, 1.0}}},
             {"b", 0.0, kInf, {{0, 6.172396}, {1, -2.0}, {5, 1.0}}},
             {"d", 40.0, kInf, {{0, 10.871583}, {2, -1.538461}, {6, 1.0}}},
             {"e", 0.0, 0.18, {{0, 5.191734}, {6, 1.0}}},
             {"f", 0.0, kInf, {{0, 6.922315}, {6, 1.0}, {7, -1.647059}}},
             {"g", 0.0, kInf, {{0, 2.653554}, {3, 0.004783}}},
             {"c", 0.0, 3.0, {{0, 74.414856}, {4, 1.0}, {7, 31.56}}}};
  md.rows = {{"r40", -274.142, kInf}, {"r49", -442.032, kInf}, {"r54", 0.0, kInf}, {"r95", 0.0, 0.0},
             {"r214", 177.644, kInf},  {"r218", 246.928, kInf},  {"r460", 0.0, kInf}};
  const Solved simplex = solve(md, "BPRESOLV 0 Set Barrier No");
  ASSERT_EQ(simplex.modSts, 1);
  const Solved o = solve(md, "BPRESOLV " + bits(0x80));
  EXPECT_TRUE(o.has("DBLROW:    1 free var. created"));
  ASSERT_EQ(o.modSts, 1);
  EXPECT_NEAR(o.obj, simplex.obj, 1e-6 * (1.0 + std::fabs(simplex.obj)));
  EXPECT_LT(o.r.primal, 1e-7);
  EXPECT_LT(o.r.activity, 1e-7);
  EXPECT_LT(o.r.dual, 1e-7);
  // Complementarity relative to the objective (about 4400).
  EXPECT_LT(o.compl_, 1e-6 * (1.0 + std::fabs(simplex.obj)));
}

// A dense model in a small work pool: the aggregator stage cannot have its
// work arrays, says so and is skipped; the solve goes on to the optimum.
// In a pool of the usual size the stage runs.
TEST(BarrierPresolve, AggregatorSkippedWhenThePoolIsShort) {
  Model md;
  const int32_t n = 60, m = 40;
  auto entry = [](int32_t i, int32_t j) { return 1.0 + ((i * 131 + j * 71 + i * j * 17) % 97) / 10.0; };
  for (int32_t j = 0; j < n; ++j) {
    Model::Col col{"x" + std::to_string(j), 0.0, 10.0, {{0, 1.0 + j % 3}}};
    for (int32_t i = 0; i < m; ++i) col.e.push_back({i + 1, entry(i, j)});
    md.cols.push_back(col);
  }
  for (int32_t i = 0; i < m; ++i) {
    // x = 1 is feasible: every fourth row an equality there, the rest >=
    // rows a little below it.
    double at1 = 0.0;
    for (int32_t j = 0; j < n; ++j) at1 += entry(i, j);
    md.rows.push_back({"r" + std::to_string(i), i % 4 == 0 ? at1 : 0.8 * at1, i % 4 == 0 ? at1 : kInf});
  }
  const Solved plain = solve(md, "BPRESOLV 0");
  ASSERT_EQ(plain.modSts, 1);
  const Solved roomy = solve(md, "BPRESOLV " + bits(0x2600));
  EXPECT_TRUE(roomy.has("Process: aggregator"));
  EXPECT_FALSE(roomy.has("Aggregator skipped due to memory limit"));
  EXPECT_TRUE(roomy.has("rows     dependent"));
  expectOptimal(roomy, plain.obj, "aggregator in a large pool");
  // A pool too small for the aggregator is also too small for the factor of
  // the normal matrix, which now lives on the pool as well: the stage is
  // skipped with its line and the solve then ends out of memory, not with a
  // fault. What a skip leaves is the presolve without the aggregator, which
  // keeps the optimum.
  // (80 K holds the presolve's working copy but not the stage's arrays.)
  const Solved tight = solve(md, "BPRESOLV " + bits(0x2600), 80, true);
  EXPECT_TRUE(tight.has("Presolv done..."));
  EXPECT_TRUE(tight.has("Aggregator skipped due to memory limit"));
  EXPECT_TRUE(tight.has("Aggregator done..."));
  EXPECT_FALSE(tight.has("rows     dependent"));
  EXPECT_NE(tight.modSts, 1);
  // (104 K holds the stage's arrays but not the dependent-row step's
  // factorization, which is taken from the pool as well.)
  const Solved noFactor = solve(md, "BPRESOLV " + bits(0x2600), 104, true);
  EXPECT_TRUE(noFactor.has("Aggregator skipped due to memory limit"));
  EXPECT_TRUE(noFactor.has("Aggregator done..."));
  EXPECT_FALSE(noFactor.has("rows     dependent"));
  EXPECT_NE(noFactor.modSts, 1);
  // Any pool in between: every step either runs or is skipped, and the
  // solve ends optimal or out of memory, never with a fault (a full region
  // during the factorization's analysis once broke its scratch memory).
  for (int32_t k = 60; k <= 200; k += 4) {
    const Solved o = solve(md, "BPRESOLV " + bits(0x2600), k, true);
    if (o.modSts == 1) expectOptimal(o, plain.obj, "pool " + std::to_string(k));
  }
  const Solved without = solve(md, "BPRESOLV " + bits(0x0600));
  EXPECT_FALSE(without.has("Process: aggregator"));
  expectOptimal(without, plain.obj, "presolve without the aggregator");
}

// A model with many short columns: its working copy for the presolve is
// larger than what the method needs on the model as loaded. In a pool that
// holds the method but not the copy, the presolve, the scaling and the
// reduced presolve are skipped with their lines and the method solves the
// model as loaded; in a roomy pool they run.
TEST(BarrierPresolve, PresolveSkippedWhenThePoolCannotHoldIt) {
  Model md;
  const int32_t n = 20000, m = 4;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t i = j % m;
    md.cols.push_back({"x" + std::to_string(j), 0.0, 5.0 + j % 3,
                       {{0, 1.0 + (j * 7) % 11}, {i + 1, 1.0 + ((i * 13 + j * 29) % 17) / 4.0}}});
  }
  for (int32_t i = 0; i < m; ++i) md.rows.push_back({"r" + std::to_string(i), 50.0 + 10.0 * i, kInf});
  const Solved plain = solve(md, "BPRESOLV 0 Set Barrier No");
  ASSERT_EQ(plain.modSts, 1);
  const Solved roomy = solve(md, "");
  EXPECT_TRUE(roomy.has("Presolv done..."));
  EXPECT_FALSE(roomy.has("Not enough memory"));
  expectOptimal(roomy, plain.obj, "presolve in a roomy pool");
  const Solved tight = solve(md, "", 2200, true);
  EXPECT_TRUE(tight.has("Not enough memory, presolve skipped"));
  EXPECT_TRUE(tight.has("Not enough memory, scaling skipped"));
  EXPECT_TRUE(tight.has("Not enough memory, reduced presolve skipped"));
  EXPECT_FALSE(tight.has("Presolv done..."));
  expectOptimal(tight, plain.obj, "presolve skipped in a small pool");
}

// Every column fixed by a singleton row of its own, and one row over all:
// thousands of reductions. A pool that holds the working copy but only a
// short postsolve stack gives the presolve up once it has run ("Not enough
// memory, presolve skipped") and the method goes on with the model as
// loaded (which needs more memory than the presolved one: here it ends out
// of memory); a roomy pool keeps the presolve. Every pool ends optimal or
// out of memory, never with a wrong answer.
TEST(BarrierPresolve, PresolveGivenUpWhenItsStackIsShort) {
  Model md;
  const int32_t n = 3000;
  Model::Col last{"y", 0.0, 100.0, {{0, -1.0}, {n + 1, 1.0}}};
  for (int32_t j = 0; j < n; ++j) {
    md.cols.push_back({"x" + std::to_string(j), 0.0, 10.0, {{0, 1.0 + j % 5}, {j + 1, 1.0}, {n + 1, 1.0}}});
    md.rows.push_back({"s" + std::to_string(j), 0.5 + (j % 7) * 0.25, 0.5 + (j % 7) * 0.25});
  }
  md.cols.push_back(last);
  md.rows.push_back({"t", -kInf, 2.0 * n});
  const Solved plain = solve(md, "BPRESOLV 0 Set Barrier No");
  ASSERT_EQ(plain.modSts, 1);
  const Solved roomy = solve(md, "");
  EXPECT_TRUE(roomy.has("Presolv done..."));
  EXPECT_FALSE(roomy.has("Not enough memory"));
  expectOptimal(roomy, plain.obj, "roomy pool");
  int givenUp = 0;
  for (int32_t k = 1400; k <= 2000; k += 50) {
    const Solved o = solve(md, "", k, true);
    if (o.has("Presolv done...") && o.has("Not enough memory, presolve skipped")) ++givenUp;
    if (o.modSts == 1) expectOptimal(o, plain.obj, "pool " + std::to_string(k));
  }
  EXPECT_GT(givenUp, 0);
}

}  // namespace
