// One netlib model read by the library's own reader, loaded with KZLOAD and
// solved with an option line, then checked on the host's arrays: the status
// pair, the objective against the published values and the residuals of
// the optimality conditions. Shared by the simplex and the interior-point
// netlib tests.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "bench/netlib_mps.h"
#include "kz.h"
#include "tests/lp/lp_fixture.h"
#include "tests/lp/netlib_read.h"

namespace netlibsolve {

struct Outcome {
  bool solved = false;     // loaded and solved (the checks below may still fail)
  bool optimal = false;    // ModSts 1 and the published objective
  double objective = 0.0;
  lpfix::Residuals residuals;
};

// Reads, loads and solves the model at path in the area ar (fresh from
// init) with the option line and a time limit of 600 s, so that a model
// that takes far longer than it should fails instead of holding up the
// run. L keeps the host's arrays (L.md the model as built) for the
// caller's further checks. Adds a failure for every check that does not
// hold except the residual limits, which differ by method.
inline Outcome solveAndCheck(lpfix::Area& ar, const std::string& path, const netlib::Reference& ref,
                             const char* options, netlibread::Loaded& L) {
  Outcome out;
  netlib::Reader counts;
  EXPECT_TRUE(counts.read(path)) << ref.name;
  if (::testing::Test::HasFatalFailure()) return out;
  EXPECT_EQ(ar.clp((std::string(options) + " Set TimeLimit 600").c_str()), 0) << ref.name;
  // The library's own reader reads every model; one it refuses is a
  // failure, not a reason to read the file some other way.
  if (!netlibread::readModel(ar, path, counts, L)) {
    ADD_FAILURE() << ref.name << ": the library's reader refused the file, rc " << ar.b()->rc;
    return out;
  }
  const int16_t fv = KZLOAD(ar.b(), L.row, L.column, L.a.data(), L.rownos.data(), L.colptr.data(), L.bndmin.data(),
                            L.bndmax.data(), L.status.data(), L.names.data());
  EXPECT_EQ(fv, 0) << ref.name << " rc " << ar.b()->rc;
  if (fv != 0) return out;
  const int16_t sv = ar.solve();
  EXPECT_EQ(sv, 0) << ref.name;
  if (sv != 0) return out;
  out.solved = true;
  EXPECT_EQ(ar.modSts, 1) << ref.name;
  EXPECT_EQ(ar.solSts, 1) << ref.name;
  out.objective = ar.act(L.md.n);
  const bool matches = netlib::matches(ref, out.objective);
  EXPECT_TRUE(matches) << ref.name << " objective " << out.objective << " published " << ref.published;
  out.optimal = ar.modSts == 1 && matches;
  out.residuals = lpfix::checkSolution(ar, L.md);
  return out;
}

}  // namespace netlibsolve
