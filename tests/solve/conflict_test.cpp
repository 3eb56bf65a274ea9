// The infeasibility analysis (Conflict Yes / B): the report lines of small
// models, the marks, the analysed model left as it was, and on the
// infeasible netlib models and fixtures the property that matters: the
// rows reported, with all column bounds, cannot be satisfied together, and
// for the rows-in-conflict method every one of them is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "bench/netlib_mps.h"
#include "capture.h"
#include "kz.h"
#include "lp/basis.h"
#include "model/area.h"
#include "tests/lp/lp_fixture.h"
#include "tests/lp/netlib_read.h"
#include "tests/lp/netlib_select.h"

namespace {

using lpfix::kInf;

// Report lines only (class 17), the blank lines included (the channel
// drops trailing blanks, so a line of one blank arrives empty).
std::vector<std::string> reportLines(const Capture& cap) {
  std::vector<std::string> out;
  for (const CapturedLine& l : cap.lines)
    if (l.lineClass == 17) out.push_back(l.text);
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& t : v) s += "[" + t + "]\n";
  return s;
}

bool rowMarked(lpfix::Area& ar, int32_t n, int32_t r) {
  const kz::ModelArea& a = *kz::lookupModelArea(ar.b()->area);
  return (a.store.kind[n + 1 + r] & kz::kKindPossiblyInfeasible) != 0;
}

// x >= 0 free above, y in [0, 1]; R1: x + y >= 5, R2: x <= 3. The elastic
// LP prefers to stretch R2 (one entry, cost 2) over R1 (two entries, cost
// 5), so R2 forms the initial set; enforcing it leads to R1.
lpfix::Model twoRows() {
  lpfix::Model md;
  md.cols = {{"X", 0.0, kInf, {{0, 1.0}, {1, 1.0}, {2, 1.0}}}, {"Y", 0.0, 1.0, {{0, 1.0}, {1, 1.0}}}};
  md.rows = {{"R1", 5.0, kInf}, {"R2", -kInf, 3.0}};
  return md;
}

// One row its columns cannot reach: X <= 3, Y <= 4, R1: X + Y >= 10; R2
// is harmless.
lpfix::Model unreachable() {
  lpfix::Model md;
  md.cols = {{"X", 0.0, 3.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}}}, {"Y", 0.0, 4.0, {{0, 1.0}, {1, 1.0}}},
             {"Z", 0.0, kInf, {{2, -1.0}}}};
  md.rows = {{"R1", 10.0, kInf}, {"R2", -kInf, 20.0}};
  return md;
}

struct ReportCase {
  const char* name;
  lpfix::Model (*model)();
  const char* conflict;
  std::vector<std::string> expected;
  std::vector<int32_t> marked;  // constraint rows with the mark afterwards
};

TEST(Conflict, ReportLinesOfSmallModels) {
  const std::vector<ReportCase> cases = {
      {"two rows, rows in conflict", twoRows, "Conflict Yes",
       {"", "INITIAL SET OF CONFLICTING ROWS 1", "R2: + X <= 3", "", "..REDUCING TO 2 ROWS IN CONFLICT.",
        "R2: + X <= 3", "R1: + X + Y >= 5", "", "..COLUMNS WITH OTHER THAN DEFAULT BOUNDS IN CONFLICTING ROWS.",
        "Y:  <= 1", ""},
       {1, 2}},
      {"unreachable row, rows in conflict", unreachable, "Conflict I",
       {"", "INITIAL SET OF CONFLICTING ROWS 1", "R1: + X + Y >= 10", "..INFEASIBLE ROWS DUE TO COLUMN BOUNDS.",
        "R1: + X + Y >= 10", "", "..COLUMNS WITH OTHER THAN DEFAULT BOUNDS IN CONFLICTING ROWS.", "X:  <= 3",
        "Y:  <= 4", ""},
       {1}},
      {"unreachable row, blocks", unreachable, "Conflict B",
       {"", "INITIAL SET OF CONFLICTING ROWS 1", "R1: + X + Y >= 10", "..INFEASIBLE ROWS DUE TO COLUMN BOUNDS.",
        "R1: + X + Y >= 10", ""},
       {}},
  };
  for (const ReportCase& c : cases) {
    lpfix::Area ar;
    ASSERT_EQ(ar.init(), 0);
    Capture cap(ar.b());
    ASSERT_EQ(ar.clp(c.conflict), 0);
    lpfix::Model md = c.model();
    ASSERT_EQ(ar.load(md), 0) << c.name;
    ASSERT_EQ(ar.solve(), 0) << c.name;
    EXPECT_EQ(ar.modSts, 4) << c.name;
    EXPECT_EQ(ar.solSts, 1) << c.name;
    EXPECT_EQ(reportLines(cap), c.expected) << c.name << "\n" << joined(reportLines(cap));
    for (int32_t r = 1; r < md.m; ++r) {
      const bool want = std::find(c.marked.begin(), c.marked.end(), r) != c.marked.end();
      EXPECT_EQ(rowMarked(ar, md.n, r), want) << c.name << " row " << r;
      EXPECT_EQ((md.status[static_cast<size_t>(md.n + r)] & 0x4000) != 0, want) << c.name << " status of row " << r;
    }
    // The summary follows, without the hints of the analysis-off case.
    bool banner = false, hint = false;
    for (const std::string& t : cap.texts()) {
      banner = banner || t.find("N O   F E A S I B L E   S O L U T I O N") != std::string::npos;
      hint = hint || t.rfind("INCREASE ", 0) == 0 || t.rfind("DECREASE ", 0) == 0;
    }
    EXPECT_TRUE(banner) << c.name;
    EXPECT_FALSE(hint) << c.name;
  }
}

// A feasible model that is unbounded: nothing to narrow; the lines that say
// so, no marks, and the unbounded summary of the analysed area.
TEST(Conflict, UnboundedModelGetsTheCloseToFeasibleLines) {
  for (const char* mode : {"Conflict Yes", "Conflict B"}) {
    lpfix::Area ar;
    ASSERT_EQ(ar.init(), 0);
    Capture cap(ar.b());
    ASSERT_EQ(ar.clp(mode), 0);
    lpfix::Model md;
    md.cols = {{"X", 0.0, kInf, {{0, -1.0}, {1, 1.0}}}, {"Y", 0.0, kInf, {{1, -1.0}}}};
    md.rows = {{"R1", 0.0, kInf}};
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, 3) << mode;
    std::vector<std::string> expected;
    if (std::string(mode) == "Conflict Yes") expected = {"", "..REDUCING TO 0 ROWS IN CONFLICT."};
    expected.push_back("  PROBLEM VERY CLOSE TO BEING FEASIBLE. TRY SOLVING WITH A DIFFERENT SCALING METHOD, OR");
    expected.push_back("  WITH LARGER PRIMAL/DUAL TOLERANCES. ALSO, CHECKING FOR ILL-CONDITIONED COEFFICIENTS.");
    expected.push_back("");
    EXPECT_EQ(reportLines(cap), expected) << mode << "\n" << joined(reportLines(cap));
    EXPECT_FALSE(rowMarked(ar, md.n, 1)) << mode;
    bool banner = false;
    for (const std::string& t : cap.texts()) banner = banner || t.find("U N B O U N D E D") != std::string::npos;
    EXPECT_TRUE(banner) << mode;
  }
}

// The analysed model keeps its arrays, the analysis area is gone, and the
// same load solved again gives the same report.
TEST(Conflict, AnalysedModelIsLeftAsItWas) {
  lpfix::Area ar;
  ASSERT_EQ(ar.init(), 0);
  Capture cap(ar.b());
  ASSERT_EQ(ar.clp("Conflict Yes"), 0);
  lpfix::Model md = twoRows();
  md.build();
  const std::vector<double> a = md.a, lo = md.bndmin, up = md.bndmax;
  ASSERT_EQ(KZLOAD(ar.b(), md.m, md.n, md.a.data(), md.rownos.data(), md.colptr.data(), md.bndmin.data(),
                   md.bndmax.data(), md.status.data(), md.namePtr.data()),
            0);
  const kz::ModelArea& area = *kz::lookupModelArea(ar.b()->area);
  const int32_t handle = ar.b()->area;
  const std::vector<double> loadedA(area.store.a, area.store.a + area.store.entries);
  const std::vector<double> workLo(area.store.lo, area.store.lo + area.store.total + 1);
  const std::vector<double> workUp(area.store.up, area.store.up + area.store.total + 1);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 4);
  const std::vector<std::string> first = reportLines(cap);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(std::vector<double>(area.store.a, area.store.a + area.store.entries), loadedA);
  EXPECT_EQ(std::vector<double>(area.store.lo, area.store.lo + area.store.total + 1), workLo);
  EXPECT_EQ(std::vector<double>(area.store.up, area.store.up + area.store.total + 1), workUp);
  for (int32_t h = handle + 1; h <= handle + 8; ++h) EXPECT_EQ(kz::lookupArea(h), nullptr) << "area " << h;
  // The same arrays loaded and solved again (a load follows an option line).
  ASSERT_EQ(ar.clp("Conflict Yes"), 0);
  md.a = a;
  md.bndmin = lo;
  md.bndmax = up;
  cap.clear();
  ASSERT_EQ(KZLOAD(ar.b(), md.m, md.n, md.a.data(), md.rownos.data(), md.colptr.data(), md.bndmin.data(),
                   md.bndmax.data(), md.status.data(), md.namePtr.data()),
            0)
      << ar.b()->rc;
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 4);
  EXPECT_EQ(reportLines(cap), first);
  // With the analysis off, the same model has the hints and no report.
  cap.clear();
  ASSERT_EQ(ar.clp("Conflict No"), 0);
  md.a = a;
  md.bndmin = lo;
  md.bndmax = up;
  ASSERT_EQ(KZLOAD(ar.b(), md.m, md.n, md.a.data(), md.rownos.data(), md.colptr.data(), md.bndmin.data(),
                   md.bndmax.data(), md.status.data(), md.namePtr.data()),
            0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 4);
  bool hint = false;
  for (const std::string& t : reportLines(cap)) {
    EXPECT_NE(t.rfind("INITIAL SET", 0), 0u) << t;
    EXPECT_NE(t.rfind("..", 0), 0u) << t;
    hint = hint || t.rfind("INCREASE ", 0) == 0 || t.rfind("DECREASE ", 0) == 0;
  }
  EXPECT_TRUE(hint);
}

// Presolve proves this model infeasible at load: its second pass moves the
// singleton rows R2 (2 X <= 6) and R3 (Y <= 4) onto the bounds of X and Y
// and takes them out, and then R1 (X + Y >= 10) cannot be met. (E, a column
// in no row, makes the first pass change something; the chain of rows F
// keeps enough rows for the reductions to run.) The analysis must work on
// the caller's model, where X and Y are free above and the conflict is the
// three rows, two of which the presolved model no longer has. The elastic
// LP stretches R3 (2 per unit of Y) rather than R2 (4 per unit of X) or R1
// (5 per unit): R3 forms the initial set; held, it leads to R2; both held,
// to R1.
lpfix::Model presolveCatches() {
  lpfix::Model md;
  md.cols = {{"X", 0.0, kInf, {{0, 1.0}, {1, 1.0}, {2, 2.0}}},
             {"Y", 0.0, kInf, {{0, 1.0}, {1, 1.0}, {3, 1.0}}},
             {"E", 0.0, kInf, {{0, 1.0}}}};
  md.rows = {{"R1", 10.0, kInf}, {"R2", -kInf, 6.0}, {"R3", -kInf, 4.0}};
  const int32_t chain = 13;
  for (int32_t k = 0; k < chain; ++k) {
    lpfix::Model::Col c{"W" + std::to_string(k + 1), 0.0, kInf, {{0, 1.0 + k}}};
    if (k + 1 < chain) c.e.push_back({4 + k, 1.0});
    if (k > 0) c.e.push_back({3 + k, 2.0});
    md.cols.push_back(c);
  }
  for (int32_t k = 0; k + 1 < chain; ++k) md.rows.push_back({"F" + std::to_string(k + 1), 1.0, kInf});
  return md;
}

TEST(Conflict, ModelThatPresolveFindsInfeasibleIsAnalysedAsTheCallerGaveIt) {
  struct Case {
    const char* conflict;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"Conflict Yes",
       {"", "INITIAL SET OF CONFLICTING ROWS 1", "R3: + Y <= 4", "", "..REDUCING TO 3 ROWS IN CONFLICT.",
        "R3: + Y <= 4", "R2: + 2 X <= 6", "R1: + X + Y >= 10", ""}},
      {"Conflict B",
       {"", "INITIAL SET OF CONFLICTING ROWS 1", "R3: + Y <= 4", "", "..REDUCING TO 3 ROWS IN CONFLICTING BLOCK.",
        "R3: + Y <= 4", "R1: + X + Y >= 10", "R2: + 2 X <= 6", ""}},
  };
  for (const Case& c : cases) {
    lpfix::Area ar;
    ASSERT_EQ(ar.init(), 0);
    Capture cap(ar.b());
    ASSERT_EQ(ar.clp(c.conflict), 0);
    lpfix::Model md = presolveCatches();
    ASSERT_EQ(ar.load(md), 0) << c.conflict;
    const kz::ModelArea& area = *kz::lookupModelArea(ar.b()->area);
    ASSERT_TRUE(area.store.loadInfeasible) << c.conflict << ": presolve no longer finds the model infeasible";
    const int32_t x = 1, r2 = md.n + 1 + 2;
    EXPECT_DOUBLE_EQ(area.store.up[x], 3.0) << "presolve moved R2 onto the bound of X";
    EXPECT_NE(area.store.kind[r2] & kz::kKindRemoved, 0u) << "presolve took R2 out";
    const std::vector<double> workLo(area.store.lo, area.store.lo + area.store.total + 1);
    const std::vector<double> workUp(area.store.up, area.store.up + area.store.total + 1);
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, 4) << c.conflict;
    EXPECT_EQ(ar.solSts, 1) << c.conflict;
    // The load's own explanation first, then the report on the caller's model.
    const std::vector<std::string> texts = cap.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "**** MODEL INFEASIBILITY ****"), texts.end());
    EXPECT_EQ(reportLines(cap), c.expected) << c.conflict << "\n" << joined(reportLines(cap));
    for (int32_t r = 1; r < md.m; ++r) {
      EXPECT_EQ(rowMarked(ar, md.n, r), r <= 3) << c.conflict << " row " << r;
      EXPECT_EQ((md.status[static_cast<size_t>(md.n + r)] & 0x4000) != 0, r <= 3) << c.conflict << " row " << r;
    }
    // The presolved model itself is left as it was.
    EXPECT_TRUE(area.store.loadInfeasible);
    EXPECT_EQ(std::vector<double>(area.store.lo, area.store.lo + area.store.total + 1), workLo);
    EXPECT_EQ(std::vector<double>(area.store.up, area.store.up + area.store.total + 1), workUp);
  }
}

// ---- the data sets ----

std::string dataRoot() {
  const char* d = std::getenv("KZ_TEST_DATA");
  return d ? d : "";
}

std::vector<std::string> filesIn(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string f = e->d_name;
      if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(dir + "/" + f);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Solves the model restricted to the given constraint rows (all columns,
// all column bounds, no costs): the model status.
int16_t solveSubsystem(const lpfix::Model& md, const std::vector<int32_t>& rows) {
  std::vector<int32_t> newRow(static_cast<size_t>(md.m), -1);
  for (size_t q = 0; q < rows.size(); ++q) newRow[static_cast<size_t>(rows[q])] = static_cast<int32_t>(q) + 1;
  const int32_t n = md.n, m = static_cast<int32_t>(rows.size()) + 1;
  std::vector<double> a, lo, up;
  std::vector<int32_t> rownos, colptr{0}, status(static_cast<size_t>(n + m), 0);
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t p = md.colptr0[static_cast<size_t>(j)]; p < md.colptr0[static_cast<size_t>(j) + 1]; ++p) {
      const int32_t r = md.rownos0[static_cast<size_t>(p)];
      if (r <= 0 || newRow[static_cast<size_t>(r)] < 0) continue;
      rownos.push_back(newRow[static_cast<size_t>(r)]);
      a.push_back(md.a0[static_cast<size_t>(p)]);
    }
    colptr.push_back(static_cast<int32_t>(a.size()));
    lo.push_back(md.lo0[static_cast<size_t>(j)]);
    up.push_back(md.up0[static_cast<size_t>(j)]);
  }
  lo.push_back(-kInf);
  up.push_back(kInf);
  for (int32_t r : rows) {
    lo.push_back(md.lo0[static_cast<size_t>(n + r)]);
    up.push_back(md.up0[static_cast<size_t>(n + r)]);
  }
  a.resize(a.size() + static_cast<size_t>(m));
  rownos.resize(rownos.size() + static_cast<size_t>(m));
  colptr.resize(static_cast<size_t>(n + m + 1));
  lpfix::Area ar(200000);
  if (ar.init() != 0 || ar.clp("Mute Yes") != 0) return -1;
  if (KZLOAD(ar.b(), m, n, a.data(), rownos.data(), colptr.data(), lo.data(), up.data(), status.data(), nullptr) != 0)
    return -2;
  if (ar.solve() != 0) return -3;
  return ar.modSts;
}

struct DataRun {
  std::string name;
  int32_t rows = 0;
  double seconds = 0.0;
  bool boundFailure = false;
  std::vector<int32_t> reported;
};

// Loads and solves one file with the given Conflict mode; the rows marked.
bool analyse(const std::string& path, const char* mode, netlibread::Loaded& L, DataRun& run) {
  netlib::Reader counts;
  if (!counts.read(path)) return false;
  lpfix::Area ar(400000);
  if (ar.init() != 0) return false;
  Capture cap(ar.b());
  if (ar.clp((std::string("Mute No Set FreqLog 0 ") + mode).c_str()) != 0) return false;
  if (!netlibread::readModel(ar, path, counts, L)) return false;
  const auto t0 = std::chrono::steady_clock::now();
  if (KZLOAD(ar.b(), L.row, L.column, L.a.data(), L.rownos.data(), L.colptr.data(), L.bndmin.data(),
             L.bndmax.data(), L.status.data(), L.names.data()) != 0)
    return false;
  if (ar.solve() != 0) return false;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(ar.modSts, 4) << path;
  run.rows = L.row - 1;
  for (int32_t r = 1; r < L.row; ++r)
    if (rowMarked(ar, L.column, r)) run.reported.push_back(r);
  for (const std::string& t : reportLines(cap))
    if (t == "..INFEASIBLE ROWS DUE TO COLUMN BOUNDS.") run.boundFailure = true;
  return true;
}

TEST(Conflict, ReportedRowsCannotHoldTogether) {
  const std::string root = dataRoot();
  if (root.empty()) GTEST_SKIP() << "KZ_TEST_DATA is not set";
  std::vector<std::string> files = filesIn(root + "/infeasible", ".mps.gz");
  for (const char* f : {"galenet.mps", "woodinfe.mps"})
    if (netlibsel::fileExists(root + "/features/" + f)) files.push_back(root + "/features/" + f);
  if (files.empty()) GTEST_SKIP() << "no infeasible models under " << root;
  // The irreducibility check solves one subsystem per reported row; under
  // the sanitizers only on the small models unless KZ_CONFLICT_FULL asks
  // for every model.
  const bool heavy = std::getenv("KZ_CONFLICT_FULL") != nullptr;
  for (const char* mode : {"Conflict Yes", "Conflict B"}) {
    const bool rowsMethod = std::string(mode) == "Conflict Yes";
    for (const std::string& path : files) {
      const std::string name = path.substr(path.rfind('/') + 1);
      if (!heavy && netlibsel::kSanitized && netlibsel::fileSize(path) > 20000) continue;
      netlibread::Loaded L;
      DataRun run;
      ASSERT_TRUE(analyse(path, mode, L, run)) << name;
      std::printf("conflict %-10s %-14s rows %4d reported %3zu%s time %.2fs\n", mode + 9, name.c_str(), run.rows,
                  run.reported.size(), run.boundFailure ? " (bounds)" : "", run.seconds);
      if (run.boundFailure) {
        // Rows their columns' bounds cannot reach: each fails alone.
        for (int32_t r : run.reported) EXPECT_EQ(solveSubsystem(L.md, {r}), 4) << name << " row " << r;
        continue;
      }
      ASSERT_FALSE(run.reported.empty()) << name << " " << mode;
      EXPECT_EQ(solveSubsystem(L.md, run.reported), 4) << name << " " << mode << ": the reported rows hold together";
      if (!rowsMethod) continue;
      if (netlibsel::kSanitized && !heavy && run.reported.size() > 12) continue;
      for (size_t q = 0; q < run.reported.size() && run.reported.size() > 1; ++q) {
        std::vector<int32_t> rest = run.reported;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(q));
        EXPECT_EQ(solveSubsystem(L.md, rest), 1) << name << ": the set without row " << run.reported[q]
                                                  << " is still infeasible";
      }
    }
  }
}

}  // namespace
