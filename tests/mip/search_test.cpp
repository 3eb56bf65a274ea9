// The branch-and-bound search: the ends of a search on small hand-made
// models with known optima (statuses, banners, limits), the strategy rules'
// first branch, the trace lines, the feature fixtures with integers and a
// few small MIPLIB 3 models. Every incumbent is checked on the caller's
// own model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "capture.h"
#include "model/area.h"
#include "mip/search.h"
#include "tests/mip/mip_fixture.h"

namespace {

using lpfix::Area;
using lpfix::Model;
using mipfix::checkIncumbent;
using mipfix::originalOf;
constexpr double kInf = lpfix::kInf;
constexpr int32_t kInt = mipfix::kInteger;

const kz::MipState& stateOf(Area& ar) {
  static const kz::MipState none;
  const kz::MipState* s = kz::mipStateIf(*kz::lookupModelArea(ar.b()->area));
  return s ? *s : none;
}

// Set Debug is taken in development mode only.
void developmentMode() { setenv("KZDevelopment", "1", 1); }

bool hasLine(const Capture& c, const std::string& text) {
  for (const auto& l : c.lines)
    if (l.text.find(text) != std::string::npos) return true;
  return false;
}

// max 5 x1 + 4 x2  s.t. 6 x1 + 4 x2 <= 24, x1 + 2 x2 <= 6, x integer in [0, 10].
// LP optimum (3, 1.5) = 21; integer optimum 20 at (4, 0).
Model classic() {
  Model md;
  md.maximize = true;
  md.cols = {{"X1", 0, 10, {{0, 5}, {1, 6}, {2, 1}}, kInt}, {"X2", 0, 10, {{0, 4}, {1, 4}, {2, 2}}, kInt}};
  md.rows = {{"C1", -kInf, 24}, {"C2", -kInf, 6}};
  return md;
}

// min sum c x over 12 binaries: a knapsack cover 3x1 + 5x2 + ... >= 17 with
// costs chosen so that the LP is fractional and the tree has several levels.
Model knapsack() {
  Model md;
  const double w[] = {3, 5, 7, 4, 6, 9, 2, 8, 5, 7, 3, 6};
  const double c[] = {4, 6, 9, 5, 8, 11, 3, 10, 7, 8, 4, 7};
  for (int j = 0; j < 12; ++j)
    md.cols.push_back({"B" + std::to_string(j), 0, 1, {{0, c[j]}, {1, w[j]}, {2, j % 2 ? 1.0 : 0.0}}, kInt});
  md.rows = {{"COVER", 23, kInf}, {"ODD", 2, kInf}};
  return md;
}
constexpr double kKnapsackOptimum = 28.0;

// An integral relaxation: min x + y, x + y >= 2, x - y = 0 gives (1, 1).
Model integralRelaxation() {
  Model md;
  md.cols = {{"X", 0, 10, {{0, 1}, {1, 1}, {2, 1}}, kInt}, {"Y", 0, 10, {{0, 1}, {1, 1}, {2, -1}}, kInt}};
  md.rows = {{"SUM", 2, kInf}, {"EQ", 0, 0}};
  return md;
}

struct EdgeCase {
  const char* name;
  Model (*model)();
  const char* options;
  int16_t modSts, solSts;
  double objective;      // checked when the model status is 1 or 2 (NaN: any)
  const char* bannerLine;
  int32_t solutions;     // -1 any
  int32_t maxBranches;   // -1 any
};

class EdgeCases : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeCases, EndsWithTheExpectedStatusAndIncumbent) {
  const EdgeCase& ec = GetParam();
  Area ar;
  Capture cap(ar.b());
  Model md = ec.model();
  ASSERT_EQ(ar.clp(ec.options), 0) << ec.options;
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, ec.modSts);
  EXPECT_EQ(ar.solSts, ec.solSts);
  const kz::MipState& st = stateOf(ar);
  EXPECT_TRUE(st.searched);
  if (ar.modSts <= 2) {
    const double obj = checkIncumbent(ar, originalOf(md));
    if (!std::isnan(ec.objective)) EXPECT_NEAR(obj, ec.objective, 1e-7);
    EXPECT_NEAR(ar.act(md.n), obj, 1e-7) << "reported objective";
  }
  if (ec.bannerLine) EXPECT_TRUE(hasLine(cap, ec.bannerLine)) << ec.bannerLine;
  if (ec.solutions >= 0) EXPECT_EQ(st.solutions, ec.solutions);
  if (ec.maxBranches >= 0) EXPECT_LE(st.branches, ec.maxBranches);
}

const double kAny = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Search, EdgeCases,
    ::testing::Values(
        EdgeCase{"IntegralRelaxation", integralRelaxation, "", 1, 1, 2.0, "I N T E G E R   S O L U T I O N ---> OBJ: 2/1", 1, 0},
        EdgeCase{"Classic", classic, "", 1, 1, 20.0, "I N T E G E R   S O L U T I O N", -1, -1},
        EdgeCase{"Knapsack", knapsack, "", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"IntLimitOne", knapsack, "Set IntLimit 1", 2, 3, kAny, nullptr, 1, -1},
        EdgeCase{"LimitSearchBeyondOptimum", knapsack, "LimitSearch 27.5", 10, 1, kAny, "N O   S O L U T I O N    F O U N D.", 0, -1},
        EdgeCase{"LimitSearchAtOptimumStillFindsIt", knapsack, "LimitSearch 28.5", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"TargetReached", knapsack, "LimitSearch /40", 2, 1, kAny, nullptr, 1, -1},
        EdgeCase{"MaxNodesOne", knapsack, "Set MaxNodes 1", 9, 8, kAny, "KZSOLV Increase 'Set MaxNodes' value.", -1, -1},
        EdgeCase{"NodeLimit", knapsack, "Set NodeLimit 2", 9, 4, kAny, nullptr, -1, 2},
        EdgeCase{"IterationLimit", knapsack, "Set Iterations 12", 9, 2, kAny, "N O   S O L U T I O N    F O U N D...MAX ITERATIONS", 0, -1},
        EdgeCase{"Strategy205", knapsack, "Strategy 205", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"Strategy2", knapsack, "Strategy 2", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"Strategy3", knapsack, "Strategy 3", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"Strategy4", knapsack, "Strategy 4", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"Strategy6", knapsack, "Strategy 6", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"Strategy7", knapsack, "Strategy 7", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"Strategy8", knapsack, "Strategy 8", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"Strategy9", knapsack, "Strategy 9", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"Strategy10", knapsack, "Strategy 10", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"Strategy11", knapsack, "Strategy 11", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"Strategy12", knapsack, "Strategy 12", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"StrategyC", knapsack, "Strategy 401", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"StrategyB", knapsack, "Strategy 201", 1, 1, kKnapsackOptimum, nullptr, -1, -1},
        EdgeCase{"ClassicMaximise", classic, "Strategy 7", 1, 1, 20.0, nullptr, -1, -1}),
    [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

// Bad input: integer columns whose bounds leave no integer (an empty range
// once the load rounds them inward): the continuous problem is already
// infeasible, and the solve says so without a search.
TEST(Search, ColumnWhoseBoundsExcludeEveryIntegerEndsInfeasible) {
  for (double lo : {0.2, -3.7}) {
    Area ar;
    Model md;
    md.cols = {{"X", lo, lo + 0.5, {{0, 1}, {1, 1}}, kInt}, {"Y", 0, 4, {{0, 1}, {1, 1}}, kInt}};
    md.rows = {{"R", -kInf, 10}};
    ASSERT_EQ(ar.clp("Mute Yes"), 0);
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(ar.modSts, 4) << lo;
    EXPECT_EQ(ar.solSts, 1) << lo;
  }
}

// Node capacity: the caller's block shows 930 and KZMSG its text, while the
// area stays solved: the results routines still answer.
TEST(Search, NodeCapacityShowsCode930AndKeepsTheModelSolved) {
  Area ar;
  Capture cap(ar.b());
  Model md = knapsack();
  ASSERT_EQ(ar.clp("Set MaxNodes 1"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.solSts, 8);
  EXPECT_EQ(ar.b()->rc, 930);
  cap.clear();
  EXPECT_EQ(KZMSG(ar.b()), 0);
  EXPECT_TRUE(hasLine(cap, " Increase 'Set MaxNodes' value.")) << "KZMSG";
  double v = 0.0;
  EXPECT_EQ(KZACT(ar.b(), 1, &v), 0);
  EXPECT_EQ(ar.b()->rc, 6);
  EXPECT_GE(v, 0.0);
  EXPECT_LE(v, 1.0);
}

// The trace of Set Debug 2: every push, node result and backtrack.
TEST(Search, DebugTwoTracesPushesResultsAndBacktracks) {
  Area ar;
  Capture cap(ar.b());
  Model md = classic();
  developmentMode();
  ASSERT_EQ(ar.clp("Set Debug 2"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_TRUE(hasLine(cap, " Node 1 Col 1/X2 "));
  EXPECT_TRUE(hasLine(cap, " Solver indicates feasible branch. Cur Obj: "));
  EXPECT_TRUE(hasLine(cap, "Back tracking Node: "));
}

// The first push of a rule on the classic model: its only candidate is X2
// at 1.5; the down branch (X2 <= 1) costs 1/3, the up branch (X2 >= 2) 3.
std::string firstBranch(const char* strategy) {
  Area ar;
  Capture cap(ar.b());
  Model md = classic();
  developmentMode();
  EXPECT_EQ(ar.clp("Set Debug 2"), 0);
  EXPECT_EQ(ar.clp(strategy), 0);
  EXPECT_EQ(ar.load(md), 0);
  EXPECT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1) << strategy;
  EXPECT_NEAR(checkIncumbent(ar, originalOf(md)), 20.0, 1e-7) << strategy;
  for (const auto& l : cap.lines)
    if (l.text.rfind(" Node 1 Col ", 0) == 0) return l.text.substr(l.text.size() - 2);
  return "";
}

TEST(Search, StrategyRulesPickTheirFirstDirection) {
  // Strategy 1 branches away from the larger penalty: the up side keeps the
  // low node bound, so the dive goes down.
  EXPECT_EQ(firstBranch("Strategy 1"), " -");
  // Strategy 6 branches up on the smallest up penalty, 7 always down.
  EXPECT_EQ(firstBranch("Strategy 6"), " +");
  EXPECT_EQ(firstBranch("Strategy 7"), " -");
  // Strategy 4: the smaller distance (0.5 both ways) ties; the general
  // integer's range decides.
  EXPECT_FALSE(firstBranch("Strategy 4").empty());
}

// The results routines return integer columns rounded after a search.
TEST(Search, ResultsReturnIntegerColumnsRounded) {
  Area ar;
  Model md = knapsack();
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_EQ(ar.modSts, 1);
  for (int32_t j = 0; j < md.n; ++j) {
    const double v = ar.act(j);
    EXPECT_TRUE(v == 0.0 || v == 1.0) << j << " " << v;
  }
  // The final LP describes the incumbent: reported activities, reduced
  // costs and row duals are those of its basis. (The integer columns are
  // fixed there, so their reduced costs carry no sign condition; the rows'
  // duals do.)
  const lpfix::Residuals r = lpfix::checkSolution(ar, md);
  EXPECT_LT(r.primal, 1e-9);
  EXPECT_LT(r.activity, 1e-9);
  EXPECT_LT(r.dual, 1e-9);
  EXPECT_GE(ar.dual(md.n + 1), -1e-9);  // COVER, a >= row of a minimisation
  EXPECT_GE(ar.dual(md.n + 2), -1e-9);  // ODD
  EXPECT_NEAR(ar.dual(md.n + 1) * (ar.act(md.n + 1) - 23.0), 0.0, 1e-9);
  EXPECT_NEAR(ar.dual(md.n + 2) * (ar.act(md.n + 2) - 2.0), 0.0, 1e-9);
  // With Set Relaxed Yes the LP relaxation comes back, unrounded.
  Area relaxedArea;
  ASSERT_EQ(relaxedArea.clp("Mute Yes Set Relaxed Yes"), 0);
  ASSERT_EQ(relaxedArea.load(md), 0);
  ASSERT_EQ(relaxedArea.solve(), 0);
  EXPECT_EQ(relaxedArea.modSts, 1);
  EXPECT_LT(relaxedArea.act(md.n), kKnapsackOptimum - 1e-6);
  bool fractional = false;
  for (int32_t j = 0; j < md.n; ++j) fractional = fractional || std::fabs(relaxedArea.act(j) - std::nearbyint(relaxedArea.act(j))) > 1e-6;
  EXPECT_TRUE(fractional);
}

// ---- files ----

std::string dataDir() {
  const char* d = std::getenv("KZ_TEST_DATA");
  return d ? d : "";
}

bool exists(const std::string& p) { return std::ifstream(p).good(); }

struct FileCase {
  const char* file;
  int16_t modSts;
  double objective;
};

void solveFile(const FileCase& fc, const char* options) {
  const std::string path = dataDir() + "/" + fc.file;
  if (dataDir().empty() || !exists(path)) GTEST_SKIP() << "test data missing: " << path;
  Area ar;
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  if (options) ASSERT_EQ(ar.clp(options), 0);
  mipfix::MpsModel mm;
  ASSERT_TRUE(mm.read(ar, path)) << fc.file << " rc " << ar.b()->rc;
  ASSERT_EQ(mm.load(ar), 0) << fc.file;
  ASSERT_EQ(ar.solve(), 0) << fc.file;
  EXPECT_EQ(ar.modSts, fc.modSts) << fc.file;
  EXPECT_EQ(ar.solSts, 1) << fc.file;
  if (fc.modSts == 1) {
    const double obj = ar.act(mm.orig.n);
    EXPECT_NEAR(obj, fc.objective, 1e-6 * (1.0 + std::fabs(fc.objective))) << fc.file;
    checkIncumbent(ar, mm.orig);
  }
}

class FeatureFiles : public ::testing::TestWithParam<FileCase> {};
TEST_P(FeatureFiles, EndWithTheirExpectedResult) { solveFile(GetParam(), nullptr); }
INSTANTIATE_TEST_SUITE_P(Search, FeatureFiles,
                         ::testing::Values(FileCase{"features/small_mip.mps", 1, 3.2368421052632},
                                           FileCase{"features/issue-2204.mps", 1, 6.0},
                                           FileCase{"features/issue-2290.mps", 1, -1.6666666666},
                                           FileCase{"features/p01.mps", 1, 263.0},
                                           FileCase{"features/handmade/bounds.mps", 1, -18.5},
                                           FileCase{"features/infeasible-mip1.mps", 10, 0.0}),
                         [](const ::testing::TestParamInfo<FileCase>& i) {
                           std::string s = i.param.file;
                           s = s.substr(s.rfind('/') + 1);
                           for (char& c : s)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });

// Small MIPLIB 3 models that a plain branch and bound proves in a second or
// two; the optima are those of miplib3/optimal.tsv.
class Miplib : public ::testing::TestWithParam<FileCase> {};
TEST_P(Miplib, ProvesTheReferenceOptimum) { solveFile(GetParam(), "Set TimeLimit 60"); }
INSTANTIATE_TEST_SUITE_P(Search, Miplib,
                         ::testing::Values(FileCase{"miplib3/p0033.mps.gz", 1, 3089},
                                           FileCase{"miplib3/flugpl.mps.gz", 1, 1201500},
                                           FileCase{"miplib3/egout.mps.gz", 1, 568.1007},
                                           FileCase{"miplib3/stein27.mps.gz", 1, 18},
                                           FileCase{"miplib3/misc03.mps.gz", 1, 3360},
                                           FileCase{"miplib3/enigma.mps.gz", 1, 0}),
                         [](const ::testing::TestParamInfo<FileCase>& i) {
                           std::string s = i.param.file;
                           s = s.substr(s.rfind('/') + 1);
                           return s.substr(0, s.find('.'));
                         });

// The same proofs with the reduced-cost dive on: its fixing levels are
// undone and their alternatives explored like any other.
class MiplibDive : public ::testing::TestWithParam<FileCase> {};
TEST_P(MiplibDive, ProvesTheReferenceOptimum) { solveFile(GetParam(), "Set TimeLimit 60 Set IntPct 20"); }
INSTANTIATE_TEST_SUITE_P(Search, MiplibDive,
                         ::testing::Values(FileCase{"miplib3/p0033.mps.gz", 1, 3089},
                                           FileCase{"miplib3/flugpl.mps.gz", 1, 1201500},
                                           FileCase{"miplib3/stein27.mps.gz", 1, 18},
                                           FileCase{"miplib3/enigma.mps.gz", 1, 0}),
                         [](const ::testing::TestParamInfo<FileCase>& i) {
                           std::string s = i.param.file;
                           s = s.substr(s.rfind('/') + 1);
                           return s.substr(0, s.find('.'));
                         });

}  // namespace
