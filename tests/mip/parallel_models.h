// Models and MIPLIB 3 cases shared by the parallel-search tests from inside
// (tests/mip) and from a host (tests/api).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "mip_fixture.h"

namespace parfix {

using lpfix::Model;

inline constexpr const char* kParallel = "Set MaxCpu 2 Set Sprouts 1";

// A multi-dimensional knapsack over n binaries (maximise value under three
// capacity rows), coefficients from a fixed linear congruential sequence:
// the tree has some hundreds of nodes, enough for many splits.
inline Model knapsack(int n, uint32_t seed) {
  Model md;
  md.maximize = true;
  uint32_t x = seed;
  auto next = [&x](int lo, int hi) {
    x = x * 1103515245u + 12345u;
    return lo + static_cast<int>((x >> 16) % static_cast<uint32_t>(hi - lo + 1));
  };
  double cap[3] = {0, 0, 0};
  for (int j = 0; j < n; ++j) {
    const double w1 = next(5, 40), w2 = next(5, 40), w3 = next(5, 40);
    const double v = next(10, 60);
    cap[0] += w1;
    cap[1] += w2;
    cap[2] += w3;
    md.cols.push_back({"X" + std::to_string(j), 0, 1, {{0, v}, {1, w1}, {2, w2}, {3, w3}}, mipfix::kInteger});
  }
  md.rows = {{"C1", -lpfix::kInf, std::floor(cap[0] / 2)},
             {"C2", -lpfix::kInf, std::floor(cap[1] / 2)},
             {"C3", -lpfix::kInf, std::floor(cap[2] / 2)}};
  return md;
}

// 2 x1 + 2 x2 + ... + 2 x12 = 13 over binaries: the relaxation is feasible,
// no integer point is, and only a complete tree proves it.
inline Model evenSum() {
  Model md;
  for (int j = 0; j < 12; ++j)
    md.cols.push_back({"E" + std::to_string(j), 0, 1, {{0, 1.0 + j % 3}, {1, 2}}, mipfix::kInteger});
  md.rows = {{"ODD", 13, 13}};
  return md;
}

// What a solve left: statuses and the incumbent's objective, checked on
// the caller's own model.
struct Outcome {
  int16_t modSts = 0, solSts = 0;
  double objective = 0.0;
};

// Solves md muted with the options; inspect(area) sees the area after the
// solve. Every incumbent is checked on the caller's model, and the objective
// the area reports against it.
template <class Inspect>
Outcome solve(Model md, const std::string& options, Inspect inspect) {
  Outcome o;
  lpfix::Area ar;
  EXPECT_EQ(ar.clp(("Mute Yes " + options).c_str()), 0) << options;
  EXPECT_EQ(ar.load(md), 0);
  // The test models have whole-number objectives, for which the load would
  // demand a gain of almost 1 of each new incumbent and cut the trees short;
  // the parallel paths want the whole tree.
  if (options.find("IntGap") == std::string::npos) EXPECT_EQ(ar.clp("Set IntGap 0"), 0);
  EXPECT_EQ(ar.solve(), 0);
  o.modSts = ar.modSts;
  o.solSts = ar.solSts;
  inspect(ar);
  if (ar.modSts <= 2) {
    o.objective = mipfix::checkIncumbent(ar, mipfix::originalOf(md));
    EXPECT_NEAR(ar.act(md.n), o.objective, 1e-7) << "reported objective";
  }
  return o;
}

inline Outcome solve(Model md, const std::string& options) {
  return solve(std::move(md), options, [](lpfix::Area&) {});
}

inline std::string dataDir() {
  const char* d = std::getenv("KZ_TEST_DATA");
  return d ? d : "";
}

struct FileCase {
  const char* file;
  double objective;  // miplib3/optimal.tsv
};

inline std::string fileCaseName(const FileCase& fc) {
  std::string s = fc.file;
  s = s.substr(s.rfind('/') + 1);
  return s.substr(0, s.find('.'));
}

// Solves the MIPLIB 3 case fc with the options and checks the proof:
// optimal, normal completion, the reference objective and the incumbent on
// the caller's own arrays. inspect(area) sees the area after the solve.
// Skips when the data set is missing.
template <class Inspect>
void proveFileCase(const FileCase& fc, const std::string& options, Inspect inspect) {
  const std::string path = dataDir() + "/" + fc.file;
  if (dataDir().empty() || !std::ifstream(path).good()) GTEST_SKIP() << "test data missing: " << path;
  lpfix::Area ar;
  ASSERT_EQ(ar.clp("Mute Yes Set TimeLimit 120"), 0);
  ASSERT_EQ(ar.clp(options.c_str()), 0) << options;
  mipfix::MpsModel mm;
  ASSERT_TRUE(mm.read(ar, path)) << fc.file << " rc " << ar.b()->rc;
  ASSERT_EQ(mm.load(ar), 0) << fc.file;
  ASSERT_EQ(ar.solve(), 0) << fc.file;
  EXPECT_EQ(ar.modSts, 1) << fc.file;
  EXPECT_EQ(ar.solSts, 1) << fc.file;
  EXPECT_NEAR(ar.act(mm.orig.n), fc.objective, 1e-6 * (1.0 + std::fabs(fc.objective))) << fc.file;
  mipfix::checkIncumbent(ar, mm.orig);
  inspect(ar);
}

inline void proveFileCase(const FileCase& fc, const std::string& options) {
  proveFileCase(fc, options, [](lpfix::Area&) {});
}

}  // namespace parfix
