// The netlib LP models through the library's own MPS reader and the
// presolve (on by default), solved by the primal simplex (Set DualSimplex No)
// and with the default algorithm (the dual simplex first): every model ends
// optimal, its objective
// agrees with a published or corrected value, and the values KZACT and
// KZDUAL return satisfy the optimality conditions.
//
// Cost: in an optimised build every model for both runs (the primal about
// 45 s, half of it dfl001 with some 53000 primal iterations); under the
// address sanitizer only the models whose compressed file is below 20 KB
// (42 of 91). KZ_NETLIB=all runs every model in any build.
// KZ_NETLIB=none skips the test; KZ_NETLIB=name,name runs those models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/netlib_mps.h"
#include "model/area.h"
#include "kz.h"
#include "frame/platform.h"
#include "lp/basis.h"
#include "lp/dual.h"
#include "prep/presolve.h"
#include "tests/lp/netlib_read.h"
#include "tests/lp/netlib_select.h"
#include "tests/lp/netlib_solve.h"

namespace {

using netlibsel::dataDir;
using netlibsel::fileExists;
using netlibsel::fileSize;
using netlibsel::kSanitized;
using netlibread::Loaded;
using netlibread::readModel;

// heavy: the models an optimised build leaves out unless KZ_NETLIB=all.
std::vector<std::string> chosenModels(const std::vector<netlib::Reference>& refs, const std::string& dir,
                                      const std::vector<std::string>& heavy) {
  const netlibsel::Selection sel = netlibsel::readSelection("KZ_NETLIB");
  std::vector<std::string> out;
  if (sel.kind == netlibsel::Selection::kNone) return out;
  if (sel.kind == netlibsel::Selection::kListed) return sel.names;
  for (const auto& r : refs) {
    if (sel.kind == netlibsel::Selection::kAll) {
      out.push_back(r.name);
    } else if (kSanitized) {
      if (fileSize(dir + "/" + r.file) < 20000) out.push_back(r.name);
    } else if (std::find(heavy.begin(), heavy.end(), r.name) == heavy.end()) {
      out.push_back(r.name);
    }
  }
  return out;
}

// Every chosen model solved with the given option line.
void solveEveryModel(const char* options, const std::vector<std::string>& heavy) {
  const std::string dir = dataDir();
  if (dir.empty() || !fileExists(dir + "/optimal.tsv"))
    GTEST_SKIP() << "KZ_TEST_DATA does not point at the test data (netlib/optimal.tsv): netlib test skipped";
  const std::vector<netlib::Reference> refs = netlib::readReferences(dir);
  ASSERT_GT(refs.size(), 80u);
  const std::vector<std::string> models = chosenModels(refs, dir, heavy);
  if (models.empty()) GTEST_SKIP() << "KZ_NETLIB=none";
  int solved = 0;
  for (const netlib::Reference& ref : refs) {
    bool want = false;
    for (const std::string& m : models) want = want || m == ref.name;
    if (!want) continue;
    lpfix::Area ar(400000);
    ASSERT_EQ(ar.init(), 0);
    Loaded L;
    const netlibsolve::Outcome o = netlibsolve::solveAndCheck(ar, dir + "/" + ref.file, ref, options, L);
    if (!o.solved) continue;
    lpfix::Model* md = &L.md;
    const double obj = o.objective;
    const lpfix::Residuals& r = o.residuals;
    EXPECT_LT(r.primal, 1e-6) << ref.name;
    EXPECT_LT(r.activity, 1e-8) << ref.name;
    EXPECT_LT(r.dual, 1e-6) << ref.name;
    EXPECT_LT(r.sign, 1e-6) << ref.name;
    // The presolve's removals come back with a basis status each; the LP
    // driver's solve after the postsolve only repairs that basis where it
    // is not optimal (mostly forcing rows and degenerate ties): it takes no
    // more iterations than there were items restored, where a basis lost in
    // the restore would start over.
    const kz::ModelArea& area = *kz::lookupModelArea(ar.b()->area);
    const kz::PresolveState* ps = area.presolve.get();
    const int32_t after = ps && ps->iterationsAtPostsolve >= 0 ? area.lp->iterations - ps->iterationsAtPostsolve : -1;
    if (ps && ps->iterationsAtPostsolve >= 0) {
      EXPECT_LE(after, ps->rowsRemoved + ps->columnsRemoved) << ref.name << " iterations after the postsolve";
    }
    // The final basis is optimal for the whole model: the dual simplex
    // started from it takes no iteration.
    kz::ModelArea& whole = *kz::lookupModelArea(ar.b()->area);
    kz::LpState& F = *whole.lp;
    F.clockBase = kz::plat::tickMs();
    EXPECT_EQ(kz::dualSimplex(whole), 0) << ref.name;
    EXPECT_EQ(F.lpStatus, kz::kLpOptimal) << ref.name;
    EXPECT_EQ(F.dualWork ? F.dualWork->iterations : -1, 0) << ref.name << ": iterations from the final basis";
    if (std::getenv("KZ_NETLIB_VERBOSE"))
      std::printf("netlib %s obj %.12g primal %g activity %g dual %g sign %g presolve rows %d columns %d entries %lld "
                  "of %d %d %d after-postsolve %d\n",
                  ref.name.c_str(), obj, r.primal, r.activity, r.dual, r.sign, ps ? ps->rowsRemoved : 0,
                  ps ? ps->columnsRemoved : 0, ps ? static_cast<long long>(ps->entriesRemoved) : 0LL, md->m - 1, md->n,
                  static_cast<int>(std::count_if(md->rownos0.begin(), md->rownos0.end(), [](int32_t r) { return r != 0; })), after);
    if (o.optimal) ++solved;
  }
  std::printf("netlib (%s): %d of %zu models solved\n", options, solved, models.size());
}

TEST(Netlib, PrimalSimplexSolvesEveryModel) { solveEveryModel("Mute Yes Set DualSimplex No", {}); }

// The default options with the presolve: the dual simplex first.
TEST(Netlib, DualSimplexSolvesEveryModel) { solveEveryModel("Mute Yes", {}); }

// The compressed MPS files of a folder, in name order.
std::vector<std::string> mpsFiles(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string f = e->d_name;
      if (f.size() > 7 && f.compare(f.size() - 7, 7, ".mps.gz") == 0) out.push_back(f);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Loads one file; false when the library refuses to read or load it.
bool loadFile(lpfix::Area& ar, const std::string& path, Loaded& L, lpfix::Model*& md, netlib::Reader& counts) {
  if (!counts.read(path)) return false;
  md = &L.md;
  // The library's own reader reads every file; one it refuses fails the
  // test instead of being read some other way.
  if (!readModel(ar, path, counts, L)) return false;
  return KZLOAD(ar.b(), L.row, L.column, L.a.data(), L.rownos.data(), L.colptr.data(), L.bndmin.data(),
                L.bndmax.data(), L.status.data(), L.names.data()) == 0;
}

// The load-time analysis never calls a feasible model infeasible: every
// netlib model and every MIPLIB 3 model (as an LP relaxation, which the
// presolve reduces) loads without the infeasibility mark.
TEST(Presolve, NoFeasibleModelIsInfeasibleAtLoad) {
  const std::string root = dataDir();
  if (root.empty() || !fileExists(root + "/optimal.tsv")) GTEST_SKIP() << "KZ_TEST_DATA does not point at the test data";
  const std::string base = root.substr(0, root.size() - 7);
  int loaded = 0;
  for (const char* set : {"/netlib", "/miplib3"}) {
    for (const std::string& f : mpsFiles(base + set)) {
      const std::string path = base + set + "/" + f;
      if (kSanitized && fileSize(path) > 20000) continue;
      lpfix::Area ar(400000);
      ASSERT_EQ(ar.init(), 0);
      ASSERT_EQ(ar.clp("Mute Yes Set Relaxed Yes"), 0);
      Loaded L;
      lpfix::Model* md = nullptr;
      netlib::Reader counts;
      if (!loadFile(ar, path, L, md, counts)) {
        ADD_FAILURE() << f << " not loaded, rc " << ar.b()->rc;
        continue;
      }
      const kz::ModelArea& area = *kz::lookupModelArea(ar.b()->area);
      EXPECT_FALSE(area.store.loadInfeasible) << f;
      ++loaded;
    }
  }
  EXPECT_GT(loaded, 60);
}

// The infeasible netlib models end infeasible.
TEST(Presolve, InfeasibleModelsEndInfeasible) {
  const std::string root = dataDir();
  if (root.empty()) GTEST_SKIP() << "KZ_TEST_DATA is not set";
  const std::string dir = root.substr(0, root.size() - 7) + "/infeasible";
  const std::vector<std::string> files = mpsFiles(dir);
  if (files.empty()) GTEST_SKIP() << "no infeasible models in " << dir;
  for (const char* options : {"Mute Yes", "Mute Yes Set DualSimplex No"}) {
    for (const std::string& f : files) {
      lpfix::Area ar(400000);
      ASSERT_EQ(ar.init(), 0);
      ASSERT_EQ(ar.clp(options), 0);
      Loaded L;
      lpfix::Model* md = nullptr;
      netlib::Reader counts;
      ASSERT_TRUE(loadFile(ar, dir + "/" + f, L, md, counts)) << f;
      ASSERT_EQ(ar.solve(), 0) << f;
      EXPECT_EQ(ar.modSts, 4) << f << " " << options;
    }
  }
}

// The MIPLIB 3 LP relaxations (Set Relaxed Yes) through the presolve: each
// ends optimal at its published relaxation value (given to five or six
// digits; p0548's 315.29 is 315.2549 by this library and by CLP alike),
// and the values and duals satisfy the optimality conditions on the
// caller's arrays. The primal bound is loose: dsbmip ends with a row
// violated by 1.4e-5 of its largest term, with the reductions or without.
// The larger files only with KZ_NETLIB=all.
TEST(Presolve, MiplibRelaxationsKeepTheirObjectives) {
  const std::string root = dataDir();
  if (root.empty()) GTEST_SKIP() << "KZ_TEST_DATA is not set";
  const std::string dir = root.substr(0, root.size() - 7) + "/miplib3";
  std::ifstream in(dir + "/optimal.tsv");
  if (!in) GTEST_SKIP() << "no miplib3/optimal.tsv";
  const netlibsel::Selection sel = netlibsel::readSelection("KZ_NETLIB");
  if (sel.kind == netlibsel::Selection::kNone) GTEST_SKIP() << "KZ_NETLIB=none";
  std::string line;
  std::getline(in, line);
  int solved = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    if (f.size() < 9 || f[8].empty()) continue;
    const std::string path = dir + "/" + f[1];
    const long limit = kSanitized ? 20000 : 60000;
    if (sel.kind != netlibsel::Selection::kAll && fileSize(path) > limit) continue;
    lpfix::Area ar(400000);
    ASSERT_EQ(ar.init(), 0);
    ASSERT_EQ(ar.clp("Mute Yes Set Relaxed Yes Set TimeLimit 600"), 0);
    Loaded L;
    lpfix::Model* md = nullptr;
    netlib::Reader counts;
    if (!loadFile(ar, path, L, md, counts)) {
      ADD_FAILURE() << f[0] << " not loaded, rc " << ar.b()->rc;
      continue;
    }
    ASSERT_EQ(ar.solve(), 0) << f[0];
    EXPECT_EQ(ar.modSts, 1) << f[0];
    const double obj = ar.act(md->n), ref = std::stod(f[8]);
    EXPECT_NEAR(obj, ref, 2e-4 * (1.0 + std::fabs(ref))) << f[0];
    const lpfix::Residuals r = lpfix::checkSolution(ar, *md);
    EXPECT_LT(r.primal, 1e-4) << f[0];
    EXPECT_LT(r.dual, 1e-6) << f[0];
    EXPECT_LT(r.sign, 1e-6) << f[0];
    ++solved;
  }
  std::printf("miplib3 relaxations: %d solved\n", solved);
}

}  // namespace
