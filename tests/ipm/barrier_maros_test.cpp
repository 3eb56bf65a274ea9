// The convex quadratic models of the Maros-Meszaros set solved by the
// interior point with the default options: the objective matches the
// published optimum, and the values and duals KZACT and KZDUAL return
// satisfy the optimality conditions on the arrays the host read: rows and
// bounds, c + Qx - A'y = d, and the sides of the duals by their products
// with the slacks.
//
// The published optima count the constant given as the objective row's
// right-hand side; the library's objective leaves it out, so the test adds
// it.
//
// Cost: by default the models with at most 1,000 rows and columns together
// (a few seconds). KZ_BARRIER_MAROS=all runs every model, =none skips, and
// a comma list runs those models (the names of optimal.tsv).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "kz.h"
#include "tests/lp/lp_fixture.h"
#include "tests/lp/netlib_select.h"

namespace {

struct Reference {
  std::string name, file;
  int64_t m = 0, n = 0, nz = 0, qn = 0, qnz = 0;
  double optimum = 0.0;
  std::vector<double> others;
};

std::vector<Reference> readReferences(const std::string& dir) {
  std::vector<Reference> out;
  std::ifstream f(dir + "/optimal.tsv");
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::vector<std::string> cell;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) cell.push_back(c);
    if (cell.size() < 8) continue;
    Reference r;
    r.name = cell[0];
    r.file = cell[1];
    r.m = std::stoll(cell[2]);
    r.n = std::stoll(cell[3]);
    r.nz = std::stoll(cell[4]);
    r.qn = std::stoll(cell[5]);
    r.qnz = std::stoll(cell[6]);
    r.optimum = std::stod(cell[7]);
    out.push_back(r);
  }
  // Other reference values (another solver's results where the published
  // value is in doubt): a result close to any of them counts as well.
  std::ifstream x(dir + "/crosscheck.tsv");
  std::getline(x, line);
  while (std::getline(x, line)) {
    std::vector<std::string> cell;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) cell.push_back(c);
    if (cell.size() < 4) continue;
    for (Reference& r : out)
      if (r.name == cell[0])
        for (size_t k = 2; k <= 3; ++k) {
          char* end = nullptr;
          const double v = std::strtod(cell[k].c_str(), &end);
          if (end && end != cell[k].c_str() && *end == '\0') r.others.push_back(v);
        }
  }
  return out;
}

struct QpArrays {
  int32_t row = 0, column = 0, nonzero = 0, noqp = 0;
  std::vector<double> a, lo, up, qc;
  std::vector<int32_t> rownos, colptr, status, q1, q2;
};

bool readQp(lpfix::Area& ar, const std::string& path, const Reference& r, QpArrays& Q) {
  const int32_t maxrow = static_cast<int32_t>(r.m) + 8, maxcol = static_cast<int32_t>(r.n) + 8;
  const int32_t maxnon = static_cast<int32_t>(r.nz + r.n + r.m + 64);
  const int32_t maxqp = static_cast<int32_t>(r.qn + r.qnz + 64);
  Q.a.assign(static_cast<size_t>(maxnon), 0.0);
  Q.rownos.assign(static_cast<size_t>(maxnon), 0);
  Q.colptr.assign(static_cast<size_t>(maxcol + maxrow + 2), 0);
  Q.lo.assign(static_cast<size_t>(maxcol + maxrow + 1), 0.0);
  Q.up.assign(static_cast<size_t>(maxcol + maxrow + 1), 0.0);
  Q.status.assign(static_cast<size_t>(maxcol + maxrow + 1), 0);
  Q.q1.assign(static_cast<size_t>(maxqp), 0);
  Q.q2.assign(static_cast<size_t>(maxqp), 0);
  Q.qc.assign(static_cast<size_t>(maxqp), 0.0);
  return KZMPSQP(ar.b(), path.c_str(), &Q.row, &Q.column, &Q.nonzero, Q.a.data(), Q.rownos.data(), Q.colptr.data(),
                 Q.lo.data(), Q.up.data(), Q.status.data(), nullptr, &Q.noqp, Q.q1.data(), Q.q2.data(), Q.qc.data(),
                 maxqp, maxrow, maxcol, maxnon) == 0;
}

// A fixed-format file whose names hold blanks (qforplan: "DEDO3 1R"): the
// quadratic reader reads free format and the fixed-format reader has no
// QUADOBJ section, so the linear part is read by KZMPSF from a copy
// without that section and the quadratic terms here, from their fixed
// fields (names in columns 5-12 and 15-22, the value in 25-36).
bool readFixedQp(lpfix::Area& ar, const std::string& path, const Reference& r, QpArrays& Q) {
  FILE* in = popen(("gzip -dcf '" + path + "'").c_str(), "r");
  if (!in) return false;
  const std::string copy = "/tmp/kz_maros_" + std::to_string(getpid()) + "_" + r.name + ".mps";
  FILE* out = std::fopen(copy.c_str(), "w");
  if (!out) {
    pclose(in);
    return false;
  }
  struct Term {
    std::string a, b;
    double v;
  };
  std::vector<Term> terms;
  char buf[4096];
  bool quad = false;
  auto field = [](const std::string& l, size_t from, size_t to) {
    return l.size() > from ? l.substr(from, std::min(l.size(), to) - from) : std::string();
  };
  while (std::fgets(buf, sizeof buf, in)) {
    std::string l(buf);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (!l.empty() && l[0] != ' ') quad = l.rfind("QUADOBJ", 0) == 0;
    if (!quad) {
      std::fprintf(out, "%s\n", l.c_str());
    } else if (!l.empty() && l[0] == ' ') {
      std::string a = field(l, 4, 12), b = field(l, 14, 22);
      a.resize(8, ' ');
      b.resize(8, ' ');
      terms.push_back({a, b, std::strtod(field(l, 24, 36).c_str(), nullptr)});
    }
  }
  pclose(in);
  std::fclose(out);
  // Q's arrays are sized by the refused free-format read; that refusal
  // leaves the area refusing until an option line.
  ar.clp("");
  const int32_t maxrow = static_cast<int32_t>(r.m) + 8, maxcol = static_cast<int32_t>(r.n) + 8;
  const int32_t maxnon = static_cast<int32_t>(r.nz + r.n + r.m + 64);
  std::vector<char> names(static_cast<size_t>(maxcol + maxrow) * 8 + 1, ' ');
  const int16_t fv = KZMPSF(ar.b(), copy.c_str(), &Q.row, &Q.column, &Q.nonzero, Q.a.data(), Q.rownos.data(),
                            Q.colptr.data(), Q.lo.data(), Q.up.data(), Q.status.data(), names.data(), maxrow, maxcol,
                            maxnon);
  std::remove(copy.c_str());
  if (fv != 0) return false;
  std::map<std::string, int32_t> column;
  for (int32_t j = 0; j < Q.column; ++j) column[std::string(&names[static_cast<size_t>(j) * 8], 8)] = j;
  Q.noqp = 0;
  for (const Term& t : terms) {
    const auto i = column.find(t.a), j = column.find(t.b);
    if (i == column.end() || j == column.end() || static_cast<size_t>(Q.noqp) >= Q.qc.size()) return false;
    Q.q1[static_cast<size_t>(Q.noqp)] = i->second;
    Q.q2[static_cast<size_t>(Q.noqp)] = j->second;
    Q.qc[static_cast<size_t>(Q.noqp)] = t.v;
    ++Q.noqp;
  }
  return true;
}

struct Check {
  double primal = 0.0, dual = 0.0, side = 0.0;
  int32_t worstSide = -1;  // item of the largest side violation
};

// The optimality conditions in the host's terms (arrays as read, before the
// load appends its logical entries).
Check checkQp(lpfix::Area& ar, const std::vector<int32_t>& colptr, const std::vector<int32_t>& rownos,
              const std::vector<double>& a, const std::vector<double>& lo, const std::vector<double>& up,
              const QpArrays& Q) {
  const int32_t n = Q.column, m = Q.row;
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(m), 0.0), act(static_cast<size_t>(m), 0.0),
      scale(static_cast<size_t>(m), 1.0), qx(static_cast<size_t>(n), 0.0);
  for (int32_t j = 0; j < n; ++j) x[static_cast<size_t>(j)] = ar.act(j);
  for (int32_t i = 1; i < m; ++i) y[static_cast<size_t>(i)] = ar.dual(n + i);
  for (int32_t t = 0; t < Q.noqp; ++t) {
    const size_t i = static_cast<size_t>(Q.q1[static_cast<size_t>(t)]), j = static_cast<size_t>(Q.q2[static_cast<size_t>(t)]);
    const double q = Q.qc[static_cast<size_t>(t)];
    qx[i] += q * x[j];
    if (i != j) qx[j] += q * x[i];
  }
  Check c;
  double objScale = 1.0;
  std::vector<double> cost(static_cast<size_t>(n), 0.0), ya(static_cast<size_t>(n), 0.0), big(static_cast<size_t>(n), 1.0);
  // Duals and reduced costs below the dual tolerance (1e-7) are reported as
  // 0: each entry of a column may be off by that much times its coefficient.
  std::vector<double> allowance(static_cast<size_t>(n), 1e-7);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t p = colptr[static_cast<size_t>(j)]; p < colptr[static_cast<size_t>(j) + 1]; ++p) {
      const size_t i = static_cast<size_t>(rownos[static_cast<size_t>(p)]);
      const double v = a[static_cast<size_t>(p)];
      if (i == 0) {
        cost[static_cast<size_t>(j)] += v;
        continue;
      }
      act[i] += v * x[static_cast<size_t>(j)];
      scale[i] = std::max(scale[i], std::fabs(v * x[static_cast<size_t>(j)]));
      ya[static_cast<size_t>(j)] += y[i] * v;
      allowance[static_cast<size_t>(j)] += 1e-7 * std::fabs(v);
      big[static_cast<size_t>(j)] = std::max(big[static_cast<size_t>(j)], std::fabs(y[i] * v));
    }
  for (int32_t j = 0; j < n; ++j)
    objScale += std::fabs(cost[static_cast<size_t>(j)] * x[static_cast<size_t>(j)]) +
                std::fabs(qx[static_cast<size_t>(j)] * x[static_cast<size_t>(j)]);
  // A dual > 0 belongs to the lower side, < 0 to the upper side: on a side
  // that does not exist it counts in full, on one that does by its product
  // with the slack, relative to the objective's size.
  auto side = [objScale](double dual, double v, double l, double u) {
    if (dual > 0.0) return l <= -lpfix::kInf / 10 ? dual / std::max(1.0, dual) : dual * std::max(0.0, v - l) / objScale;
    if (dual < 0.0) return u >= lpfix::kInf / 10 ? -dual / std::max(1.0, -dual) : -dual * std::max(0.0, u - v) / objScale;
    return 0.0;
  };
  for (int32_t i = 1; i < m; ++i) {
    const size_t k = static_cast<size_t>(n + i);
    const double s = scale[static_cast<size_t>(i)], v = act[static_cast<size_t>(i)];
    if (lo[k] > -lpfix::kInf / 10) c.primal = std::max(c.primal, (lo[k] - v) / s);
    if (up[k] < lpfix::kInf / 10) c.primal = std::max(c.primal, (v - up[k]) / s);
    const double sv = side(y[static_cast<size_t>(i)], v, lo[k], up[k]);
    if (sv > c.side) c.side = sv, c.worstSide = n + i;
  }
  for (int32_t j = 0; j < n; ++j) {
    const size_t k = static_cast<size_t>(j);
    const double xj = x[k];
    if (lo[k] > -lpfix::kInf / 10) c.primal = std::max(c.primal, (lo[k] - xj) / std::max(1.0, std::fabs(lo[k])));
    if (up[k] < lpfix::kInf / 10) c.primal = std::max(c.primal, (xj - up[k]) / std::max(1.0, std::fabs(up[k])));
    const double d = ar.dual(j);
    const double b = std::max({big[k], std::fabs(cost[k]), std::fabs(qx[k])});
    c.dual = std::max(c.dual, std::max(0.0, std::fabs(d - (cost[k] + qx[k] - ya[k])) - allowance[k]) / b);
    const double sv = side(d, xj, lo[k], up[k]);
    if (sv > c.side) c.side = sv, c.worstSide = j;
  }
  return c;
}

// Solves the models the selection names (KZ_BARRIER_MAROS), or only those
// in `only` when it is not empty.
// options: added to the option line (after "Mute Yes Set TimeLimit 300").
void solveModels(const std::vector<std::string>& only, const std::string& options = "") {
  const char* env = std::getenv("KZ_TEST_DATA");
  const std::string dir = env ? std::string(env) + "/maros_meszaros" : std::string();
  if (dir.empty() || !netlibsel::fileExists(dir + "/optimal.tsv"))
    GTEST_SKIP() << "KZ_TEST_DATA does not point at the test data (maros_meszaros/optimal.tsv): skipped";
  const std::vector<Reference> refs = readReferences(dir);
  ASSERT_GT(refs.size(), 100u);
  netlibsel::Selection sel = netlibsel::readSelection("KZ_BARRIER_MAROS");
  if (!only.empty()) {
    sel.kind = netlibsel::Selection::kListed;
    sel.names = only;
  }
  if (sel.kind == netlibsel::Selection::kNone) GTEST_SKIP() << "KZ_BARRIER_MAROS=none";
  int tried = 0, solved = 0;
  std::string failed;
  for (const Reference& ref : refs) {
    bool want;
    if (sel.kind == netlibsel::Selection::kListed) {
      want = std::find(sel.names.begin(), sel.names.end(), ref.name) != sel.names.end();
    } else {
      want = sel.kind == netlibsel::Selection::kAll || ref.m + ref.n <= 1000;
    }
    if (!want) continue;
    ++tried;
    lpfix::Area ar(400000);
    ASSERT_EQ(ar.init(), 0);
    ASSERT_EQ(ar.clp(("Mute Yes Set TimeLimit 300 " + options).c_str()), 0);
    QpArrays Q;
    if (!readQp(ar, dir + "/" + ref.file, ref, Q)) {
      const int32_t rc = ar.b()->rc;
      if (!(rc >= 400 && rc < 500) || !readFixedQp(ar, dir + "/" + ref.file, ref, Q)) {
        ADD_FAILURE() << ref.name << ": neither reader reads the file, rc " << rc;
        continue;
      }
    }
    // The load appends logical entries to the arrays: keep the host's copy.
    const size_t nnz = static_cast<size_t>(Q.colptr[static_cast<size_t>(Q.column)]);
    const std::vector<int32_t> colptr(Q.colptr.begin(), Q.colptr.begin() + Q.column + 1),
        rownos(Q.rownos.begin(), Q.rownos.begin() + static_cast<std::ptrdiff_t>(nnz));
    const std::vector<double> a(Q.a.begin(), Q.a.begin() + static_cast<std::ptrdiff_t>(nnz)),
        lo(Q.lo.begin(), Q.lo.begin() + Q.column + Q.row), up(Q.up.begin(), Q.up.begin() + Q.column + Q.row);
    ASSERT_EQ(KZLOADQP(ar.b(), Q.row, Q.column, Q.a.data(), Q.rownos.data(), Q.colptr.data(), Q.lo.data(), Q.up.data(),
                       Q.status.data(), nullptr, Q.noqp, Q.q1.data(), Q.q2.data(), Q.qc.data()),
              0)
        << ref.name << " rc " << ar.b()->rc;
    ASSERT_EQ(ar.solve(), 0) << ref.name;
    // The published optima include the constant of the objective row's
    // right-hand side (constant = -rhs), which the library leaves out.
    const double rhs = lo[static_cast<size_t>(Q.column)];
    const double constant = std::fabs(rhs) < lpfix::kInf / 10 && rhs == up[static_cast<size_t>(Q.column)] ? -rhs : 0.0;
    const double obj = ar.act(Q.column) + constant;
    bool close = std::fabs(obj - ref.optimum) <= 1e-6 * std::max(1.0, std::fabs(ref.optimum));
    for (double o : ref.others) close = close || std::fabs(obj - o) <= 1e-6 * std::max(1.0, std::fabs(o));
    // The rows hold on the values the host reads by default, which the
    // retrieval rounds to the bounds within the primal tolerance (entries
    // of 1e5 times an interior value of 1e-10 left rows off by 1e-5).
    const double roundedPrimal = checkQp(ar, colptr, rownos, a, lo, up, Q).primal;
    EXPECT_LT(roundedPrimal, 1e-6) << ref.name << " (values as rounded)";
    // The duals' sides as the solver left them.
    ASSERT_EQ(ar.clp("Set IRound No"), 0) << ref.name;
    const Check c = checkQp(ar, colptr, rownos, a, lo, up, Q);
    const bool ok = ar.modSts == 1 && close && c.primal < 1e-6 && c.dual < 1e-6 && c.side < 1e-6 &&
                    roundedPrimal < 1e-6;
    EXPECT_EQ(ar.modSts, 1) << ref.name;
    EXPECT_TRUE(close) << ref.name << " objective " << obj << " published " << ref.optimum;
    EXPECT_LT(c.primal, 1e-6) << ref.name;
    EXPECT_LT(c.dual, 1e-6) << ref.name;
    EXPECT_LT(c.side, 1e-6) << ref.name;
    if (std::getenv("KZ_MAROS_VERBOSE"))
      std::printf("maros %s status %d obj %.10g ref %.10g primal %.2g dual %.2g side %.2g (item %d: value %.6g dual %.6g "
                  "bounds %g %g)\n",
                  ref.name.c_str(), ar.modSts, obj, ref.optimum, c.primal, c.dual, c.side, c.worstSide,
                  c.worstSide >= 0 ? ar.act(c.worstSide) : 0.0, c.worstSide >= 0 ? ar.dual(c.worstSide) : 0.0,
                  c.worstSide >= 0 ? lo[static_cast<size_t>(c.worstSide)] : 0.0,
                  c.worstSide >= 0 ? up[static_cast<size_t>(c.worstSide)] : 0.0);
    if (ok)
      ++solved;
    else
      failed += " " + ref.name;
  }
  std::printf("maros-meszaros: %d of %d models solved%s%s\n", solved, tried, failed.empty() ? "" : "; failed:",
              failed.c_str());
}

TEST(BarrierMaros, ConvexQuadraticModelsReachThePublishedOptima) { solveModels({}); }

// cont-101 near the optimum: a refinement step on the Newton system made
// its residual larger and was kept; the direction missed the rows, a row
// was dropped at the next factorization and the iterations stalled at the
// iteration limit with the primal infeasibility growing.
TEST(BarrierMaros, RefinementThatMakesTheResidualLargerIsUndone) { solveModels({"cont-101"}); }

// qseba without the presolve: a step taken after the gap had nearly
// closed on a feasible iterate spoilt the primal feasibility and many
// upper bounds were dropped at once; the solves broke down and the steps
// vanished. The feasible iterate with the smallest gap is the answer.
TEST(BarrierMaros, FeasibleIterateWithANearlyClosedGapIsKeptWhenLaterStepsFail) {
  solveModels({"qseba"}, "BPRESOLV 0");
}

// Columns that end at a bound with entries of 1e5 in their rows: the
// values the host reads must hold the rows, not only the solver's own.
TEST(BarrierMaros, RowsHoldOnTheValuesTheHostReads) { solveModels({"qfffff80"}); }

}  // namespace
