// Penalty workers (Set MaxCpu 2 or more, no subtree search): a node's
// tableau-row penalties shared among up to three threads must give the
// very search the calling thread alone gives: the same pushes, node results
// and backtracks in the same order, the same counts and the same incumbent.
// A worker that cannot start leaves the others (or the calling thread) to
// do the work.
//
// The tests are named ThreadedSolve* so that the ThreadSanitizer step runs
// them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "capture.h"
#include "model/area.h"
#include "mip/penalty_workers.h"
#include "mip/search.h"
#include "tests/mip/mip_fixture.h"
#include "tests/mip/parallel_models.h"

namespace {

using lpfix::Area;
using lpfix::Model;
using mipfix::checkIncumbent;
using mipfix::originalOf;
using parfix::dataDir;
using parfix::knapsack;

struct Searched {
  int16_t modSts = 0, solSts = 0;
  double objective = 0.0;
  kz::MipState st;
  std::vector<std::string> trace;  // pushes, node results and backtracks
  std::vector<std::string> lines;  // everything else printed
};

// Solves md (or the MPS file when md is null) with Set Debug 2 and the
// options; the trace is the search's own record of its choices.
Searched solve(const Model* md, const std::string& file, const std::string& options) {
  Searched r;
  Area ar;
  Capture cap(ar.b());
  setenv("KZDevelopment", "1", 1);
  EXPECT_EQ(ar.clp(("Set Debug 2 " + options).c_str()), 0) << options;
  mipfix::Original orig;
  // The store works on these arrays until the area closes.
  Model copy;
  mipfix::MpsModel mm;
  if (md) {
    copy = *md;
    EXPECT_EQ(ar.load(copy), 0);
    orig = originalOf(*md);
  } else {
    EXPECT_TRUE(mm.read(ar, file)) << file;
    EXPECT_EQ(mm.load(ar), 0) << file;
    orig = mm.orig;
  }
  EXPECT_EQ(ar.solve(), 0) << "rc " << ar.b()->rc << " " << options;
  unsetenv("KZDevelopment");
  r.modSts = ar.modSts;
  r.solSts = ar.solSts;
  if (const kz::MipState* s = kz::mipStateIf(*kz::lookupModelArea(ar.b()->area))) r.st = *s;
  if (ar.modSts <= 2) r.objective = checkIncumbent(ar, orig);
  for (const std::string& t : cap.texts()) {
    if (t.rfind(" Node ", 0) == 0 || t.rfind(" Solver indicates", 0) == 0 || t.rfind("Back tracking", 0) == 0)
      r.trace.push_back(t);
    else
      r.lines.push_back(t);
  }
  return r;
}

bool printed(const Searched& r, const std::string& text) {
  for (const std::string& l : r.lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

void expectSameSearch(const Searched& serial, const Searched& par, const std::string& what) {
  EXPECT_EQ(par.modSts, serial.modSts) << what;
  EXPECT_EQ(par.solSts, serial.solSts) << what;
  EXPECT_NEAR(par.objective, serial.objective, 1e-9) << what;
  EXPECT_EQ(par.st.branches, serial.st.branches) << what;
  EXPECT_EQ(par.st.pathPushes, serial.st.pathPushes) << what;
  EXPECT_EQ(par.st.nodeLps, serial.st.nodeLps) << what;
  EXPECT_EQ(par.st.solutions, serial.st.solutions) << what;
  ASSERT_EQ(par.trace.size(), serial.trace.size()) << what;
  for (size_t i = 0; i < serial.trace.size(); ++i)
    ASSERT_EQ(par.trace[i], serial.trace[i]) << what << ": the searches part at trace line " << i;
}

// Every node shares its penalties (one candidate is enough here).
class SharedEveryNode : public ::testing::Test {
 protected:
  void SetUp() override { kz::setPenaltyWorkerCandidates(1); }
  void TearDown() override {
    kz::setPenaltyWorkerCandidates(0);
    kz::failPenaltyWorkerStart(0);
  }
};

struct Case {
  const char* name;
  Model md;          // used when file is empty
  const char* file;  // under KZ_TEST_DATA
};

std::vector<Case> cases() {
  return {{"knapsack30", knapsack(30, 11), ""},
          {"knapsack36", knapsack(36, 5), ""},
          {"evenSum", parfix::evenSum(), ""},
          {"stein27", Model{}, "miplib3/stein27.mps.gz"},
          {"p0033", Model{}, "miplib3/p0033.mps.gz"}};
}

TEST_F(SharedEveryNode, ThreadedSolvePenaltyWorkersMakeTheSerialChoices) {
  for (const Case& c : cases()) {
    std::string file;
    if (*c.file) {
      file = dataDir() + "/" + c.file;
      if (dataDir().empty() || !std::ifstream(file).good()) {
        std::printf("skipped %s: test data missing\n", c.name);
        continue;
      }
    }
    const Model* md = *c.file ? nullptr : &c.md;
    const Searched serial = solve(md, file, "Set MaxCpu 1");
    ASSERT_TRUE(serial.modSts <= 2 || serial.modSts == 10) << c.name << " " << serial.modSts;
    EXPECT_EQ(serial.st.sharedPenaltyNodes, 0) << c.name;
    EXPECT_GT(serial.trace.size(), 2u) << c.name << ": no branching";
    // Two and three workers on the hand-made models, three on the files
    // (whose traces are long: the ThreadSanitizer run stays short).
    for (int cpus : {2, 3}) {
      if (*c.file && cpus == 2) continue;
      const std::string what = std::string(c.name) + " MaxCpu " + std::to_string(cpus);
      const Searched par = solve(md, file, "Set MaxCpu " + std::to_string(cpus));
      EXPECT_EQ(par.st.penaltyWorkers, std::min(cpus, 3)) << what;
      EXPECT_GT(par.st.sharedPenaltyNodes, 0) << what;
      expectSameSearch(serial, par, what);
    }
  }
}

// In a parallel subtree search the areas share one set of workers, used by
// an area that is the only one at work (the root at least): the answer is
// the serial one, found on the caller's model.
TEST_F(SharedEveryNode, ThreadedSolvePenaltyWorkersServeTheFamily) {
  for (const Case& c : cases()) {
    if (*c.file) continue;
    const Searched serial = solve(&c.md, "", "Set MaxCpu 1");
    for (const char* opt : {"Set MaxCpu 3 Set Sprouts 40", "Set MaxCpu 2 Set Sprouts 3 Set DepthWid 2"}) {
      const std::string what = std::string(c.name) + " " + opt;
      const Searched par = solve(&c.md, "", opt);
      EXPECT_EQ(par.modSts, serial.modSts) << what;
      EXPECT_EQ(par.solSts, serial.solSts) << what;
      EXPECT_NEAR(par.objective, serial.objective, 1e-9) << what;
      EXPECT_GT(par.st.sharedPenaltyNodes, 0) << what;
      EXPECT_GE(par.st.penaltyWorkers, 2) << what;
    }
  }
}

// A knapsack node has at most three fractional columns: far fewer than the
// workers need, so the calling thread computes every penalty.
TEST(PenaltyWorkers, ThreadedSolveFewCandidatesStayOnTheCallingThread) {
  const Model md = knapsack(30, 11);
  const Searched r = solve(&md, "", "Set MaxCpu 3");
  EXPECT_EQ(r.modSts, 1);
  EXPECT_EQ(r.st.sharedPenaltyNodes, 0);
  EXPECT_EQ(r.st.penaltyWorkers, 0);
}

TEST_F(SharedEveryNode, ThreadedSolveGoesOnWhenAWorkerCannotStart) {
  const Model md = knapsack(36, 5);
  const Searched serial = solve(&md, "", "Set MaxCpu 1");
  struct Failure {
    int failAt;   // the worker that does not start (1-based)
    int workers;  // workers left
  };
  for (const Failure f : {Failure{3, 2}, Failure{2, 0}, Failure{1, 0}}) {
    kz::failPenaltyWorkerStart(f.failAt);
    const Searched r = solve(&md, "", "Set MaxCpu 3");
    const std::string what = "worker " + std::to_string(f.failAt) + " fails";
    EXPECT_TRUE(printed(r, "...ERROR Thread dropout " + std::to_string(f.failAt))) << what;
    EXPECT_EQ(r.st.penaltyWorkers, f.workers) << what;
    if (f.workers >= 2)
      EXPECT_GT(r.st.sharedPenaltyNodes, 0) << what;
    else
      EXPECT_EQ(r.st.sharedPenaltyNodes, 0) << what;
    expectSameSearch(serial, r, what);
  }
}

}  // namespace
