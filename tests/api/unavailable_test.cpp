// A solve that needs a method this build does not have ends with a clear
// failure and no solution, never with the answer of another method.
#include <gtest/gtest.h>

#include <string>

#include "../lp/lp_fixture.h"
#include "capture.h"
#include "kz.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

// Returns true as soon as any captured text contains part as a substring. A capture with no texts
// gives false.
bool hasLine(const Capture& c, const std::string& part) {
  for (const std::string& t : c.texts())
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// max x + y, 2x + 2y <= 3: the LP relaxation's optimum 1.5 is not integral.
Model fractionalRelaxation(int32_t status) {
  Model md;
  md.maximize = true;
  // Both columns take the same status argument, so one builder gives either the integer form (the
  // tests pass 0x4) or the plain LP (0).
  md.cols = {{"X", 0, 10, {{0, 1.0}, {1, 2.0}}, status}, {"Y", 0, 10, {{0, 1.0}, {1, 2.0}}, status}};
  // R1 has no lower bound and an upper bound of 3.
  md.rows = {{"R1", -kInf, 3}};
  return md;
}

// Checks one failed solve in full: solve returns 1, modSts, solSts and rc hold the values expected
// here, and the capture holds the given line. The what label marks every failure, so the callers'
// cases can be told apart.
void expectNoSolution(Area& ar, const Capture& cap, const char* what, const char* line) {
  EXPECT_EQ(ar.solve(), 1) << what;
  EXPECT_EQ(ar.modSts, 13) << what;
  EXPECT_EQ(ar.solSts, 10) << what;
  EXPECT_EQ(ar.b()->rc, 900) << what;
  EXPECT_TRUE(hasLine(cap, line)) << what;
  double v = 0.0;
  // Reading column 0 must fail with 1. A value read back would mean a solution, such as the
  // relaxation's 1.5, was left in place.
  EXPECT_EQ(KZACT(ar.b(), 0, &v), 1) << what << ": no solution to read";
}

TEST(NotAvailable, IntegerModelGetsNoRelaxationAsAnswer) {
  Area ar;
  // The capture is attached before load and solve, so it records the message the solve writes.
  Capture cap(ar.b());
  Model md = fractionalRelaxation(0x4);
  ASSERT_EQ(ar.load(md), 0);
  expectNoSolution(ar, cap, "integer model", "BRANCH AND BOUND NOT AVAILABLE");
}

TEST(NotAvailable, RelaxedIntegerModelSolvesAsAnLp) {
  Area ar;
  // The relaxed setting is applied before the load, so the same integer columns solve as an LP and
  // the fractional 1.5 is returned.
  ASSERT_EQ(ar.clp("Set Relaxed Yes"), 0);
  Model md = fractionalRelaxation(0x4);
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(ar.act(md.n), 1.5, 1e-12);
}

TEST(NotAvailable, InteriorPointAndQuadraticModels) {
  {
    // Each block opens its own Area, so the barrier option of the first block cannot reach the
    // second.
    Area ar;
    Capture cap(ar.b());
    ASSERT_EQ(ar.clp("Set Barrier Yes"), 0);
    Model md = fractionalRelaxation(0);
    ASSERT_EQ(ar.load(md), 0);
    expectNoSolution(ar, cap, "Set Barrier Yes", "INTERIOR POINT METHOD NOT AVAILABLE");
  }
  {
    Area ar;
    Capture cap(ar.b());
    Model md = fractionalRelaxation(0);
    md.maximize = false;
    // build fills the raw arrays read below; KZLOADQP takes them directly instead of going through
    // ar.load.
    md.build();
    // A single quadratic term at index pair (0, 0) with value 1.0.
    int32_t q1[1] = {0}, q2[1] = {0};
    double qv[1] = {1.0};
    ASSERT_EQ(KZLOADQP(ar.b(), md.m, md.n, md.a.data(), md.rownos.data(), md.colptr.data(), md.bndmin.data(),
                       md.bndmax.data(), md.status.data(), md.namePtr.data(), 1, q1, q2, qv),
              0)
        << ar.b()->rc;
    // The quadratic model fails with the same interior point message as the barrier option.
    expectNoSolution(ar, cap, "quadratic model", "INTERIOR POINT METHOD NOT AVAILABLE");
  }
}

}  // namespace
