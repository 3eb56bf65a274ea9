// Solves on a thread of their own (Set SimSolve): the routines that touch
// the area wait for the running solve, the thread reports its result, and
// a solve takes the same path inline and on its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "../lp/lp_fixture.h"
#include "capture.h"
#include "transport_model.h"
#include "kz.h"
#include "kz_records.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

constexpr int32_t kRunning = 4, kFinished = 8;

// The solve-state word (block word 11), read as a host polling it would.
int32_t solveState(KZOSL* b) { return __atomic_load_n(&b->reserved9[2], __ATOMIC_ACQUIRE); }

Model transport(int k) { return transport::model(k); }
double transportOptimum(int k) { return transport::optimum(k); }

constexpr int kSize = 30;

// The plain case: the solve runs on its thread, the caller's status
// variables and the solve-state word tell when it has finished.
TEST(ThreadedSolve, SolveOnItsOwnThread) {
  Area ar;
  ASSERT_EQ(ar.clp("Set SIMSOLVE 1"), 0);
  Model md = transport(4);
  ASSERT_EQ(ar.load(md), 0);
  int16_t ms = -1, ss = -1;
  ASSERT_EQ(KZSOLV(ar.b(), &ms, &ss), 0);
  EXPECT_NE(solveState(ar.b()) & (kRunning | kFinished), 0);
  for (int k = 0; k < 200000 && !(solveState(ar.b()) & kFinished); ++k)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  ASSERT_TRUE(solveState(ar.b()) & kFinished);
  EXPECT_EQ(solveState(ar.b()) & kRunning, 0);
  EXPECT_EQ(ms, 1);
  EXPECT_EQ(ss, 1);
  EXPECT_EQ(ar.b()->rc, 6);
  const lpfix::Residuals r = lpfix::checkSolution(ar, md);
  EXPECT_LT(r.primal, 1e-9);
  EXPECT_LT(r.sign, 1e-9);
}

// A message callback that holds the solve thread at its first line until
// the test lets it go, so that the test's calls meet a running solve.
std::atomic<bool> gHold{false};
std::atomic<int> gHeldLines{0};
void holdingCallback(void*) {
  gHeldLines.fetch_add(1);
  while (gHold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// While one area's solve thread runs, Set SimSolve 1 refuses a second
// solve thread (state word 2, statuses left pending); KZMSGINPUT reaches
// the running solve without waiting and stops it.
TEST(ThreadedSolve, RefusedSecondThreadAndStopKey) {
  Area running;
  ASSERT_EQ(running.clp("Set SIMSOLVE 1 Set FreqLog 1 Set DualSimplex No"), 0);
  Model md = transport(kSize);
  ASSERT_EQ(running.load(md), 0);
  KZMessageRecord record{};
  ASSERT_EQ(KZRT2(running.b(), holdingCallback, &record), 0);
  gHeldLines = 0;
  gHold = true;
  int16_t ms = -1, ss = -1;
  ASSERT_EQ(KZSOLV(running.b(), &ms, &ss), 0);
  while (gHeldLines.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(solveState(running.b()) & (kRunning | kFinished), kRunning);

  Area second;
  ASSERT_EQ(second.clp("Set SIMSOLVE 1"), 0);
  Model small = transport(3);
  ASSERT_EQ(second.load(small), 0);
  int16_t ms2 = -1, ss2 = -1;
  KZSOLV(second.b(), &ms2, &ss2);
  EXPECT_EQ(solveState(second.b()), 2);
  EXPECT_EQ(ms2, 15);
  EXPECT_EQ(ss2, 5);

  EXPECT_EQ(KZMSGINPUT(running.b(), 26), 0);
  gHold = false;
  double objective = 0.0;
  EXPECT_EQ(KZACT(running.b(), md.n, &objective), 0);  // waits for the solve
  EXPECT_EQ(solveState(running.b()) & (kRunning | kFinished), kFinished);
  // Stopped in phase 1: the slack start violates every demand row, and the
  // first line (iteration 1) comes long before they are all met.
  EXPECT_EQ(ms, 6);
  EXPECT_EQ(ss, 4);
}

// KZDONE while the solve thread runs: it waits for the solve, which
// reports its statuses, and then closes the area.
TEST(ThreadedSolve, DoneWaitsForTheSolve) {
  Area ar;
  ASSERT_EQ(ar.clp("Set SIMSOLVE 1"), 0);
  Model md = transport(kSize);
  ASSERT_EQ(ar.load(md), 0);
  int16_t ms = -1, ss = -1;
  ASSERT_EQ(KZSOLV(ar.b(), &ms, &ss), 0);
  EXPECT_NE(solveState(ar.b()) & (kRunning | kFinished), 0);
  EXPECT_EQ(KZDONE(ar.b()), 0);
  EXPECT_EQ(solveState(ar.b()) & (kRunning | kFinished), kFinished);
  EXPECT_EQ(ms, 1);
  EXPECT_EQ(ss, 1);
  EXPECT_EQ(ar.b()->magic, 1234567891);
}

// KZLOAD and the result routines while the solve thread runs: each waits
// for the solve first. With Set KZUNDO No a solved area takes a new load,
// so the load replaces the model only after the solve has finished with it.
TEST(ThreadedSolve, LoadAndResultsWaitForTheSolve) {
  const double optimum = transportOptimum(kSize);
  Area ar;
  ASSERT_EQ(ar.clp("Set SIMSOLVE 1 Set KZUNDO No"), 0);
  Model md = transport(kSize);
  ASSERT_EQ(ar.load(md), 0);
  int16_t ms = -1, ss = -1;
  ASSERT_EQ(KZSOLV(ar.b(), &ms, &ss), 0);
  Model other = transport(kSize);
  other.build();
  EXPECT_EQ(KZLOAD(ar.b(), other.m, other.n, other.a.data(), other.rownos.data(), other.colptr.data(),
                   other.bndmin.data(), other.bndmax.data(), other.status.data(), other.namePtr.data()),
            0)
      << ar.b()->rc;
  EXPECT_EQ(solveState(ar.b()) & (kRunning | kFinished), kFinished);
  EXPECT_EQ(ms, 1);
  EXPECT_EQ(ss, 1);
  // The new model solves on its thread; the results wait for it.
  ASSERT_EQ(KZSOLV(ar.b(), &ms, &ss), 0);
  EXPECT_NEAR(ar.act(other.n), optimum, 1e-9 * (1.0 + std::fabs(optimum)));
  EXPECT_EQ(ms, 1);
  const lpfix::Residuals r = lpfix::checkSolution(ar, other);
  EXPECT_LT(r.primal, 1e-9);
  EXPECT_LT(r.dual, 1e-9);
  EXPECT_LT(r.sign, 1e-9);
}

// Reads a netlib model through the library's reader into arrays KZLOAD takes.
struct Read {
  int32_t row = 0, column = 0, nonzero = 0;
  std::vector<double> a, bndmin, bndmax;
  std::vector<int32_t> rownos, colptr, status;
  std::vector<char> names;
};

bool readNetlib(KZOSL* b, const std::string& path, Read& r) {
  int32_t maxrow = 2000, maxcol = 4000, maxnon = 40000;
  for (int attempt = 0; attempt < 6; ++attempt) {
    r.a.assign(static_cast<size_t>(maxnon), 0.0);
    r.rownos.assign(static_cast<size_t>(maxnon), 0);
    r.colptr.assign(static_cast<size_t>(maxcol + maxrow + 2), 0);
    r.bndmin.assign(static_cast<size_t>(maxcol + maxrow + 1), 0.0);
    r.bndmax.assign(static_cast<size_t>(maxcol + maxrow + 1), 0.0);
    r.status.assign(static_cast<size_t>(maxcol + maxrow + 1), 0);
    r.names.assign(static_cast<size_t>(maxcol + maxrow) * 64, ' ');
    int32_t noqp = 0;
    if (KZMPSQP(b, path.c_str(), &r.row, &r.column, &r.nonzero, r.a.data(), r.rownos.data(), r.colptr.data(),
                r.bndmin.data(), r.bndmax.data(), r.status.data(), r.names.data(), &noqp, nullptr, nullptr, nullptr, 0,
                maxrow, maxcol, maxnon) == 0)
      return true;
    if (b->rc == 301) maxrow *= 2;
    else if (b->rc == 302) maxcol *= 2;
    else if (b->rc == 307) maxnon *= 2;
    else return false;
  }
  return false;
}

struct Outcome {
  int16_t modSts = -1;
  double objective = 0.0;
  std::string banner;  // "SOLVE ... ITER n"
};

Outcome solvePilot4(const std::string& path, const char* options, bool threaded) {
  Outcome o;
  Area ar;
  Capture cap(ar.b());
  EXPECT_EQ(ar.clp(options), 0);
  if (threaded) EXPECT_EQ(ar.clp("Set SIMSOLVE 1"), 0);
  Read r;
  if (!readNetlib(ar.b(), path, r)) {
    ADD_FAILURE() << "cannot read " << path << ", rc " << ar.b()->rc;
    return o;
  }
  EXPECT_EQ(KZLOAD(ar.b(), r.row, r.column, r.a.data(), r.rownos.data(), r.colptr.data(), r.bndmin.data(),
                   r.bndmax.data(), r.status.data(), r.names.data()),
            0);
  int16_t ss = -1;
  EXPECT_EQ(KZSOLV(ar.b(), &o.modSts, &ss), 0);
  EXPECT_EQ(KZACT(ar.b(), r.column, &o.objective), 0);  // waits for a solve thread
  for (const std::string& t : cap.texts())
    if (t.rfind("SOLVE ", 0) == 0 && t.find("  ITER ") != std::string::npos) o.banner = t.substr(t.find("  ITER "));
  return o;
}

// The perturbation draws from the solve's own generator, seeded by KZSOLV:
// inline and on its thread, a solve takes the same path.
TEST(ThreadedSolve, SameIterationsInlineAndOnItsThread) {
  const char* data = std::getenv("KZ_TEST_DATA");
  const std::string path = std::string(data ? data : "") + "/netlib/pilot4.mps.gz";
  struct stat st;
  if (!data || stat(path.c_str(), &st) != 0) GTEST_SKIP() << "KZ_TEST_DATA has no netlib/pilot4.mps.gz";
  for (const char* options : {"Set PERTURBA 1", "Set PERTURBA 1 Set DualSimplex No"}) {
    const Outcome inlineRun = solvePilot4(path, options, false);
    const Outcome threadRun = solvePilot4(path, options, true);
    ASSERT_EQ(inlineRun.modSts, 1) << options;
    EXPECT_EQ(threadRun.modSts, 1) << options;
    EXPECT_FALSE(inlineRun.banner.empty()) << options;
    EXPECT_EQ(threadRun.banner, inlineRun.banner) << options;
    EXPECT_EQ(threadRun.objective, inlineRun.objective) << options;
  }
}

}  // namespace
