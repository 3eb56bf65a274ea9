// The host's callbacks through the public interface: the progress record
// and its events for the simplex and the integer search, stopping a solve
// from the callback, the callback interval, the simplex and branching hooks,
// caller priorities steering the search, the message callback's suppression
// of a message type, the reports on demand, and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../lp/lp_fixture.h"
#include "capture.h"
#include "kz.h"
#include "kz_records.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

// One progress call as the host saw it.
struct Seen {
  KZProgressRecord rec;
};

// What a test's progress callback does: records every call, and stores a
// stop at the call that matches stopAt (event code, counted from 1).
struct Recorder {
  std::vector<Seen> calls;
  int stopEvent = -1;
  int stopOnCall = 1;  // the n-th call with stopEvent asks to stop
  int matched = 0;
  int count(int event) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Seen& s) { return s.rec.event == event; }));
  }
  std::vector<int> events() const {
    std::vector<int> e;
    for (const Seen& s : calls) e.push_back(s.rec.event);
    return e;
  }
};
Recorder* gRec = nullptr;

void onProgress(void* record) {
  auto* r = static_cast<KZProgressRecord*>(record);
  if (!gRec) return;
  gRec->calls.push_back({*r});
  if (r->event == gRec->stopEvent && ++gRec->matched == gRec->stopOnCall) r->stop = 1;
}

// max sum (1 + (j % 3)) x_j over 24 columns in [0, 10] with 12 rows
// sum_j a_ij x_j <= 10 + i: needs a good number of simplex iterations.
Model manyPivots() {
  Model md;
  md.maximize = true;
  const int n = 24, m = 12;
  md.cols.resize(n);
  for (int j = 0; j < n; ++j) {
    md.cols[j].name = "X" + std::to_string(j);
    md.cols[j].lo = 0;
    md.cols[j].up = 10;
    md.cols[j].e.push_back({0, 1.0 + (j % 3)});
    for (int i = 1; i <= m; ++i)
      if ((i * 7 + j * 5) % 4 != 0) md.cols[j].e.push_back({i, 1.0 + ((i + 2 * j) % 5)});
  }
  for (int i = 1; i <= m; ++i) md.rows.push_back({"R" + std::to_string(i), -kInf, 10.0 + i});
  return md;
}

// A 0-1 knapsack whose relaxation is fractional: the search has to branch.
// The optimum is 43 (items 0, 1, 4 and 7: weights 5 + 7 + 6 + 3 = 21 > 20,
// so it is found by the search, checked below against enumeration).
Model knapsack() {
  Model md;
  md.maximize = true;
  const double v[8] = {10, 13, 7, 8, 9, 11, 12, 6}, w[8] = {5, 7, 4, 5, 6, 6, 8, 3};
  for (int j = 0; j < 8; ++j) md.cols.push_back({"B" + std::to_string(j), 0, 1, {{0, v[j]}, {1, w[j]}}, 4});
  md.rows = {{"CAP", -kInf, 20}};
  return md;
}

double knapsackOptimum() {
  const double v[8] = {10, 13, 7, 8, 9, 11, 12, 6}, w[8] = {5, 7, 4, 5, 6, 6, 8, 3};
  double best = 0;
  for (int s = 0; s < 256; ++s) {
    double vs = 0, ws = 0;
    for (int j = 0; j < 8; ++j)
      if (s & (1 << j)) vs += v[j], ws += w[j];
    if (ws <= 20) best = std::max(best, vs);
  }
  return best;
}

// max x + y, 2x <= 3, 2y <= 3, x and y integer in [0, 10]: the root has
// both columns at 1.5, the optimum is 2 at (1, 1).
Model twoFractional() {
  Model md;
  md.maximize = true;
  md.cols = {{"X", 0, 10, {{0, 1.0}, {1, 2.0}}, 4}, {"Y", 0, 10, {{0, 1.0}, {2, 2.0}}, 4}};
  md.rows = {{"RX", -kInf, 3}, {"RY", -kInf, 3}};
  return md;
}

// A second load of the same arrays: the library hands the first load's
// arrays back before the fixture fills them again.
int16_t reload(Area& ar, Model& md) {
  KZUNDO(ar.b());
  return ar.load(md);
}

class Progress : public ::testing::Test {
 protected:
  void SetUp() override { gRec = &rec; }
  void TearDown() override { gRec = nullptr; }
  Recorder rec;
};

TEST_F(Progress, SimplexEventsCarryTheRecordFromStartToEnd) {
  Area ar;
  Model md = manyPivots();
  ASSERT_EQ(ar.load(md), 0);
  KZProgressRecord mine{};
  mine.callerWord = 4242;
  ASSERT_EQ(KZRT1(ar.b(), onProgress, &mine), 0);
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_EQ(ar.solSts, 1);
  ASSERT_EQ(ar.modSts, 1);
  const std::vector<int> ev = rec.events();
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev.front(), 0);
  EXPECT_EQ(ev.back(), 9);
  EXPECT_EQ(rec.count(0), 1);
  EXPECT_EQ(rec.count(9), 1);
  EXPECT_GE(rec.count(1) + rec.count(2), 2);
  int32_t lastIter = 0;
  for (const Seen& s : rec.calls) {
    EXPECT_EQ(s.rec.block, ar.b()->area);
    EXPECT_EQ(s.rec.callerWord, 4242);
    EXPECT_EQ(s.rec.stop, 0);
    if (s.rec.event == 1 || s.rec.event == 2) {
      EXPECT_GE(s.rec.count[0], lastIter);
      lastIter = s.rec.count[0];
      // Entering and leaving items in caller numbering.
      EXPECT_GE(s.rec.index[2], 0);
      EXPECT_LT(s.rec.index[2], md.n + md.m);
      EXPECT_GE(s.rec.index[3], 0);
      EXPECT_LT(s.rec.index[3], md.n + md.m);
    } else {
      EXPECT_EQ(s.rec.index[2], -1);
      EXPECT_EQ(s.rec.index[3], -1);
    }
  }
  const KZProgressRecord& start = rec.calls.front().rec;
  EXPECT_EQ(start.count[0], 1);
  EXPECT_EQ(start.objective, 0.0);
  const KZProgressRecord& end = rec.calls.back().rec;
  EXPECT_NEAR(end.objective, ar.act(md.n), 1e-9 * (1 + std::fabs(end.objective)));
  EXPECT_GT(end.objective, 0.0);  // maximising: the caller's sense
  EXPECT_GE(end.count[0], lastIter);
}

TEST_F(Progress, StopFromTheCallbackEndsTheLpAndTheAreaStaysUsable) {
  Area ar;
  Model md = manyPivots();
  ASSERT_EQ(ar.load(md), 0);
  rec.stopEvent = 2;
  rec.stopOnCall = 2;
  ASSERT_EQ(KZRT1(ar.b(), onProgress, nullptr), 0);
  ASSERT_EQ(ar.clp("Set DualSimplex No"), 0);
  ASSERT_EQ(reload(ar, md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.solSts, 4) << "stopped by the user";
  EXPECT_TRUE(ar.modSts == 6 || ar.modSts == 7) << ar.modSts;
  // After the stop only the end event arrives.
  std::vector<int> ev = rec.events();
  const auto stopAt = std::find_if(rec.calls.begin(), rec.calls.end(), [](const Seen& s) { return s.rec.event == 2; });
  ASSERT_NE(stopAt, rec.calls.end());
  const auto after = std::count_if(rec.calls.begin(), rec.calls.end(), [](const Seen& s) { return s.rec.event == 2; });
  EXPECT_EQ(after, 2);
  EXPECT_EQ(ev.back(), 9);
  // Removed with a null callback: the next solve runs to the optimum unseen.
  ASSERT_EQ(KZRT1(ar.b(), nullptr, nullptr), 0);
  const size_t before = rec.calls.size();
  ASSERT_EQ(reload(ar, md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.solSts, 1);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(rec.calls.size(), before);
  EXPECT_LT(lpfix::checkSolution(ar, md).primal, 1e-7);
}

TEST_F(Progress, StopAtTheStartEventStopsBeforeTheFirstIteration) {
  Area ar;
  Model md = manyPivots();
  ASSERT_EQ(ar.load(md), 0);
  rec.stopEvent = 0;
  ASSERT_EQ(KZRT1(ar.b(), onProgress, nullptr), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.solSts, 4);
  EXPECT_EQ(rec.count(1) + rec.count(2), 0);
  EXPECT_EQ(rec.events().back(), 9);
}

TEST_F(Progress, CallbackIntervalPacesTheIterationCalls) {
  // Interval 0: every iteration reports; a long interval: at most one
  // paced call over two solves, while the start and end events still come.
  int everyIteration = 0;
  {
    Area ar;
    Model md = manyPivots();
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(KZRT1(ar.b(), onProgress, nullptr), 0);
    ASSERT_EQ(ar.solve(), 0);
    everyIteration = rec.count(1) + rec.count(2);
    EXPECT_GE(everyIteration, 2);
  }
  rec.calls.clear();
  Area ar;
  Model md = manyPivots();
  ASSERT_EQ(ar.clp("Set CBFREQUE 1000"), 0);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(KZRT1(ar.b(), onProgress, nullptr), 0);
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_EQ(reload(ar, md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_LE(rec.count(1) + rec.count(2), 1);
  EXPECT_EQ(rec.count(0), 2);
  EXPECT_EQ(rec.count(9), 2);
}

TEST_F(Progress, SearchEventsAndAStopAtTheFirstIntegerSolution) {
  {
    Area ar;
    Model md = knapsack();
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(KZRT1(ar.b(), onProgress, nullptr), 0);
    ASSERT_EQ(ar.solve(), 0);
    ASSERT_TRUE(ar.modSts == 1 || ar.modSts == 2) << ar.modSts;
    EXPECT_NEAR(ar.act(md.n), knapsackOptimum(), 1e-6);
    EXPECT_GE(rec.count(3), 1);
    EXPECT_GE(rec.count(4), 1);
    EXPECT_GE(rec.count(5), 1);
    for (const Seen& s : rec.calls) {
      if (s.rec.event == 3) {
        EXPECT_GE(s.rec.index[2], 0);  // the branched column
        EXPECT_LT(s.rec.index[2], md.n);
        EXPECT_GE(s.rec.count[1], 1);  // path length
      }
      if (s.rec.event == 4) {
        EXPECT_GE(s.rec.count[2], 1);  // solutions found, this one included
        EXPECT_EQ(s.rec.objective, s.rec.value[2]);  // the incumbent
        EXPECT_LE(s.rec.objective, knapsackOptimum() + 1e-6);
      }
    }
    EXPECT_EQ(rec.events().back(), 9);
  }
  rec = Recorder{};
  rec.stopEvent = 4;
  Area ar;
  Model md = knapsack();
  ASSERT_EQ(ar.load(md), 0);
  // The values are whole numbers, so the load demands a gain of almost 1
  // of each new incumbent, and the search may prove its first one optimal;
  // the stop is meant to come before the proof.
  ASSERT_EQ(ar.clp("Set IntGap 0"), 0);
  ASSERT_EQ(KZRT1(ar.b(), onProgress, nullptr), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.solSts, 4);
  EXPECT_EQ(ar.modSts, 2) << "an integer solution, not proven optimal";
  EXPECT_EQ(rec.count(4), 1);
  // The incumbent is a feasible packing.
  double weight = 0, value = 0;
  const double v[8] = {10, 13, 7, 8, 9, 11, 12, 6}, w[8] = {5, 7, 4, 5, 6, 6, 8, 3};
  for (int j = 0; j < 8; ++j) {
    const double x = ar.act(j);
    EXPECT_NEAR(x, std::round(x), 1e-9);
    weight += w[j] * x;
    value += v[j] * x;
  }
  EXPECT_LE(weight, 20 + 1e-9);
  EXPECT_NEAR(value, ar.act(md.n), 1e-9);
}

// ---- callbacks on the solve's own thread ----

std::thread::id gCallbackThread;
void onProgressThreaded(void* record) {
  gCallbackThread = std::this_thread::get_id();
  onProgress(record);
}

// With Set SimSolve the callbacks run on the solve thread; a stop stored
// there ends that solve, and the host sees the result once it has waited.
TEST_F(Progress, ThreadedSolveCallbackStopsTheSolveThread) {
  Area ar;
  ASSERT_EQ(ar.clp("Set SIMSOLVE 1 Set DualSimplex No"), 0);
  Model md = manyPivots();
  ASSERT_EQ(ar.load(md), 0);
  rec.stopEvent = 2;
  rec.stopOnCall = 3;
  gCallbackThread = std::thread::id();
  ASSERT_EQ(KZRT1(ar.b(), onProgressThreaded, nullptr), 0);
  int16_t ms = -1, ss = -1;
  ASSERT_EQ(KZSOLV(ar.b(), &ms, &ss), 0);
  double objective = 0.0;
  EXPECT_EQ(KZACT(ar.b(), md.n, &objective), 0);  // waits for the solve thread
  EXPECT_EQ(ss, 4);
  EXPECT_NE(gCallbackThread, std::this_thread::get_id());
  EXPECT_EQ(rec.count(2), 3);
  EXPECT_EQ(rec.events().back(), 9);
}

// ---- the branching hook and priorities ----

struct HookLog {
  std::vector<int32_t> columns;  // the column of every event 5, after the hook's answer
  int32_t forceTo = -1;          // store this column at event 5
  int32_t answer = 0;
  int incumbents = 0;
  void* env = nullptr;
  void* data = nullptr;
};

int32_t onBranch(void* env, void* data, int32_t event, int32_t columns, double* x, double* objective,
                 int32_t* column) {
  auto* log = static_cast<HookLog*>(data);
  log->env = env;
  log->data = data;
  (void)columns;
  (void)x;
  (void)objective;
  if (event == 4) ++log->incumbents;
  if (event == 7) return 0;  // the node-interval call
  if (event == 5) {
    if (log->forceTo >= 0) *column = log->forceTo;
    log->columns.push_back(*column);
  }
  return log->answer;
}

// The first branched column of twoFractional with the given priorities
// (null: none), as the progress record's node event shows it.
int32_t firstBranch(const int16_t* priorities, Recorder& rec, HookLog* hook = nullptr) {
  Area ar;
  Model md = twoFractional();
  EXPECT_EQ(ar.load(md), 0);
  int16_t prio[2];
  if (priorities) {
    prio[0] = priorities[0];
    prio[1] = priorities[1];
    EXPECT_EQ(KZSETA(ar.b(), 1, prio), 0);
  }
  EXPECT_EQ(KZRT1(ar.b(), onProgress, nullptr), 0);
  if (hook) EXPECT_EQ(KZRT4(ar.b(), onBranch, &rec, hook), 0);
  EXPECT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(ar.act(md.n), 2.0, 1e-9);
  EXPECT_NEAR(ar.act(0), 1.0, 1e-9);
  EXPECT_NEAR(ar.act(1), 1.0, 1e-9);
  for (const Seen& s : rec.calls)
    if (s.rec.event == 3) return s.rec.index[2];
  return -1;
}

TEST_F(Progress, CallerPrioritiesDecideWhichColumnIsBranchedFirst) {
  const int16_t xFirst[2] = {1, 2}, yFirst[2] = {2, 1};
  EXPECT_EQ(firstBranch(xFirst, rec), 0);
  rec = Recorder{};
  EXPECT_EQ(firstBranch(yFirst, rec), 1);
  rec = Recorder{};
  // 16000 is no priority: the column with one goes first.
  const int16_t onlyY[2] = {16000, 5};
  EXPECT_EQ(firstBranch(onlyY, rec), 1);
}

TEST_F(Progress, BranchingHookNamesTheColumnAndCanStop) {
  const int16_t xFirst[2] = {1, 1};
  HookLog hook;
  hook.forceTo = 1;
  EXPECT_EQ(firstBranch(xFirst, rec, &hook), 1);
  ASSERT_FALSE(hook.columns.empty());
  EXPECT_EQ(hook.env, &rec) << "context words handed back";
  EXPECT_EQ(hook.data, &hook);
  EXPECT_GE(hook.incumbents, 1);
  hook = HookLog{};
  hook.forceTo = 0;
  rec = Recorder{};
  EXPECT_EQ(firstBranch(xFirst, rec, &hook), 0);

  // Answer 1 at the first node stops the search before any branch.
  rec = Recorder{};
  Area ar;
  Model md = twoFractional();
  ASSERT_EQ(ar.load(md), 0);
  HookLog stopper;
  stopper.answer = 1;
  ASSERT_EQ(KZRT4(ar.b(), onBranch, nullptr, &stopper), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.solSts, 4);
  EXPECT_EQ(ar.modSts, 9) << "stopped without an integer solution";
  EXPECT_EQ(stopper.columns.size(), 1u);
  // Removed: the next solve finds the optimum.
  ASSERT_EQ(KZRT4(ar.b(), nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(reload(ar, md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(stopper.columns.size(), 1u);
}

// ---- the branching hook's node-interval call and the solutions it hands back ----

const double kSackValue[8] = {10, 13, 7, 8, 9, 11, 12, 6}, kSackWeight[8] = {5, 7, 4, 5, 6, 6, 8, 3};

// One call of the branching hook.
struct HookCall {
  int32_t event = 0;
  std::vector<double> x;
  double objective = 0;
};
// Records every call; at the first node-interval call (at every one with
// always) it stores `give` (when set) with `claim` as its objective and
// answers 2. breakBlock: at the first event 5 it posts Ctrl-Z to this block.
struct Handing {
  std::vector<HookCall> calls;
  std::vector<double> give;
  double claim = 0;
  bool always = false;
  KZOSL* breakBlock = nullptr;
  int count(int32_t event) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const HookCall& c) { return c.event == event; }));
  }
};

int32_t onHanding(void*, void* data, int32_t event, int32_t columns, double* x, double* objective, int32_t*) {
  auto* h = static_cast<Handing*>(data);
  h->calls.push_back({event, std::vector<double>(x, x + columns), *objective});
  if (event == 5 && h->breakBlock && h->count(5) == 1) {
    EXPECT_EQ(KZMSGINPUT(h->breakBlock, 26), 0);
  }
  if (event == 7 && !h->give.empty() && (h->always || h->count(7) == 1)) {
    for (int32_t j = 0; j < columns; ++j) x[j] = h->give[static_cast<size_t>(j)];
    *objective = h->claim;
    return 2;
  }
  return 0;
}

double packingValue(const std::vector<double>& x) {
  double v = 0;
  for (int j = 0; j < 8; ++j) v += kSackValue[j] * x[static_cast<size_t>(j)];
  return v;
}
double packingWeight(const std::vector<double>& x) {
  double w = 0;
  for (int j = 0; j < 8; ++j) w += kSackWeight[j] * x[static_cast<size_t>(j)];
  return w;
}
std::vector<double> knapsackPacking() {
  std::vector<double> best(8, 0.0);
  for (int s = 0; s < 256; ++s) {
    std::vector<double> x(8);
    for (int j = 0; j < 8; ++j) x[static_cast<size_t>(j)] = (s >> j) & 1;
    if (packingWeight(x) <= 20 && packingValue(x) > packingValue(best)) best = x;
  }
  return best;
}

// With Strategy H1 the hook is called after every optimal node LP, so each
// node evaluation (event 5) follows an interval call on the same node; by
// default (every 40) on this small tree it comes at the node after the
// first integer solution.
TEST(BranchingHook, NodeIntervalCallCarriesTheNodesColumnValues) {
  for (const char* interval : {"Strategy H1", ""}) {
    SCOPED_TRACE(interval);
    Area ar;
    if (*interval) {
      ASSERT_EQ(ar.clp(interval), 0);
    }
    Model md = knapsack();
    ASSERT_EQ(ar.load(md), 0);
    // The tree the interval counts on is the one without the gap the
    // objective's whole-number values would set at load.
    ASSERT_EQ(ar.clp("Set IntGap 0"), 0);
    Handing h;
    ASSERT_EQ(KZRT4(ar.b(), onHanding, nullptr, &h), 0);
    ASSERT_EQ(ar.solve(), 0);
    ASSERT_EQ(ar.modSts, 1);
    EXPECT_NEAR(ar.act(md.n), knapsackOptimum(), 1e-9);
    ASSERT_GE(h.count(7), 1);
    for (const HookCall& c : h.calls) {
      ASSERT_EQ(c.x.size(), 8u);
      for (double v : c.x) {
        EXPECT_GE(v, -1e-9);
        EXPECT_LE(v, 1 + 1e-9);
      }
      if (c.event == 7) {
        EXPECT_LE(packingWeight(c.x), 20 + 1e-7) << "a node LP's point";
      }
    }
    if (*interval) {
      EXPECT_EQ(h.calls.front().event, 7) << "the root node comes first";
      for (size_t k = 0; k < h.calls.size(); ++k) {
        if (h.calls[k].event != 5) continue;
        ASSERT_GT(k, 0u);
        EXPECT_EQ(h.calls[k - 1].event, 7);
        EXPECT_EQ(h.calls[k - 1].x, h.calls[k].x);
        EXPECT_EQ(h.calls[k - 1].objective, h.calls[k].objective);
      }
    } else {
      const auto first4 = std::find_if(h.calls.begin(), h.calls.end(), [](const HookCall& c) { return c.event == 4; });
      const auto first7 = std::find_if(h.calls.begin(), h.calls.end(), [](const HookCall& c) { return c.event == 7; });
      EXPECT_LT(first4 - h.calls.begin(), first7 - h.calls.begin());
    }
  }
}

// Answer 2 at the root's interval call: a feasible packing becomes the
// first incumbent (the search still finds the optimum when it is not
// one); an infeasible one is validated, reported and dropped.
TEST(BranchingHook, SolutionHandedBackBecomesTheIncumbentOnlyWhenValid) {
  const std::vector<double> best = knapsackPacking();
  const std::vector<double> item0 = {1, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<double> all(8, 1.0);
  struct Case {
    const char* name;
    std::vector<double> give;
    bool valid;
    double claim = -1;     // the objective claimed; -1: the packing's value
    bool always = false;   // handed back at every node
  };
  // A hook that hands the same packing back at every node with an
  // objective it does not reach holds up nothing: it is validated, not
  // taken again, and the search goes on.
  for (const Case& c : {Case{"the optimum", best, true}, Case{"a poor packing", item0, true},
                        Case{"too heavy", all, false}, Case{"every node, overclaimed", item0, true, 1000, true}}) {
    SCOPED_TRACE(c.name);
    Area ar;
    Capture cap(ar.b());
    ASSERT_EQ(ar.clp("Strategy H1"), 0);
    Model md = knapsack();
    ASSERT_EQ(ar.load(md), 0);
    Handing h;
    h.give = c.give;
    h.claim = c.claim >= 0 ? c.claim : packingValue(c.give);
    h.always = c.always;
    ASSERT_EQ(KZRT4(ar.b(), onHanding, nullptr, &h), 0);
    ASSERT_EQ(ar.solve(), 0);
    ASSERT_EQ(ar.modSts, 1);
    ASSERT_EQ(ar.solSts, 1);
    const auto first4 = std::find_if(h.calls.begin(), h.calls.end(), [](const HookCall& k) { return k.event == 4; });
    ASSERT_NE(first4, h.calls.end());
    const std::vector<std::string> texts = cap.texts();
    auto printed = [&](const char* s) {
      return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(s) != std::string::npos; });
    };
    if (c.valid) {
      EXPECT_EQ(first4->x, c.give) << "the first incumbent is the one handed back";
      EXPECT_NEAR(first4->objective, packingValue(c.give), 1e-9);
      EXPECT_TRUE(printed("V A L I D A T E D   I N T E G E R   S O L U T I O N ---> OBJ: "));
    } else {
      EXPECT_NE(first4->x, c.give);
      EXPECT_TRUE(printed("V A L I D A T E D   I N F E A S I B L E    I N T E G E R   S O L U T I O N."));
      for (const HookCall& k : h.calls)
        if (k.event == 4) {
          EXPECT_LE(packingWeight(k.x), 20 + 1e-7);
        }
    }
    // The answer on the caller's arrays: a feasible packing of the optimal
    // value, the handed-back one when it was the optimum.
    std::vector<double> x(8);
    for (int j = 0; j < 8; ++j) {
      x[static_cast<size_t>(j)] = ar.act(j);
      EXPECT_NEAR(x[static_cast<size_t>(j)], std::round(x[static_cast<size_t>(j)]), 1e-9);
    }
    EXPECT_LE(packingWeight(x), 20 + 1e-9);
    EXPECT_NEAR(packingValue(x), knapsackOptimum(), 1e-9);
    EXPECT_NEAR(ar.act(md.n), knapsackOptimum(), 1e-9);
    if (c.give == best) {
      EXPECT_EQ(x, best);
    }
    EXPECT_LT(lpfix::checkSolution(ar, md).primal, 1e-9);
  }
}

// Ctrl-Z typed while the search runs stops it as a user stop.
TEST(BranchingHook, BreakKeyInTheSearchIsAUserStop) {
  Area ar;
  Model md = knapsack();
  ASSERT_EQ(ar.load(md), 0);
  Handing h;
  h.breakBlock = ar.b();
  ASSERT_EQ(KZRT4(ar.b(), onHanding, nullptr, &h), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.solSts, 4);
  EXPECT_TRUE(ar.modSts == 2 || ar.modSts == 9) << ar.modSts;
  EXPECT_EQ(h.count(5), 1) << "no node evaluated after the break";
}

// The search on a solve thread waits at its first node evaluation until
// the host, on its own thread, has typed Ctrl-Z: the search stops there as
// a user stop.
struct HeldSearch {
  std::atomic<int> stage{0};  // 1 the search waits at event 5, 2 the key is posted
  std::atomic<int> evaluated{0};
};

int32_t onHeldSearch(void*, void* data, int32_t event, int32_t, double*, double*, int32_t*) {
  auto* h = static_cast<HeldSearch*>(data);
  if (event != 5) return 0;
  h->evaluated.fetch_add(1);
  if (h->stage.load() == 0) {
    h->stage.store(1);
    while (h->stage.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

TEST(ThreadedSolve, BreakKeyFromTheHostStopsTheSearchOnItsThread) {
  Area ar;
  ASSERT_EQ(ar.clp("Set SIMSOLVE 1"), 0);
  Model md = knapsack();
  ASSERT_EQ(ar.load(md), 0);
  HeldSearch h;
  ASSERT_EQ(KZRT4(ar.b(), onHeldSearch, nullptr, &h), 0);
  int16_t ms = -1, ss = -1;
  ASSERT_EQ(KZSOLV(ar.b(), &ms, &ss), 0);
  for (int waited = 0; h.stage.load() != 1 && waited < 60000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool reached = h.stage.load() == 1;
  EXPECT_TRUE(reached) << "the search never evaluated a node";
  EXPECT_EQ(KZMSGINPUT(ar.b(), 26), 0);
  h.stage.store(2);
  double objective = 0.0;
  EXPECT_EQ(KZACT(ar.b(), md.n, &objective), 0);  // waits for the solve thread
  if (reached) {
    EXPECT_EQ(ss, 4);
    EXPECT_TRUE(ms == 2 || ms == 9) << ms;
    EXPECT_EQ(h.evaluated.load(), 1);
  }
}

// ---- the simplex hook ----

// Every call of the simplex hook as the host saw it; stopAt > 0 stores a
// stop at that call.
struct SimplexCall {
  int32_t m = 0, n = 0;
  std::vector<double> lo, up, colDual, rowDual;
  double objective = 0;
};
struct SimplexSeen {
  std::vector<SimplexCall> calls;
  int stopAt = 0;
};
SimplexSeen gSimplex;

void onSimplex(int32_t* m, int32_t* n, double* lower, double* upper, double* colDual, double* rowDual,
               double* objective, int32_t* stop) {
  SimplexCall c;
  c.m = *m;
  c.n = *n;
  c.lo.assign(lower, lower + *n + 1 + *m);
  c.up.assign(upper, upper + *n + 1 + *m);
  c.colDual.assign(colDual, colDual + *n);
  c.rowDual.assign(rowDual, rowDual + *m);
  c.objective = *objective;
  EXPECT_EQ(*stop, 0);
  gSimplex.calls.push_back(c);
  if (static_cast<int>(gSimplex.calls.size()) == gSimplex.stopAt) *stop = 1;
}

// The bounds handed to the hook are the caller's.
void expectCallerBounds(const SimplexCall& c, const Model& md) {
  ASSERT_EQ(c.m, md.m - 1);
  ASSERT_EQ(c.n, md.n);
  for (int j = 0; j < md.n; ++j) {
    EXPECT_EQ(c.lo[j], md.lo0[j]);
    EXPECT_EQ(c.up[j], md.up0[j]);
  }
  for (int r = 1; r < md.m; ++r) EXPECT_EQ(c.up[md.n + r], md.up0[md.n + r]);
}

// The primal simplex calls the hook at its optimal end only; the dual also
// before its pivots, with a dual-feasible point each time. The last call
// carries the optimum as KZDUAL and KZACT report it.
TEST(SimplexHook, DualCallsItDuringTheIterationsAndBothAtTheOptimum) {
  for (const char* dual : {"Set DualSimplex No", "Set DualSimplex Yes"}) {
    SCOPED_TRACE(dual);
    gSimplex = SimplexSeen{};
    Area ar;
    ASSERT_EQ(ar.clp(dual), 0);
    Model md = manyPivots();
    ASSERT_EQ(ar.load(md), 0);
    ASSERT_EQ(KZRT3(ar.b(), onSimplex), 0);
    ASSERT_EQ(ar.solve(), 0);
    ASSERT_EQ(ar.modSts, 1);
    ASSERT_EQ(ar.solSts, 1);
    ASSERT_FALSE(gSimplex.calls.empty());
    if (std::strstr(dual, "No"))
      EXPECT_EQ(gSimplex.calls.size(), 1u);
    else
      EXPECT_GE(gSimplex.calls.size(), 3u);
    const double optimum = ar.act(md.n);
    for (size_t k = 0; k < gSimplex.calls.size(); ++k) {
      SCOPED_TRACE(k);
      const SimplexCall& c = gSimplex.calls[k];
      expectCallerBounds(c, md);
      // max c x, A x <= b, 0 <= x <= 10: the duals of a dual-feasible basis
      // are y >= 0 on the rows and d >= 0 on the columns at 10, d <= 0 at 0
      // (d = 0 when basic), and the objective of its point is the dual
      // objective b y + 10 sum max(d, 0), never below the optimum.
      double dualObjective = 0;
      for (int r = 1; r < md.m; ++r) {
        EXPECT_GE(c.rowDual[r - 1], -1e-9);
        dualObjective += c.rowDual[r - 1] * md.up0[md.n + r];
      }
      for (int j = 0; j < md.n; ++j) dualObjective += 10.0 * std::max(0.0, c.colDual[j]);
      EXPECT_NEAR(c.objective, dualObjective, 1e-7 * (1 + std::fabs(dualObjective)));
      EXPECT_GE(c.objective, optimum - 1e-7);
    }
    const SimplexCall& last = gSimplex.calls.back();
    for (int j = 0; j < md.n; ++j) EXPECT_EQ(last.colDual[j], ar.dual(j));
    for (int r = 1; r < md.m; ++r) EXPECT_EQ(last.rowDual[r - 1], ar.dual(md.n + r));
    EXPECT_NEAR(last.objective, optimum, 1e-9);
    // A removed hook is not called.
    const size_t calls = gSimplex.calls.size();
    ASSERT_EQ(KZRT3(ar.b(), nullptr), 0);
    ASSERT_EQ(reload(ar, md), 0);
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_EQ(gSimplex.calls.size(), calls);
  }
}

// A stop from the hook ends the dual at once with the user's status pair
// and an infeasible point; the area solves again afterwards.
TEST(SimplexHook, StopWordEndsTheDualInMidSolve) {
  gSimplex = SimplexSeen{};
  gSimplex.stopAt = 2;
  Area ar;
  Model md = manyPivots();
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(KZRT3(ar.b(), onSimplex), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.solSts, 4) << "stopped by the user";
  EXPECT_EQ(ar.modSts, 6) << "the dual's point was still infeasible";
  EXPECT_EQ(gSimplex.calls.size(), 2u) << "no call after the stop, none at the end";
  gSimplex.stopAt = 0;
  ASSERT_EQ(reload(ar, md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.solSts, 1);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_LT(lpfix::checkSolution(ar, md).primal, 1e-7);
}

// ---- the message callback ----

struct Suppressor {
  int suppressClass = 0;
  std::vector<int> classes;
  KZMessageRecord last{};
};
Suppressor gSup;

void onMessage(void* record) {
  auto* r = static_cast<KZMessageRecord*>(record);
  gSup.classes.push_back(r->lineClass);
  EXPECT_EQ(r->inCallback, 1);
  EXPECT_EQ(r->length, static_cast<int16_t>(std::strlen(r->text) + 1));
  if (r->lineClass == gSup.suppressClass) r->length = -1;
  gSup.last = *r;
}

TEST(MessageCallback, ANegativeLengthSuppressesThatTypeOnly) {
  gSup = Suppressor{};
  gSup.suppressClass = 6;  // trace lines: message type 7
  setenv("KZDevelopment", "1", 1);
  Area ar;
  KZMessageRecord mine{};
  mine.callerWord = 77;
  ASSERT_EQ(KZRT2(ar.b(), onMessage, &mine), 0);
  ASSERT_EQ(ar.clp("Set Debug Yes"), 0);
  Model md = manyPivots();
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  const auto traces = std::count(gSup.classes.begin(), gSup.classes.end(), 6);
  EXPECT_EQ(traces, 1) << "only the first trace line arrives";
  EXPECT_GT(gSup.classes.size(), 3u) << "other types still arrive";
  EXPECT_EQ(gSup.last.size, 292);
  EXPECT_EQ(gSup.last.callerWord, 77);
  EXPECT_EQ(gSup.last.block, ar.b()->area);
  EXPECT_NE(gSup.last.suppress & (1u << (1 + 7)), 0u);
  EXPECT_EQ(static_cast<size_t>(gSup.last.lines), gSup.classes.size());
  unsetenv("KZDevelopment");
}

// ---- the reports on demand ----

TEST(Reports, OnDemandReportsMatchTheSolvesReports) {
  Area ar;
  Capture cap(ar.b());
  Model md = manyPivots();
  ASSERT_EQ(ar.clp("Solution Yes Constraints Yes"), 0);
  ASSERT_EQ(ar.load(md), 0);
  cap.clear();
  ASSERT_EQ(ar.solve(), 0);
  auto reportOf = [&] {
    std::vector<std::string> out;
    for (const CapturedLine& l : cap.lines)
      if (l.lineClass == 13 || l.lineClass == 4) out.push_back(l.text.rfind("File: ", 0) == 0 ? "File:" : l.text);
    return out;
  };
  const std::vector<std::string> atSolve = reportOf();
  ASSERT_GT(atSolve.size(), static_cast<size_t>(md.n + md.m));
  cap.clear();
  ASSERT_EQ(KZRPRT(ar.b()), 0);
  EXPECT_EQ(ar.b()->rc, 6);
  EXPECT_EQ(reportOf(), atSolve);
  // Without a model there is nothing to report: 118.
  Area empty;
  EXPECT_EQ(KZRPRT(empty.b()), 1);
  EXPECT_EQ(empty.b()->rc, 118);
}

// ---- refusals ----

enum class State { kClosed, kOpen, kError, kLoaded };

struct Refusal {
  const char* name;
  State state;
  int (*call)(KZOSL*);
  int16_t fv;
  int32_t rc;  // -1: rc as the state left it
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

int rt1(KZOSL* b) { return KZRT1(b, onProgress, nullptr); }
int rt3(KZOSL* b) { return KZRT3(b, onSimplex); }
int rt4(KZOSL* b) { return KZRT4(b, onBranch, nullptr, nullptr); }
int16_t gPrio[32];
int seta0(KZOSL* b) { return KZSETA(b, 0, nullptr); }
int seta1(KZOSL* b) { return KZSETA(b, 1, gPrio); }
int seta6(KZOSL* b) { return KZSETA(b, 6, nullptr); }
int seta7(KZOSL* b) { return KZSETA(b, 7, gPrio); }
int setaNeg(KZOSL* b) { return KZSETA(b, -1, gPrio); }
int rprt(KZOSL* b) { return KZRPRT(b); }

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, CodeFunctionValueAndAnAreaThatStillWorks) {
  const Refusal& c = GetParam();
  Recorder rec;
  gRec = &rec;
  KZOSL closed{};
  closed.size = sizeof closed;
  Area ar;
  Model md = manyPivots();
  KZOSL* b = ar.b();
  switch (c.state) {
    case State::kClosed: b = &closed; break;
    case State::kOpen: break;
    case State::kError: ASSERT_EQ(ar.clp("Set NoSuchWord 1"), 1); break;
    case State::kLoaded: ASSERT_EQ(ar.load(md), 0); break;
  }
  const int32_t before = b->rc;
  EXPECT_EQ(c.call(b), c.fv) << c.name;
  EXPECT_EQ(b->rc, c.rc < 0 ? before : c.rc) << c.name;
  if (c.state == State::kClosed) return;
  // Nothing was registered by a refusal, and the area solves afterwards.
  ASSERT_EQ(ar.clp("Set Debug No"), 0);
  ASSERT_EQ(c.state == State::kLoaded ? reload(ar, md) : ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  if (c.fv != 0) EXPECT_TRUE(rec.calls.empty()) << c.name;
  gRec = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(Refusal{"KZRT1 closed", State::kClosed, rt1, 1, 901},
                      Refusal{"KZRT3 closed", State::kClosed, rt3, 1, 901},
                      Refusal{"KZRT4 closed", State::kClosed, rt4, 1, 901},
                      Refusal{"KZSETA closed", State::kClosed, seta1, 1, 901},
                      Refusal{"KZRPRT closed", State::kClosed, rprt, 1, 901},
                      Refusal{"KZRT1 error state", State::kError, rt1, 1, 110},
                      Refusal{"KZRT3 error state", State::kError, rt3, 1, 110},
                      Refusal{"KZRT4 error state", State::kError, rt4, 1, 110},
                      Refusal{"KZSETA 1 error state", State::kError, seta1, 1, 110},
                      Refusal{"KZSETA 6 error state", State::kError, seta6, 1, 110},
                      Refusal{"KZSETA 0 error state", State::kError, seta0, 0, -1},
                      Refusal{"KZSETA code 7", State::kOpen, seta7, 1, 902},
                      Refusal{"KZSETA code -1", State::kLoaded, setaNeg, 1, 902},
                      Refusal{"KZRPRT no model", State::kOpen, rprt, 1, 118},
                      Refusal{"KZRPRT error state", State::kError, rprt, 1, 118},
                      Refusal{"KZRT1 right after KZINIT", State::kOpen, rt1, 0, 2},
                      Refusal{"KZRT1 loaded", State::kLoaded, rt1, 0, 4},
                      Refusal{"KZRPRT loaded", State::kLoaded, rprt, 0, 4}),
    [](const ::testing::TestParamInfo<Refusal>& i) {
      std::string s = i.param.name;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

}  // namespace

namespace {

// The Entering and Leaving trace lines of each routine: the fixed words
// around the addresses and the memory figure.
struct TraceCase {
  const char* name;
  int (*call)(KZOSL*);
  std::vector<std::string> enteringParts;  // in order within the line
  const char* leaving;                     // up to the memory figure
};

int rt1Record(KZOSL* b) {
  static KZProgressRecord r{};
  r.unused0 = 160;
  return KZRT1(b, onProgress, &r);
}

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class Traces : public ::testing::TestWithParam<TraceCase> {};

TEST_P(Traces, EnteringAndLeavingLines) {
  const TraceCase& c = GetParam();
  setenv("KZDevelopment", "1", 1);
  Area ar;
  Model md = manyPivots();
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  Capture cap(ar.b());
  ASSERT_EQ(ar.clp("Set Debug Yes"), 0);
  cap.clear();
  c.call(ar.b());
  std::string entering, leaving;
  for (const CapturedLine& l : cap.lines) {
    if (l.text.rfind("Entering ", 0) == 0) entering = l.text;
    if (l.text.rfind("Leaving ", 0) == 0) leaving = l.text;
  }
  size_t at = 0;
  for (const std::string& part : c.enteringParts) {
    const size_t found = entering.find(part, at);
    ASSERT_NE(found, std::string::npos) << c.name << ": '" << part << "' in '" << entering << "'";
    at = found + part.size();
  }
  EXPECT_EQ(leaving.rfind(c.leaving, 0), 0u) << leaving;
  unsetenv("KZDevelopment");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Traces,
    ::testing::Values(
        TraceCase{"KZRT1", rt1Record, {"Entering KZRT1, KZOSL 0x", " Rc 2 Funct 0x", " Data 0x", " ReqSize 160 vs 160 Mem "},
                  "Leaving KZRT1, Fnct Value 0 Rc 2 Mem "},
        TraceCase{"KZRT3", rt3, {"Entering KZRT3, KZOSL 0x", " Rc 2 Funct 0x", " Mem "}, "Leaving KZRT3, Fnct Value 0 Rc 2 Mem "},
        TraceCase{"KZRT4", rt4, {"Entering KZRT4, KZOSL 0x", " Rc 2 Funct 0x", " Env (nil) Data (nil) Mem "},
                  "Leaving KZRT4, Fnct Value 0 Rc 2 Mem "},
        TraceCase{"KZSETA", seta1, {"Entering KZSETA, KZOSL 0x", " Rc 2 code 1 Area addr 0x", " Mem "},
                  "Leaving KZSETA, Fnct Value 0 Rc 2 Mem "},
        TraceCase{"KZRPRT", rprt, {"Entering KZRPRT, KZOSL 0x", " Rc 2 Mem "}, "Leaving KZRPRT, Fnct Value 0 Rc 2 Mem "}),
    [](const ::testing::TestParamInfo<TraceCase>& i) { return std::string(i.param.name); });

}  // namespace
