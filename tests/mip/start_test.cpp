// The integer start and the priorities of the search: validation of a
// start (before the search with Y, before the continuous solve with T),
// starts that are no solution (infeasible, outside a column's bounds,
// incomplete), the search guided by a start, branching priorities and the
// binary priority setting. Every incumbent is checked on the caller's own
// model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"
#include "mip/search.h"
#include "model/area.h"
#include "model/store.h"
#include "tests/mip/mip_fixture.h"

namespace {

using lpfix::Area;
using lpfix::Model;
using mipfix::checkIncumbent;
using mipfix::originalOf;
constexpr double kInf = lpfix::kInf;
constexpr int32_t kInt = mipfix::kInteger;
const double kNone = -1e200;  // no start value

const kz::MipState& stateOf(Area& ar) {
  static const kz::MipState none;
  const kz::MipState* s = kz::mipStateIf(*kz::lookupModelArea(ar.b()->area));
  return s ? *s : none;
}

kz::ModelStore& storeOf(Area& ar) { return kz::lookupModelArea(ar.b()->area)->store; }

bool hasLine(const Capture& c, const std::string& text) {
  for (const auto& l : c.lines)
    if (l.text.find(text) != std::string::npos) return true;
  return false;
}

int countLines(const Capture& c, const std::string& text) {
  int k = 0;
  for (const auto& l : c.lines)
    if (l.text.find(text) != std::string::npos) ++k;
  return k;
}

// The first branching trace line.
std::string firstPush(const Capture& c) {
  for (const auto& l : c.lines)
    if (l.text.rfind(" Node ", 0) == 0 && l.text.find(" Col ") != std::string::npos) return l.text;
  return "";
}

// min sum c x over 12 binaries with a cover row and a row over the odd
// columns; optimum 28.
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

// max 5 x1 + 4 x2, 6 x1 + 4 x2 <= 24, x1 + 2 x2 <= 6, x integer in [0, 10]:
// optimum 20 at (4, 0).
Model classic() {
  Model md;
  md.maximize = true;
  md.cols = {{"X1", 0, 10, {{0, 5}, {1, 6}, {2, 1}}, kInt}, {"X2", 0, 10, {{0, 4}, {1, 4}, {2, 2}}, kInt}};
  md.rows = {{"C1", -kInf, 24}, {"C2", -kInf, 6}};
  return md;
}

// A feasible start of the knapsack: B1, B3, B5, B7 at 1 (cost 32).
std::vector<double> knapsackStart() {
  std::vector<double> s(12, 0.0);
  for (int j : {1, 3, 5, 7}) s[static_cast<size_t>(j)] = 1.0;
  return s;
}

struct StartRun {
  std::vector<double> start;
  Area ar;
  Capture cap{ar.b()};
  Model md;
  void solve(const Model& m, const std::vector<double>& st, const char* options) {
    md = m;
    start = st;
    ASSERT_EQ(ar.clp(options), 0) << options;
    ASSERT_EQ(ar.load(md), 0);
    // The start values as a caller attaches them (array code 3).
    storeOf(ar).attached.startValue = start.data();
    ASSERT_EQ(ar.solve(), 0);
  }
};

constexpr const char* kValidated = "V A L I D A T E D   I N T E G E R   S O L U T I O N ---> OBJ: ";
constexpr const char* kRejected = "V A L I D A T E D   I N F E A S I B L E    I N T E G E R   S O L U T I O N.";

struct StartCase {
  const char* name;
  Model (*model)();
  std::vector<double> start;
  const char* options;
  const char* line;        // the validation line expected (nullptr: none at all)
  double validatedObj;     // NaN: not checked
  int16_t modSts, solSts;
  double objective;        // final objective
};

class Validation : public ::testing::TestWithParam<StartCase> {};

TEST_P(Validation, ReportsTheStartAndEndsWithTheOptimum) {
  const StartCase& sc = GetParam();
  StartRun r;
  r.solve(sc.model(), sc.start, sc.options);
  if (sc.line) {
    EXPECT_EQ(countLines(r.cap, sc.line), 1) << sc.line;
    EXPECT_TRUE(hasLine(r.cap, "SOLVE ")) << "the SOLVE/TIME/ITER line";
  } else {
    EXPECT_FALSE(hasLine(r.cap, "V A L I D A T E D"));
  }
  if (!std::isnan(sc.validatedObj)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%g", kValidated, sc.validatedObj);
    bool found = false;
    for (const auto& l : r.cap.lines)
      if (l.text.find(kValidated) != std::string::npos) {
        found = true;
        EXPECT_NEAR(std::atof(l.text.substr(l.text.find(kValidated) + std::string(kValidated).size()).c_str()),
                    sc.validatedObj, 1e-6)
            << l.text;
      }
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(r.ar.modSts, sc.modSts);
  EXPECT_EQ(r.ar.solSts, sc.solSts);
  ASSERT_LE(r.ar.modSts, 2);
  const double obj = checkIncumbent(r.ar, originalOf(r.md));
  if (!std::isnan(sc.objective)) EXPECT_NEAR(obj, sc.objective, 1e-7);
}

const double kNaN = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Start, Validation,
    ::testing::Values(
        // Y: the validated start is the first incumbent; the search goes on
        // to the optimum.
        StartCase{"YesFeasible", knapsack, knapsackStart(), "ValMIPIncumbent Y", kValidated, 32.0, 1, 1, kKnapsackOptimum},
        // ... and with Set IntLimit 1 the search stops at once with it.
        StartCase{"YesIsTheIncumbent", knapsack, knapsackStart(), "ValMIPIncumbent Y Set IntLimit 1", kValidated, 32.0, 2, 3, 32.0},
        // A start that breaks the cover row.
        StartCase{"YesInfeasible", knapsack, std::vector<double>(12, 0.0), "ValMIPIncumbent Y", kRejected, kNaN, 1, 1, kKnapsackOptimum},
        // X1 = -1 satisfies both rows (objective -5) but not its own bound.
        StartCase{"YesOutsideTheBounds", classic, {-1.0, 0.0}, "ValMIPIncumbent Y", kRejected, kNaN, 1, 1, 20.0},
        // X1 left free comes out at 10/3: no integer solution, no incumbent.
        StartCase{"YesIncomplete", classic, {kNone, 1.0}, "ValMIPIncumbent Y", kRejected, kNaN, 1, 1, 20.0},
        // A complete feasible start of a maximisation, validated exactly.
        StartCase{"YesClassic", classic, {3.0, 1.0}, "ValMIPIncumbent Y Set IntLimit 1", kValidated, 19.0, 2, 3, 19.0},
        // T: validated before the continuous solve, which starts from that
        // basis; the start is not an incumbent.
        StartCase{"TBeforeTheContinuousSolve", knapsack, knapsackStart(), "ValMIPIncumbent T", kValidated, 32.0, 1, 1, kKnapsackOptimum},
        StartCase{"TInfeasible", knapsack, std::vector<double>(12, 0.0), "ValMIPIncumbent T", kRejected, kNaN, 1, 1, kKnapsackOptimum},
        // N (default): no validation.
        StartCase{"No", knapsack, knapsackStart(), "", nullptr, kNaN, 1, 1, kKnapsackOptimum}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// The incomplete start with IntLimit 1: the first incumbent is a real
// integer solution found by the search, not the fractional LP point.
TEST(Start, IncompleteStartIsNeverTheIncumbent) {
  StartRun r;
  r.solve(classic(), {kNone, 1.0}, "ValMIPIncumbent Y Set IntLimit 1");
  EXPECT_EQ(stateOf(r.ar).solutions, 1);
  const double obj = checkIncumbent(r.ar, originalOf(r.md));
  EXPECT_LE(obj, 20.0 + 1e-9);
}

// T leaves the continuous solve with the start's basis: the validation's
// fixed problem and the solve after it describe the same model, and a
// relaxed solve skips validation altogether.
TEST(Start, RelaxedSolveSkipsValidation) {
  StartRun r;
  r.solve(knapsack(), knapsackStart(), "ValMIPIncumbent T Set Relaxed Yes");
  EXPECT_FALSE(hasLine(r.cap, "V A L I D A T E D"));
  EXPECT_EQ(r.ar.modSts, 1);
  EXPECT_LT(r.ar.act(r.md.n), kKnapsackOptimum - 1e-6);
}

// A search guided by the start marks its pushes with the start's side, and
// the direction memory does not overrule the start.
TEST(Start, GuidedSearchFollowsTheStart) {
  setenv("KZDevelopment", "1", 1);
  StartRun r;
  r.solve(knapsack(), knapsackStart(), "Set Debug 2");
  EXPECT_EQ(r.ar.modSts, 1);
  EXPECT_NEAR(checkIncumbent(r.ar, originalOf(r.md)), kKnapsackOptimum, 1e-7);
  const std::string first = firstPush(r.cap);
  ASSERT_FALSE(first.empty());
  // Guided: the branch goes toward the start of its column.
  const size_t slash = first.find(" Col ");
  const int col = std::atoi(first.c_str() + slash + 5);
  const bool up = first.find(" +/") != std::string::npos;
  ASSERT_TRUE(first.find("/+") != std::string::npos || first.find("/-") != std::string::npos) << first;
  EXPECT_EQ(up, r.start[static_cast<size_t>(col)] > 0.5) << first;
}

// ---- priorities ----

// Two covers over disjoint halves of 12 binaries: the relaxation has one
// fractional column in each half.
Model twoCovers() {
  Model md;
  const double w[] = {3, 5, 7, 4, 6, 9, 2, 8, 5, 7, 3, 6};
  const double c[] = {4, 6, 9, 5, 8, 11, 3, 10, 7, 8, 4, 7};
  for (int j = 0; j < 12; ++j)
    md.cols.push_back({"B" + std::to_string(j), 0, 1, {{0, c[j]}, {j < 6 ? 1 : 2, w[j]}}, kInt});
  md.rows = {{"LEFT", 13, kInf}, {"RIGHT", 11, kInf}};
  return md;
}
constexpr double kTwoCoversOptimum = 30.0;  // 16 + 14, by enumeration

// The root's fractional columns of the knapsack (from the relaxed solve).
std::vector<int> rootFractional() {
  Area ar;
  Model md = twoCovers();
  EXPECT_EQ(ar.clp("Mute Yes Set Relaxed Yes"), 0);
  EXPECT_EQ(ar.load(md), 0);
  EXPECT_EQ(ar.solve(), 0);
  std::vector<int> f;
  for (int j = 0; j < md.n; ++j)
    if (std::fabs(ar.act(j) - std::nearbyint(ar.act(j))) > 1e-6) f.push_back(j);
  return f;
}

int firstPushColumn(const Capture& c) {
  const std::string l = firstPush(c);
  const size_t at = l.find(" Col ");
  return at == std::string::npos ? -1 : std::atoi(l.c_str() + at + 5);
}

TEST(Priorities, TheSmallestPriorityBranchesFirst) {
  setenv("KZDevelopment", "1", 1);
  const std::vector<int> frac = rootFractional();
  ASSERT_GE(frac.size(), 2u) << "the relaxation must have two fractional columns";
  // The rule's own first choice without priorities.
  int plain = -1;
  {
    Area ar;
    Capture cap(ar.b());
    Model md = twoCovers();
    ASSERT_EQ(ar.clp("Set Debug 2"), 0);
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(ar.solve(), 0);
    plain = firstPushColumn(cap);
    EXPECT_FALSE(hasLine(cap, "Priority="));
  }
  // Another fractional column gets the smallest priority.
  int favoured = -1;
  for (int j : frac)
    if (j != plain) favoured = j;
  ASSERT_GE(favoured, 0);
  std::vector<int16_t> prio(12, 100);
  prio[static_cast<size_t>(favoured)] = 1;
  Area ar;
  Capture cap(ar.b());
  Model md = twoCovers();
  ASSERT_EQ(ar.clp("Set Debug 2"), 0);
  ASSERT_EQ(ar.load(md), 0);
  storeOf(ar).attached.priority = prio.data();
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(firstPushColumn(cap), favoured);
  EXPECT_TRUE(hasLine(cap, " Priority=1"));
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(checkIncumbent(ar, originalOf(md)), kTwoCoversOptimum, 1e-7);
  storeOf(ar).attached.priority = nullptr;
}

// The binary priority setting alone activates priorities.
TEST(Priorities, BinaryPrioritySettingActivatesThem) {
  setenv("KZDevelopment", "1", 1);
  Area ar;
  Capture cap(ar.b());
  Model md = knapsack();
  ASSERT_EQ(ar.clp("Set Debug 2 Set BvPriori 7"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_TRUE(hasLine(cap, " Priority=7"));
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(checkIncumbent(ar, originalOf(md)), kKnapsackOptimum, 1e-7);
}

// ---- the reduced-cost dive (Set IntPct) ----

// The dive fixes binaries at their bounds on extra path levels; their
// alternatives stay open, so the search still proves the optimum.
struct DiveCase {
  const char* name;
  Model (*model)();
  const char* options;
  double objective;
};

class Dive : public ::testing::TestWithParam<DiveCase> {};

TEST_P(Dive, PushesFixingLevelsAndStillProvesTheOptimum) {
  const DiveCase& dc = GetParam();
  Area ar;
  Model md = dc.model();
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.clp(dc.options), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(ar.solSts, 1);
  EXPECT_NEAR(checkIncumbent(ar, originalOf(md)), dc.objective, 1e-7);
  const kz::MipState& st = stateOf(ar);
  EXPECT_GT(st.pathPushes, st.branches) << "no dive level was pushed";
}

INSTANTIATE_TEST_SUITE_P(Start, Dive,
                         ::testing::Values(DiveCase{"Knapsack", knapsack, "Set IntPct 50", kKnapsackOptimum},
                                           DiveCase{"KnapsackAll", knapsack, "Set IntPct 100", kKnapsackOptimum},
                                           DiveCase{"TwoCovers", twoCovers, "Set IntPct 30", kTwoCoversOptimum},
                                           DiveCase{"Strategy6", knapsack, "Set IntPct 50 Strategy 6", kKnapsackOptimum}),
                         [](const ::testing::TestParamInfo<DiveCase>& i) { return std::string(i.param.name); });

// Without the setting no dive level exists.
TEST(Start, NoDiveByDefault) {
  Area ar;
  Model md = knapsack();
  ASSERT_EQ(ar.clp("Mute Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(stateOf(ar).pathPushes, stateOf(ar).branches);
}

}  // namespace
