// Netlib LPs and Maros-Meszaros QPs by the interior point with its default
// presolve against BPRESOLV 0: the same objective, and values and duals
// that are primal and dual feasible and complementary on the model as the
// host loaded it; presolve never declares one of these models infeasible or
// unbounded, and where only the presolved solve finishes its objective is
// the published optimum.
//
// Cost: by default the models whose compressed file is below 6 KB (a few
// seconds). KZ_BPRESOLVE_DATA=all runs every model, =none skips, and a
// comma list runs those models. KZ_BPRESOLVE_OPTIONS, when set, is the
// option line of the presolved solve (for instance another switch word).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kz.h"
#include "tests/lp/lp_fixture.h"
#include "tests/lp/netlib_select.h"

namespace {

using lpfix::kInf;

struct Entry {
  std::string name, file;
  std::vector<double> optima;  // the published value and corrected ones
};

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream ss(line);
  std::string f;
  while (std::getline(ss, f, '\t')) out.push_back(f);
  return out;
}

// The models of a set and their published optima.
std::vector<Entry> readIndex(const std::string& dir) {
  std::vector<Entry> out;
  std::ifstream in(dir + "/optimal.tsv");
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> head = fields(line);
  size_t opt = head.size(), note = head.size();
  for (size_t k = 0; k < head.size(); ++k) {
    if (head[k] == "optimal_objective") opt = k;
    if (head[k] == "note") note = k;
  }
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields(line);
    if (f.size() < 2 || f[0].empty() || f[1].empty()) continue;
    Entry e;
    e.name = f[0];
    e.file = f[1];
    if (opt < f.size() && !f[opt].empty()) {
      char* end = nullptr;
      const double v = std::strtod(f[opt].c_str(), &end);
      if (end && *end == '\0') e.optima.push_back(v);
    }
    // A note may name the value modern solvers give ("... give -7.25E+07").
    if (note < f.size()) {
      const std::string& t = f[note];
      for (size_t at = t.find("give"); at != std::string::npos; at = t.find("give", at + 1)) {
        size_t p = t.find(' ', at);
        if (p == std::string::npos) break;
        if (t.compare(p + 1, 6, "about ") == 0) p += 6;
        char* end = nullptr;
        const double v = std::strtod(t.c_str() + p + 1, &end);
        if (end != t.c_str() + p + 1) e.optima.push_back(v);
      }
    }
    out.push_back(e);
  }
  return out;
}

// A model read by the library's reader, quadratic terms included.
struct File {
  int32_t row = 0, column = 0, nonzero = 0, noqp = 0;
  std::vector<double> a, lo, up, qc;
  std::vector<int32_t> rownos, colptr, status, q1, q2;
  std::vector<char> names;

  bool read(lpfix::Area& ar, const std::string& path) {
    int32_t maxrow = 1024, maxcol = 1024, maxnon = 8192, maxqp = 1024;
    for (int attempt = 0; attempt < 16; ++attempt) {
      a.assign(static_cast<size_t>(maxnon), 0.0);
      rownos.assign(static_cast<size_t>(maxnon), 0);
      colptr.assign(static_cast<size_t>(maxcol + maxrow + 2), 0);
      lo.assign(static_cast<size_t>(maxcol + maxrow + 1), 0.0);
      up.assign(static_cast<size_t>(maxcol + maxrow + 1), 0.0);
      status.assign(static_cast<size_t>(maxcol + maxrow + 1), 0);
      names.assign(static_cast<size_t>(maxcol + maxrow) * 64, ' ');
      q1.assign(static_cast<size_t>(maxqp), 0);
      q2.assign(static_cast<size_t>(maxqp), 0);
      qc.assign(static_cast<size_t>(maxqp), 0.0);
      if (KZMPSQP(ar.b(), path.c_str(), &row, &column, &nonzero, a.data(), rownos.data(), colptr.data(), lo.data(),
                  up.data(), status.data(), names.data(), &noqp, q1.data(), q2.data(), qc.data(), maxqp, maxrow,
                  maxcol, maxnon) == 0)
        return true;
      const int32_t rc = ar.b()->rc;
      if (rc == 301) maxrow *= 2;
      else if (rc == 302) maxcol *= 2;
      else if (rc == 307) maxnon *= 2;
      else if (rc == 440) maxqp *= 2;
      else return false;
      ar.clp("");
    }
    return false;
  }
  int16_t load(lpfix::Area& ar) {
    if (noqp == 0)
      return KZLOAD(ar.b(), row, column, a.data(), rownos.data(), colptr.data(), lo.data(), up.data(), status.data(),
                    nullptr);
    return KZLOADQP(ar.b(), row, column, a.data(), rownos.data(), colptr.data(), lo.data(), up.data(), status.data(),
                    nullptr, noqp, q1.data(), q2.data(), qc.data());
  }
};

struct Result {
  bool unread = false;  // the reader refused the file
  int16_t modSts = -1;
  double obj = 0.0;
  double primal = 0.0, dual = 0.0, compl_ = 0.0;
  bool presolved = false;
};

// Solves a fresh copy and checks the answer on the arrays as read.
Result solveFile(const std::string& path, const char* options) {
  Result res;
  lpfix::Area ar(400000);
  EXPECT_EQ(ar.init(), 0);
  File f;
  if (!f.read(ar, path)) {
    // The reader's own tests cover its refusals; here the model is left out.
    std::printf("%s: not read, rc %d\n", path.c_str(), static_cast<int>(ar.b()->rc));
    res.unread = true;
    return res;
  }
  // Copies: the load works on the arrays it is given.
  const int32_t n = f.column, m = f.row;
  const std::vector<int32_t> colptr(f.colptr.begin(), f.colptr.begin() + n + 1);
  const std::vector<int32_t> rownos(f.rownos.begin(), f.rownos.begin() + colptr[static_cast<size_t>(n)]);
  const std::vector<double> a(f.a.begin(), f.a.begin() + colptr[static_cast<size_t>(n)]);
  const std::vector<double> lo(f.lo.begin(), f.lo.begin() + n + m), up(f.up.begin(), f.up.begin() + n + m);
  const std::vector<int32_t> q1(f.q1.begin(), f.q1.begin() + f.noqp), q2(f.q2.begin(), f.q2.begin() + f.noqp);
  const std::vector<double> qc(f.qc.begin(), f.qc.begin() + f.noqp);
  EXPECT_EQ(ar.clp((std::string("Mute Yes Set Barrier Yes Set TimeLimit 300 ") + options).c_str()), 0);
  if (f.load(ar) != 0) {
    ADD_FAILURE() << path << ": not loaded, rc " << ar.b()->rc;
    return res;
  }
  EXPECT_EQ(ar.solve(), 0) << path;
  res.modSts = ar.modSts;
  res.obj = ar.act(n);
  if (res.modSts != 1) return res;
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(m)), act(static_cast<size_t>(m), 0.0),
      scale(static_cast<size_t>(m), 1.0), qx(static_cast<size_t>(n), 0.0);
  for (int32_t j = 0; j < n; ++j) x[static_cast<size_t>(j)] = ar.act(j);
  for (int32_t i = 1; i < m; ++i) y[static_cast<size_t>(i)] = ar.dual(n + i);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t p = colptr[static_cast<size_t>(j)]; p < colptr[static_cast<size_t>(j) + 1]; ++p) {
      const size_t i = static_cast<size_t>(rownos[static_cast<size_t>(p)]);
      act[i] += a[static_cast<size_t>(p)] * x[static_cast<size_t>(j)];
      scale[i] = std::max(scale[i], std::fabs(a[static_cast<size_t>(p)] * x[static_cast<size_t>(j)]));
    }
  for (size_t t = 0; t < q1.size(); ++t) {
    const size_t i = static_cast<size_t>(q1[t]), j = static_cast<size_t>(q2[t]);
    qx[i] += qc[t] * x[j];
    if (i != j) qx[j] += qc[t] * x[i];
  }
  const double objScale = 1.0 + std::fabs(res.obj);
  auto side = [&](double dual, double v, double l, double u, double s) {
    if (dual > 0.0) return l <= -kInf / 10 ? dual : dual * std::max(0.0, v - l) / (objScale * s);
    if (dual < 0.0) return u >= kInf / 10 ? -dual : -dual * std::max(0.0, u - v) / (objScale * s);
    return 0.0;
  };
  for (int32_t i = 1; i < m; ++i) {
    const size_t I = static_cast<size_t>(i);
    const double l = lo[static_cast<size_t>(n + i)], u = up[static_cast<size_t>(n + i)];
    if (l > -kInf / 10) res.primal = std::max(res.primal, (l - act[I]) / scale[I]);
    if (u < kInf / 10) res.primal = std::max(res.primal, (act[I] - u) / scale[I]);
    res.compl_ = std::max(res.compl_, side(y[I], act[I], l, u, 1.0));
  }
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    const double l = lo[J], u = up[J], xj = x[J];
    if (l > -kInf / 10) res.primal = std::max(res.primal, (l - xj) / std::max(1.0, std::fabs(l)));
    if (u < kInf / 10) res.primal = std::max(res.primal, (xj - u) / std::max(1.0, std::fabs(u)));
    double d = qx[J], big = std::max(1.0, std::fabs(qx[J])), allowance = 1e-7;
    for (int32_t p = colptr[J]; p < colptr[J + 1]; ++p) {
      const int32_t i = rownos[static_cast<size_t>(p)];
      const double v = a[static_cast<size_t>(p)];
      const double term = i == 0 ? v : -v * y[static_cast<size_t>(i)];
      d += term;
      big = std::max(big, std::fabs(term));
      if (i != 0) allowance += 1e-7 * std::fabs(v);
    }
    const double rep = ar.dual(j);
    res.dual = std::max(res.dual, std::max(0.0, std::fabs(rep - d) - allowance) / big);
    res.compl_ = std::max(res.compl_, side(rep, xj, l, u, 1.0));
  }
  return res;
}

void compareSet(const char* set, long defaultBytes) {
  const char* data = std::getenv("KZ_TEST_DATA");
  if (!data) GTEST_SKIP() << "KZ_TEST_DATA is not set: skipped";
  const std::string dir = std::string(data) + "/" + set;
  if (!netlibsel::fileExists(dir + "/optimal.tsv")) GTEST_SKIP() << dir << " missing: skipped";
  const netlibsel::Selection sel = netlibsel::readSelection("KZ_BPRESOLVE_DATA");
  if (sel.kind == netlibsel::Selection::kNone) GTEST_SKIP() << "KZ_BPRESOLVE_DATA=none";
  int tried = 0, agreed = 0;
  for (const Entry& e : readIndex(dir)) {
    bool want;
    if (sel.kind == netlibsel::Selection::kListed) {
      want = false;
      for (const std::string& s : sel.names) want = want || s == e.name;
    } else {
      want = sel.kind == netlibsel::Selection::kAll || netlibsel::fileSize(dir + "/" + e.file) < defaultBytes;
    }
    if (!want) continue;
    ++tried;
    const std::string path = dir + "/" + e.file;
    const Result plain = solveFile(path, "BPRESOLV 0");
    if (plain.unread) {
      --tried;
      continue;
    }
    const char* options = std::getenv("KZ_BPRESOLVE_OPTIONS");
    const Result pre = solveFile(path, options ? options : "");
    if (std::getenv("KZ_NETLIB_VERBOSE"))
      std::printf("%s plain %d %.12g presolve %d %.12g primal %g dual %g compl %g\n", e.name.c_str(), plain.modSts,
                  plain.obj, pre.modSts, pre.obj, pre.primal, pre.dual, pre.compl_);
    if (std::getenv("KZ_NETLIB_VERBOSE")) std::fflush(stdout);
    // Every model of these sets has an optimum: presolve never declares
    // one infeasible or unbounded, whatever the solve without it gives.
    EXPECT_NE(pre.modSts, 3) << e.name;
    EXPECT_NE(pre.modSts, 4) << e.name;
    EXPECT_FALSE(plain.modSts == 1 && pre.modSts != 1) << e.name << ": optimal only without presolve";
    if (pre.modSts == 1) {
      // Feasible and complementary on the model as loaded in every case;
      // where the method alone misses the row tolerance (qfffff80 by about
      // 1.3e-5), presolve may not make it worse than twice that.
      const double primalCap = plain.modSts == 1 ? std::max(1e-5, 2.0 * plain.primal) : 1e-5;
      EXPECT_LT(pre.primal, primalCap) << e.name;
      EXPECT_LT(pre.dual, 1e-6) << e.name;
      EXPECT_LT(pre.compl_, 1e-6) << e.name;
    }
    if (pre.modSts == 1 && plain.modSts != 1 && !e.optima.empty()) {
      // Only the presolved solve finished: its objective against the
      // published one (or a corrected one from the note).
      bool near = false;
      for (double v : e.optima) near = near || std::fabs(pre.obj - v) <= 1e-6 * (1.0 + std::fabs(v));
      EXPECT_TRUE(near) << e.name << ": " << pre.obj << " is no published optimum";
    }
    if (plain.modSts != 1 || pre.modSts != 1) continue;
    EXPECT_NEAR(pre.obj, plain.obj, 1e-6 * (1.0 + std::fabs(plain.obj))) << e.name;
    if (std::fabs(pre.obj - plain.obj) <= 1e-6 * (1.0 + std::fabs(plain.obj))) ++agreed;
  }
  std::printf("%s: presolve agrees on %d of %d models\n", set, agreed, tried);
}

TEST(BarrierPresolveData, NetlibAgreesWithoutPresolve) { compareSet("netlib", 6000); }

TEST(BarrierPresolveData, MarosMeszarosAgreesWithoutPresolve) { compareSet("maros_meszaros", 2500); }


// modszk1 keeps about twenty numerically dependent rows after presolve; with
// the geometric scalings it used to stall and break the factorization.
TEST(BarrierPresolveData, Modszk1SolvesWithTheGeometricScalings) {
  const char* data = std::getenv("KZ_TEST_DATA");
  if (!data) GTEST_SKIP() << "KZ_TEST_DATA is not set: skipped";
  const std::string path = std::string(data) + "/netlib/modszk1.mps.gz";
  if (!netlibsel::fileExists(path)) GTEST_SKIP() << path << " missing: skipped";
  const Result plain = solveFile(path, "BPRESOLV 0");
  ASSERT_EQ(plain.modSts, 1);
  for (const char* options : {"", "Set Scale 3"}) {
    const Result pre = solveFile(path, options);
    ASSERT_EQ(pre.modSts, 1) << options;
    EXPECT_NEAR(pre.obj, plain.obj, 1e-6 * (1.0 + std::fabs(plain.obj))) << options;
    EXPECT_LT(pre.primal, 1e-5) << options;
    EXPECT_LT(pre.dual, 1e-6) << options;
    EXPECT_LT(pre.compl_, 1e-6) << options;
  }
}

// The aggregator with dependent rows and the sparser, alone (BPRESOLV
// 0x2600) and with the default reductions (0x26FF), on netlib models where
// they fire: the same objective, and values and duals that hold on the
// model as loaded.
TEST(BarrierPresolveData, AggregatorStepsKeepNetlibOptimaAndDuals) {
  const char* data = std::getenv("KZ_TEST_DATA");
  if (!data) GTEST_SKIP() << "KZ_TEST_DATA is not set: skipped";
  struct Run {
    const char* name;
    const char* options;
  };
  const Run runs[] = {{"share2b", "BPRESOLV ABCDEFGHJKN"}, {"scagr25", "BPRESOLV ABCDEFGHJKN"},
                      {"bandm", "BPRESOLV ABCDEFGHJKN"},   {"pilot4", "BPRESOLV ABCDEFGHJKN"},
                      {"degen2", "BPRESOLV ABCDEFGHJKN"},  {"fffff800", "BPRESOLV JKN"}};
  for (const Run& r : runs) {
    const std::string path = std::string(data) + "/netlib/" + r.name + ".mps.gz";
    if (!netlibsel::fileExists(path)) GTEST_SKIP() << path << " missing: skipped";
    const Result plain = solveFile(path, "BPRESOLV 0");
    const Result pre = solveFile(path, r.options);
    ASSERT_EQ(plain.modSts, 1) << r.name;
    ASSERT_EQ(pre.modSts, 1) << r.name;
    EXPECT_NEAR(pre.obj, plain.obj, 1e-6 * (1.0 + std::fabs(plain.obj))) << r.name;
    EXPECT_LT(pre.primal, 1e-5) << r.name;
    EXPECT_LT(pre.dual, 1e-6) << r.name;
    EXPECT_LT(pre.compl_, 1e-6) << r.name;
  }
}

// The aggregation (bit 0x100), whose eliminations take fill-in, alone with
// the aggregator stage and with the default reductions, on netlib models
// where it removes many rows: the same objective as without presolve, and
// values and duals that hold on the model as loaded.
TEST(BarrierPresolveData, AggregationWithFillInKeepsNetlibOptimaAndDuals) {
  const char* data = std::getenv("KZ_TEST_DATA");
  if (!data) GTEST_SKIP() << "KZ_TEST_DATA is not set: skipped";
  for (const char* name : {"ganges", "stocfor2", "sierra", "cycle", "scfxm2", "pilot4", "bandm", "25fv47"}) {
    const std::string path = std::string(data) + "/netlib/" + name + ".mps.gz";
    if (!netlibsel::fileExists(path)) GTEST_SKIP() << path << " missing: skipped";
    const Result plain = solveFile(path, "BPRESOLV 0");
    ASSERT_EQ(plain.modSts, 1) << name;
    for (const char* options : {"BPRESOLV IN", "BPRESOLV ABCDEFGHIN"}) {
      const Result pre = solveFile(path, options);
      ASSERT_EQ(pre.modSts, 1) << name << " " << options;
      EXPECT_NEAR(pre.obj, plain.obj, 1e-6 * (1.0 + std::fabs(plain.obj))) << name << " " << options;
      EXPECT_LT(pre.primal, 1e-5) << name << " " << options;
      EXPECT_LT(pre.dual, 1e-6) << name << " " << options;
      EXPECT_LT(pre.compl_, 1e-6) << name << " " << options;
    }
  }
}

// Doubleton rows on the netlib models where they fire or where they once
// stalled the method (finnis, czprob, bnl1, scfxm2), alone and with the
// default word: the same objective as without presolve, and values and
// duals that hold on the model as loaded.
TEST(BarrierPresolveData, DoubletonRowsKeepNetlibOptimaAndDuals) {
  const char* data = std::getenv("KZ_TEST_DATA");
  if (!data) GTEST_SKIP() << "KZ_TEST_DATA is not set: skipped";
  for (const char* name : {"finnis", "czprob", "bnl1", "scfxm2", "bore3d", "etamacro", "bandm"}) {
    const std::string path = std::string(data) + "/netlib/" + name + ".mps.gz";
    if (!netlibsel::fileExists(path)) GTEST_SKIP() << path << " missing: skipped";
    const Result plain = solveFile(path, "BPRESOLV 0");
    for (const char* options : {"BPRESOLV H", "BPRESOLV ABCDEFGHIN", ""}) {
      const Result pre = solveFile(path, options);
      if (plain.modSts != 1) {
        EXPECT_NE(pre.modSts, 3) << name << " " << options;
        EXPECT_NE(pre.modSts, 4) << name << " " << options;
        continue;
      }
      ASSERT_EQ(pre.modSts, 1) << name << " " << options;
      EXPECT_NEAR(pre.obj, plain.obj, 1e-6 * (1.0 + std::fabs(plain.obj))) << name << " " << options;
      EXPECT_LT(pre.primal, 1e-5) << name << " " << options;
      EXPECT_LT(pre.dual, 1e-6) << name << " " << options;
      EXPECT_LT(pre.compl_, 1e-6) << name << " " << options;
    }
  }
}

}  // namespace
