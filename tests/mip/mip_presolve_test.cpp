// The presolve of models with integer columns: the mask a model with
// integers takes, and MIPLIB 3 models whose optima the presolve must not
// change, the incumbent always checked on the caller's own arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/area.h"
#include "mip/search.h"
#include "prep/mip_presolve.h"
#include "prep/presolve.h"
#include "tests/mip/mip_fixture.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;
constexpr int32_t kInt = mipfix::kInteger;

// Twelve rows 2 x_k + 2 x_(k+1) >= 3 + k % 3 over integer columns in
// [0, 6] with positive costs: a fractional relaxation, no step of the
// presolve applies, and the model is large enough to be reduced.
Model chain() {
  Model md;
  for (int k = 1; k <= 13; ++k) {
    Model::Col c{"X" + std::to_string(k), 0.0, 6.0, {{0, 1.0 + k % 3}}, kInt};
    if (k <= 12) c.e.push_back({k, 2.0});
    if (k >= 2) c.e.push_back({k - 1, 2.0});
    md.cols.push_back(c);
  }
  for (int k = 1; k <= 12; ++k) md.rows.push_back({"R" + std::to_string(k), 3.0 + k % 3, kInf});
  return md;
}

const kz::ModelArea& areaOf(Area& ar) { return *kz::lookupModelArea(ar.b()->area); }

TEST(MipPresolve, IntegerModelsTakeTheMipMask) {
  Model md = chain();
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes Presolve 0.1 MPRESOLV Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  EXPECT_EQ(areaOf(ar).store.workingMask, static_cast<uint32_t>(areaOf(ar).opt.mPresolve));
  EXPECT_TRUE(areaOf(ar).presolve->integersKept);
  // Relaxed, the same model is a linear one.
  Area rel;
  ASSERT_EQ(rel.clp("Mute Yes Presolve 0.1 Set Relaxed Yes"), 0);
  ASSERT_EQ(rel.load(md), 0);
  EXPECT_EQ(areaOf(rel).store.workingMask, static_cast<uint32_t>(areaOf(rel).opt.presolve));
  EXPECT_FALSE(areaOf(rel).presolve && areaOf(rel).presolve->integersKept);
}

// ---- MIPLIB 3 ----

std::string dataDir() {
  const char* d = std::getenv("KZ_TEST_DATA");
  return d ? d : "";
}

struct FileCase {
  const char* file;
  double objective;
  bool longRun = false;  // run only with KZ_MIPLIB_LONG set
};

class MiplibPresolve : public ::testing::TestWithParam<FileCase> {};

// The reference optimum with the presolve on (the default), the incumbent
// checked on the caller's arrays, and the presolve's removals reported.
TEST_P(MiplibPresolve, KeepsTheReferenceOptimum) {
  const FileCase& fc = GetParam();
  const std::string path = dataDir() + "/" + fc.file;
  if (dataDir().empty() || !std::ifstream(path).good()) GTEST_SKIP() << "test data missing: " << path;
  if (fc.longRun && !std::getenv("KZ_MIPLIB_LONG")) GTEST_SKIP() << "a long run: set KZ_MIPLIB_LONG";
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes Set TimeLimit 300"), 0);
  mipfix::MpsModel mm;
  ASSERT_TRUE(mm.read(ar, path));
  ASSERT_EQ(mm.load(ar), 0);
  const kz::PresolveState* ps = areaOf(ar).presolve.get();
  ASSERT_TRUE(ps && ps->integersKept);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(ar.solSts, 1);
  const double obj = ar.act(mm.orig.n);
  EXPECT_NEAR(obj, fc.objective, 1e-6 * (1.0 + std::fabs(fc.objective)));
  EXPECT_NEAR(mipfix::checkIncumbent(ar, mm.orig), obj, 1e-6 * (1.0 + std::fabs(obj)));
  const kz::MipState* st = kz::mipStateIf(areaOf(ar));
  ASSERT_TRUE(st);
  EXPECT_NEAR(st->incumbent, obj, 1e-6 * (1.0 + std::fabs(obj)));
}

INSTANTIATE_TEST_SUITE_P(Search, MiplibPresolve,
                         ::testing::Values(FileCase{"miplib3/p0033.mps.gz", 3089}, FileCase{"miplib3/p0201.mps.gz", 7615},
                                           FileCase{"miplib3/stein27.mps.gz", 18},
                                           FileCase{"miplib3/flugpl.mps.gz", 1201500},
                                           FileCase{"miplib3/misc03.mps.gz", 3360},
                                           FileCase{"miplib3/lseu.mps.gz", 1120},
                                           FileCase{"miplib3/bell5.mps.gz", 8966406.49152, true}),
                         [](const ::testing::TestParamInfo<FileCase>& i) {
                           std::string s = i.param.file;
                           s = s.substr(s.rfind('/') + 1);
                           return s.substr(0, s.find('.'));
                         });

// Every MIPLIB 3 model loads with its integers kept and is never called
// infeasible at load; the reductions are printed for the record.
TEST(MipPresolve, NoMiplibModelIsInfeasibleAtLoad) {
  const std::string dir = dataDir() + "/miplib3";
  if (dataDir().empty() || !std::ifstream(dir + "/crosscheck.tsv").good()) GTEST_SKIP() << "test data missing: " << dir;
  std::ifstream list(dir + "/crosscheck.tsv");
  std::string line;
  std::getline(list, line);
  int loaded = 0;
  int64_t rows = 0, cols = 0, rowsGone = 0, colsGone = 0;
  while (std::getline(list, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    const std::string path = dir + "/" + name + ".mps.gz";
    if (!std::ifstream(path).good()) continue;
    Area ar(400000);
    ASSERT_EQ(ar.clp("Mute Yes"), 0);
    mipfix::MpsModel mm;
    if (!mm.read(ar, path)) continue;
    ASSERT_EQ(mm.load(ar), 0) << name;
    const kz::ModelArea& a = areaOf(ar);
    EXPECT_FALSE(a.store.loadInfeasible) << name;
    if (const kz::PresolveState* ps = a.presolve.get()) {
      rowsGone += ps->rowsRemoved;
      colsGone += ps->columnsRemoved;
      if (std::getenv("KZ_PRESOLVE_TABLE"))
        std::printf("%-10s rows %6d -%5d cols %6d -%5d\n", name.c_str(), mm.row - 1, ps->rowsRemoved, mm.column,
                    ps->columnsRemoved);
    }
    rows += mm.row - 1;
    cols += mm.column;
    ++loaded;
  }
  EXPECT_GT(loaded, 40);
  std::printf("miplib3: %d models, rows removed %lld of %lld, columns %lld of %lld\n", loaded,
              static_cast<long long>(rowsGone), static_cast<long long>(rows), static_cast<long long>(colsGone),
              static_cast<long long>(cols));
}

}  // namespace
