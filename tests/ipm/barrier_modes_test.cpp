// Modes of the interior point that change its steps, on a small model where
// they act (seen in the solver log under Set Debug 2), checked on the
// host's arrays: the QP step balancing (unequal primal and dual steps moved
// by the fit of the residuals), the stop where the objectives cross, the
// bound handling that fixes columns whose value or upper slack has vanished
// and pushes vanishing reduced costs, the step analysis, the near-optimal
// mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kz.h"
#include "tests/api/capture.h"
#include "tests/ipm/qp_arrays.h"
#include "bench/netlib_mps.h"
#include "tests/lp/lp_fixture.h"
#include "tests/lp/netlib_read.h"
#include "tests/lp/netlib_select.h"
#include "tests/lp/netlib_solve.h"

namespace {

using lpfix::Area;
using lpfix::kInf;

bool logged(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

// The option line with Set Debug 2, which only the development mode takes.
void debugOptions(Area& ar, const std::string& options) {
  setenv("KZDevelopment", "1", 1);
  EXPECT_EQ(ar.clp(("Set Debug 2 " + options).c_str()), 0) << options;
  unsetenv("KZDevelopment");
}

// min sum_i (x_i - x_i+1)^2 + sum_i c_i x_i, sum x = 6, x_0 - x_5 >= 0.5,
// 0 <= x <= 1 (12 columns): several columns end at each bound. Solved
// with Set Debug 2 and the options given; checked on the host's arrays.
// Returns the objective; lines gets the log.
double solveChainQp(const std::string& options, std::vector<std::string>& lines) {
  const int32_t n = 12;
  qparrays::QpModel md;
  md.addRow(6.0, 6.0);     // sum x = 6
  md.addRow(0.5, kInf);    // x_0 - x_5 >= 0.5
  for (int32_t j = 0; j < n; ++j) {
    std::vector<std::pair<int32_t, double>> e = {{1, 1.0}};
    if (j == 0 || j == 5) e.push_back({2, j == 0 ? 1.0 : -1.0});
    md.addColumn(0.3 * ((j * 7) % 5) - 0.6, e, 0.0, 1.0);
  }
  // Q: 2 on the diagonal (1 at both ends), -2 between neighbours, each pair once.
  for (int32_t j = 0; j < n; ++j) {
    md.addQ(j, j, j == 0 || j == n - 1 ? 2.0 : 4.0);
    if (j + 1 < n) md.addQ(j, j + 1, -2.0);
  }
  qparrays::LoadArrays loaded;  // before the area: the model works on them
  Area ar;
  EXPECT_EQ(ar.init(), 0);
  Capture cap(ar.b());
  debugOptions(ar, options);
  EXPECT_EQ(qparrays::load(ar, md, loaded), 0) << ar.b()->rc;
  EXPECT_EQ(ar.solve(), 0);
  lines = cap.texts();
  EXPECT_EQ(ar.modSts, 1) << options;
  if (ar.modSts != 1) return 0.0;
  EXPECT_EQ(ar.clp("Set IRound No"), 0);

  const qparrays::QpSolution s = qparrays::readSolution(ar, md);
  EXPECT_NEAR(ar.act(n), s.obj, 1e-8 * (1.0 + std::fabs(s.obj))) << options;
  EXPECT_NEAR(s.act[1], 6.0, 1e-8) << options;
  EXPECT_GE(s.act[2], 0.5 - 1e-8) << options;
  // The >= row's dual is >= 0 and vanishes unless the row is tight.
  const double y2 = s.y[2];
  EXPECT_GE(y2, -1e-7) << options;
  EXPECT_LT(y2 * (s.act[2] - 0.5), 1e-7) << options;
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    const double d = s.d[J];
    EXPECT_GE(s.x[J], -1e-9) << j;
    EXPECT_LE(s.x[J], 1.0 + 1e-9) << j;
    EXPECT_NEAR(d, md.cost[J] + s.qx[J] - s.aty[J], 1e-6) << j;
    // > 0 only at the lower bound, < 0 only at the upper.
    if (d > 0.0) {
      EXPECT_LT(d * s.x[J], 1e-7) << j;
    }
    if (d < 0.0) {
      EXPECT_LT(-d * (1.0 - s.x[J]), 1e-7) << j;
    }
  }
  return s.obj;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(BarrierModes, QuadraticStepBalancingKeepsTheOptimum) {
  std::vector<std::string> lines;
  solveChainQp("", lines);
  EXPECT_TRUE(logged(lines, "REDstp: new steplengths:")) << joined(lines);
}

// The fields of the iteration log lines: iteration, mode character, the
// three bound-handling counts.
struct LogLine {
  int32_t iteration = 0;
  char mode = ' ';
  int32_t fixed = 0, rows = 0, uppers = 0;
};

std::vector<LogLine> iterationLines(const std::vector<std::string>& lines) {
  std::vector<LogLine> out;
  for (const std::string& l : lines) {
    LogLine e;
    char pc[8];
    double pinf, dinf, uinf;
    if (std::sscanf(l.c_str(), "%d%c%7s %lf %lf %lf %d %d %d", &e.iteration, &e.mode, pc, &pinf, &dinf, &uinf, &e.fixed,
                    &e.rows, &e.uppers) == 9 &&
        (e.mode == '-' || e.mode == '+'))
      out.push_back(e);
  }
  return out;
}

// A small production LP: 6 products, 4 resources with capacities, a
// minimum on one product and an upper bound on another. The optimum is a
// vertex where several columns rest at a bound with reduced costs far from
// zero.
lpfix::Model productionModel() {
  lpfix::Model md;
  const double profit[6] = {5.0, 4.0, 3.0, 7.0, 2.0, 6.0};
  const double use[4][6] = {{2, 3, 1, 4, 1, 3}, {1, 1, 2, 3, 1, 2}, {3, 1, 2, 1, 2, 4}, {1, 2, 1, 2, 3, 1}};
  const double cap[4] = {40.0, 30.0, 45.0, 35.0};
  for (int32_t j = 0; j < 6; ++j) {
    lpfix::Model::Col c{"p" + std::to_string(j), j == 1 ? 2.0 : 0.0, j == 4 ? 5.0 : kInf, {{0, -profit[j]}}};
    for (int32_t i = 0; i < 4; ++i) c.e.push_back({1 + i, use[i][j]});
    md.cols.push_back(c);
  }
  for (int32_t i = 0; i < 4; ++i) md.rows.push_back({"r" + std::to_string(i), -kInf, cap[i]});
  return md;
}

// The simplex's optimum of the model, for the interior point to meet.
void simplexOptimum(lpfix::Model ref, double* optimum) {
  Area simplex;
  ASSERT_EQ(simplex.init(), 0);
  ASSERT_EQ(simplex.clp("Mute Yes"), 0);
  ASSERT_EQ(simplex.load(ref), 0);
  ASSERT_EQ(simplex.solve(), 0);
  ASSERT_EQ(simplex.modSts, 1);
  *optimum = simplex.act(ref.n);
}

// With a gap tolerance below rounding the dual objective passes the
// primal one over the last step (by rounding) before the gap test holds:
// the solve takes that step back to where they meet and stops optimal,
// with the simplex's optimum on the host's arrays.
TEST(BarrierModes, CrossingObjectivesStopAtTheirMeetingPoint) {
  double optimum = 0.0;
  ASSERT_NO_FATAL_FAILURE(simplexOptimum(productionModel(), &optimum));

  Area ar;
  ASSERT_EQ(ar.init(), 0);
  Capture cap(ar.b());
  debugOptions(ar, "Set Barrier Yes Set Tolerance STOP1 1e-16");
  lpfix::Model md = productionModel();
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  const std::vector<std::string> lines = cap.texts();
  EXPECT_TRUE(logged(lines, "Stopping Criteria:Solution satisfies tolerances (optimal)")) << joined(lines);
  // On the way an upper bound whose dual vanished, was dropped:
  // the third Actions column counts it from then on.
  int32_t relaxed = 0, lastUppers = 0;
  for (const std::string& l : lines) {
    if (l.rfind("Up bnd", 0) == 0 && l.find(" relaxed, upper slack:") != std::string::npos) ++relaxed;
    const std::vector<LogLine> e = iterationLines({l});
    if (e.empty()) continue;
    EXPECT_EQ(e[0].uppers, relaxed) << l;
    lastUppers = e[0].uppers;
  }
  EXPECT_GT(lastUppers, 0) << joined(lines);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(ar.solSts, 1);
  EXPECT_NEAR(ar.act(md.n), optimum, 1e-9 * (1.0 + std::fabs(optimum)));
  const lpfix::Residuals r = lpfix::checkSolution(ar, md);
  EXPECT_LT(r.primal, 1e-9);
  EXPECT_LT(r.dual, 1e-9);
  EXPECT_LT(r.sign, 1e-9);
}

// The netlib model afiro solved with Set Debug 2 and the option line
// given; the log and the host's checks of the answer.
struct NetlibRun {
  bool skipped = false;
  std::vector<std::string> lines;
  netlibsolve::Outcome o;
};

NetlibRun solveNetlib(const std::string& name, const std::string& options) {
  NetlibRun run;
  const std::string dir = netlibsel::dataDir();
  if (dir.empty() || !netlibsel::fileExists(dir + "/optimal.tsv")) {
    run.skipped = true;
    return run;
  }
  for (const netlib::Reference& ref : netlib::readReferences(dir)) {
    if (ref.name != name) continue;
    lpfix::Area ar(400000);
    EXPECT_EQ(ar.init(), 0);
    Capture cap(ar.b());
    netlibread::Loaded L;
    setenv("KZDevelopment", "1", 1);
    run.o = netlibsolve::solveAndCheck(ar, dir + "/" + ref.file, ref, ("Set Debug 2 " + options).c_str(), L);
    unsetenv("KZDevelopment");
    run.lines = cap.texts();
    return run;
  }
  run.skipped = true;
  return run;
}

// The run ended optimal, and the answer holds on the host's arrays.
void expectOptimalOnHost(const NetlibRun& run) {
  ASSERT_TRUE(run.o.solved);
  EXPECT_TRUE(run.o.optimal);
  EXPECT_LT(run.o.residuals.primal, 1e-7);
  EXPECT_LT(run.o.residuals.dual, 1e-7);
  EXPECT_LT(run.o.residuals.sign, 1e-7);
}

// With a gap tolerance far below rounding the iterations go on after the
// optimum is found: the values of the columns at their lower bound shrink
// by the step factor's thousandth per step until they fall below 1e-25.
// Each such column is fixed once, with its trace line, and the answer the
// host reads stays the optimum.
TEST(BarrierModes, VanishingColumnsAreFixedOnTheirLowerBoundOnce) {
  const NetlibRun run = solveNetlib("afiro", "Set Barrier Yes BPRESOLV 0 Set Tolerance STOP1 3e-17");
  if (run.skipped) GTEST_SKIP() << "KZ_TEST_DATA does not point at the netlib models: test skipped";
  ASSERT_NO_FATAL_FAILURE(expectOptimalOnHost(run));
  std::map<long, int> fixedTimes;
  for (const std::string& l : run.lines) {
    const size_t at = l.find(" fixed on LB: ");
    if (at == std::string::npos) continue;
    long number = 0;
    double value = 1.0, reduced = 0.0;
    ASSERT_EQ(std::sscanf(l.c_str(), "Primal%7ld  fixed on LB: %lf %lf", &number, &value, &reduced), 3) << l;
    EXPECT_LT(value, 1e-25) << l;
    EXPECT_GT(reduced, 0.0) << l;
    ++fixedTimes[number];
  }
  EXPECT_FALSE(fixedTimes.empty()) << joined(run.lines);
  for (const auto& [column, times] : fixedTimes) EXPECT_EQ(times, 1) << "column " << column;
  // The iterations before were near-optimal ones.
  bool plus = false;
  for (const LogLine& e : iterationLines(run.lines)) plus = plus || e.mode == '+';
  EXPECT_TRUE(plus) << joined(run.lines);
}

// Without the complementarity stop the iterations go on near the optimum:
// the mode character turns to "+", every fifth such iteration widens the
// gap tolerance by sqrt(10) with its message until the gap test stops the
// solve, optimal. Meanwhile the bound handling fixes the vanishing columns
// and relaxes the rows whose duals vanish: the Actions columns count them
// as the trace reports them, each column once.
TEST(BarrierModes, NearOptimalModeWidensTheGapToleranceWhileBoundsAreHandled) {
  const NetlibRun run = solveNetlib("afiro", "Set Barrier Yes BPRESOLV 0 Set Tolerance STOP1 3e-17 Set Tolerance STOP2 0");
  if (run.skipped) GTEST_SKIP() << "KZ_TEST_DATA does not point at the netlib models: test skipped";
  ASSERT_NO_FATAL_FAILURE(expectOptimalOnHost(run));
  std::map<long, int> fixedTimes;
  int32_t fixedSoFar = 0, rowsSoFar = 0, plusLines = 0, messages = 0, logLines = 0, lastFixed = 0;
  for (const std::string& l : run.lines) {
    long number = 0;
    if (std::sscanf(l.c_str(), "Primal%7ld ", &number) == 1 && l.find(" fixed on ") != std::string::npos) {
      ++fixedTimes[number];
      ++fixedSoFar;
    }
    if (l.rfind("Row   ", 0) == 0 && l.find(" relaxed, dual  slack:") != std::string::npos) ++rowsSoFar;
    if (l == "Near otptimal but slow convergence.") ++messages;
    const std::vector<LogLine> e = iterationLines({l});
    if (e.empty()) continue;
    ++logLines;
    EXPECT_EQ(e[0].fixed, fixedSoFar) << l;
    EXPECT_EQ(e[0].rows, rowsSoFar) << l;
    lastFixed = e[0].fixed;
    if (e[0].mode == '+') {
      ++plusLines;
      // The message comes with the fifth, tenth, ... such iteration.
      EXPECT_EQ(messages, plusLines / 5) << l;
    }
  }
  EXPECT_GE(plusLines, 5) << joined(run.lines);
  EXPECT_GT(lastFixed, 0) << joined(run.lines);
  for (const auto& [column, times] : fixedTimes) EXPECT_EQ(times, 1) << "column " << column;
  EXPECT_TRUE(logged(run.lines, "Stopping Criteria:Small infeasibility and duality gap")) << joined(run.lines);
}

// A column with the best profit per unit of every resource and an upper
// bound of 2 rests at that bound: with a gap tolerance below rounding its
// upper slack shrinks with every step until the bound handling fixes it
// there (the slack negligible against its dual). It is fixed once, the
// first Actions column counts it from then on, and the host reads it on
// its bound with a reduced cost of the upper side.
TEST(BarrierModes, ColumnAtItsUpperBoundIsFixedThereOnce) {
  auto build = []() {
    lpfix::Model md = productionModel();
    md.cols.push_back({"p6", 0.0, 2.0, {{0, -10.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}});
    return md;
  };
  double optimum = 0.0;
  ASSERT_NO_FATAL_FAILURE(simplexOptimum(build(), &optimum));

  Area ar;
  ASSERT_EQ(ar.init(), 0);
  Capture cap(ar.b());
  debugOptions(ar, "Set Barrier Yes Set Tolerance STOP1 3e-17 Set Tolerance STOP2 0");
  lpfix::Model md = build();
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  const std::vector<std::string> lines = cap.texts();
  int32_t fixedUpper = 0, fixedSoFar = 0;
  for (const std::string& l : lines) {
    if (l.find(" fixed on ") != std::string::npos) ++fixedSoFar;
    if (l.find(" fixed on UB: ") != std::string::npos) {
      long number = 0;
      double value = 0.0, reduced = 0.0, slack = 1.0, dual = 0.0;
      ASSERT_EQ(std::sscanf(l.c_str(), "Primal%7ld  fixed on UB: %lf %lf %lf %lf", &number, &value, &reduced, &slack,
                            &dual),
                5)
          << l;
      EXPECT_EQ(number, 7) << l;
      EXPECT_GT(value, 0.0) << l;
      // Below 1e-25, or below the gap tolerance and negligible against
      // the dual (1e-25^1.5, printed values rounded).
      EXPECT_GT(dual, 0.0) << l;
      EXPECT_TRUE(slack < 1e-25 || (slack < 3e-17 && slack * reduced <= 1e-37 * value * dual)) << l;
      ++fixedUpper;
    }
    const std::vector<LogLine> e = iterationLines({l});
    if (!e.empty()) {
      EXPECT_EQ(e[0].fixed, fixedSoFar) << l;
    }
  }
  EXPECT_EQ(fixedUpper, 1) << joined(lines);
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_EQ(ar.solSts, 1);
  EXPECT_NEAR(ar.act(md.n), optimum, 1e-9 * (1.0 + std::fabs(optimum)));
  EXPECT_EQ(ar.act(6), 2.0);
  EXPECT_LT(ar.dual(6), -1.0);
  const lpfix::Residuals r = lpfix::checkSolution(ar, md);
  EXPECT_LT(r.primal, 1e-9);
  EXPECT_LT(r.dual, 1e-9);
  EXPECT_LT(r.sign, 1e-9);
}

// Near the optimum the reduced costs of the columns inside their bounds
// vanish: each one below 1e-25 is pushed up to 1e-25 (its trace line shows
// the value before), the column stays in the iteration, and the host reads
// it off its bound with a reduced cost of zero.
TEST(BarrierModes, VanishingReducedCostsArePushedAndTheirColumnsStay) {
  const NetlibRun run = solveNetlib("afiro", "Set Barrier Yes BPRESOLV 0 Set Tolerance STOP1 3e-17 Set Tolerance STOP2 0");
  if (run.skipped) GTEST_SKIP() << "KZ_TEST_DATA does not point at the netlib models: test skipped";
  ASSERT_NO_FATAL_FAILURE(expectOptimalOnHost(run));
  std::map<long, int> pushed;
  std::map<long, bool> fixed;
  for (const std::string& l : run.lines) {
    long number = 0;
    double value = 1.0;
    if (std::sscanf(l.c_str(), "D.slck%7ld pushed,  value     :%lf", &number, &value) == 2) {
      EXPECT_LT(value, 1e-25) << l;
      EXPECT_GE(value, 0.0) << l;
      EXPECT_FALSE(fixed[number]) << "column " << number << " pushed after it was fixed: " << l;
      ++pushed[number];
    } else if (std::sscanf(l.c_str(), "Primal%7ld ", &number) == 1 && l.find(" fixed on ") != std::string::npos) {
      fixed[number] = true;
    }
  }
  EXPECT_FALSE(pushed.empty()) << joined(run.lines);
  for (const auto& [column, times] : pushed) {
    EXPECT_FALSE(fixed[column]) << "column " << column;
  }
}

// The step analysis: where a pair's product would fall below a thousandth
// of the average after the step, the step toward zero is shortened, never
// below half of what the ratio test allowed; the shortened steps are the
// ones taken (equal primal and dual steps stay equal for an LP).
TEST(BarrierModes, StepAnalysisShortensStepsAtMostByHalf) {
  const NetlibRun run = solveNetlib("adlittle", "Set Barrier Yes BPRESOLV 0 Set Tolerance STOP1 3e-17 Set Tolerance STOP2 0");
  if (run.skipped) GTEST_SKIP() << "KZ_TEST_DATA does not point at the netlib models: test skipped";
  ASSERT_NO_FATAL_FAILURE(expectOptimalOnHost(run));
  int32_t analysed = 0, shortened = 0;
  double entryP = -1.0, entryD = -1.0, newP = -1.0, newD = -1.0;
  for (const std::string& l : run.lines) {
    double a = 0.0, b = 0.0;
    if (std::sscanf(l.c_str(), "STPanl: steplengths on entry:%lf %lf", &a, &b) == 2) {
      entryP = a;
      entryD = b;
    } else if (std::sscanf(l.c_str(), "STPanl: new steplenghts:%lf %lf", &a, &b) == 2) {
      ASSERT_GT(entryP, 0.0) << "no entry steps before " << l;
      // Printed with 5 digits.
      EXPECT_LE(a, entryP * (1 + 1e-4)) << l;
      EXPECT_LE(b, entryD * (1 + 1e-4)) << l;
      EXPECT_GE(a, 0.5 * entryP * (1 - 1e-4)) << l;
      EXPECT_GE(b, 0.5 * entryD * (1 - 1e-4)) << l;
      if (a < entryP * (1 - 1e-4) || b < entryD * (1 - 1e-4)) ++shortened;
      newP = a;
      newD = b;
      ++analysed;
    } else if (std::sscanf(l.c_str(), "Final Steplengths:%lf %lf", &a, &b) == 2 && newP >= 0.0) {
      EXPECT_NEAR(a, newP, 1e-3 * newP) << l;
      EXPECT_NEAR(b, newD, 1e-3 * newD) << l;
      newP = newD = entryP = entryD = -1.0;
    }
  }
  EXPECT_GT(analysed, 3) << joined(run.lines);
  // Visibly in the printed digits.
  EXPECT_GT(shortened, 0) << joined(run.lines);
}

// d6cube: near the optimum the refinement of the predictor's solve has to
// undo steps with the residual far above its target, and the primal
// infeasibility grows a hundredfold after the first. The second such
// difficulty (the first one, while the complementarity still fell, is
// disregarded) switches the solve, once, into the tolerant mode: no
// centrality corrections from then on, the solves continued by conjugate
// gradients, and the solve still ends at the optimum.
TEST(BarrierModes, RepeatedRefinementFailuresSwitchToTheTolerantMode) {
  const NetlibRun run = solveNetlib("d6cube", "Set Barrier Yes");
  if (run.skipped) GTEST_SKIP() << "KZ_TEST_DATA does not point at the netlib models: test skipped";
  ASSERT_TRUE(run.o.solved);
  EXPECT_TRUE(run.o.optimal);
  // An interior answer: the sides of the duals hold to the size of the
  // final barrier parameter.
  EXPECT_LT(run.o.residuals.primal, 1e-6);
  EXPECT_LT(run.o.residuals.dual, 1e-6);
  EXPECT_LT(run.o.residuals.sign, 1e-6);
  int32_t switches = 0, counted = 0, countedAtSwitch = -1, gradientsBefore = 0, gradientsAfter = 0, linesAfter = 0;
  for (const std::string& l : run.lines) {
    if (l == "Changing iteration mode because of numerical difficulties") {
      ++switches;
      countedAtSwitch = counted;
    }
    if (l == "Predictor solve: refinement step undone") ++counted;
    if (l.rfind("Conjugate gradient      TRHSx=", 0) == 0) ++(switches ? gradientsAfter : gradientsBefore);
    char pc[8] = {0};
    int iteration = 0;
    char mode = ' ';
    if (switches && std::sscanf(l.c_str(), "%d%c%7s", &iteration, &mode, pc) == 3 && (mode == '-' || mode == '+') &&
        l.size() > 60) {
      // The last digit of the solves-and-corrections field counts the
      // corrections.
      EXPECT_EQ(pc[std::strlen(pc) - 1], '0') << l;
      ++linesAfter;
    }
  }
  EXPECT_EQ(switches, 1) << joined(run.lines);
  EXPECT_EQ(countedAtSwitch, 2);
  EXPECT_EQ(gradientsBefore, 0);
  EXPECT_GT(gradientsAfter, 0);
  EXPECT_GT(linesAfter, 0);
}

}  // namespace
