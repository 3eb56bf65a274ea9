// BarrierSolve: settings, set-up, the analysis of the normal equations,
// the iterations, and the copy of the solution into the area.
#include "ipm/barrier.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "frame/output.h"
#include "frame/platform.h"
#include "ipm/bpresolve.h"
#include "ipm/cholesky.h"
#include "ipm/ipm_internal.h"
#include "lp/basis.h"
#include "lp/status.h"
#include "model/settings.h"

namespace kz {
namespace {

using namespace ipm;

// Passes each log line from the Cholesky factor to the solver log; the context must be the
// IpmRecord that barrierSolve stores in cs.sinkContext.
void cholSink(void* context, const char* line) {
  IpmRecord& R = *static_cast<IpmRecord*>(context);
  solverLog(R, "%s", line);
}

// The trace counterpart of cholSink, with the same context rule.
void cholTraceSink(void* context, const char* line) {
  solverTrace(*static_cast<IpmRecord*>(context), "%s", line);
}

// Copies the area's options into R.set before presolve and the factor read them.
void readSettings(IpmRecord& R) {
  const ModelArea& a = *R.area;
  IpmSettings& s = R.set;
  s.stop1 = a.opt.ipStop1;
  s.stop2 = a.opt.ipStop2;
  s.primalTol = a.opt.xToZero;
  // Only the size of the reduced-cost option counts, so -1e-7 and 1e-7 give the same tolerance.
  s.dualTol = std::fabs(a.opt.reducedCost);
  s.density = a.opt.ipDensity;
  // Step factors are kept only strictly between 0 and 1: 0.95 stays, while 1.0 or 0 becomes 0.999.
  s.pStep = a.opt.ipPStep > 0.0 && a.opt.ipPStep < 1.0 ? a.opt.ipPStep : 0.999;
  s.dStep = a.opt.ipDStep > 0.0 && a.opt.ipDStep < 1.0 ? a.opt.ipDStep : 0.999;
  s.refine = a.opt.ipRefine;
  s.order = a.opt.ipOrder;
  // Only trace 2 sets print level 5; trace 3 or more turns on the iteration log with print level
  // 0.
  s.printLevel = a.trace == 2 ? 5 : 0;
  s.iterationLog = a.trace >= 2;
}

void statistics(IpmRecord& R) {
  const IpmProblem& P = R.p;
  int64_t longest = 0;
  for (int32_t k = 0; k < P.nv; ++k)
    longest = std::max<int64_t>(longest, P.start[static_cast<size_t>(k) + 2] - P.start[static_cast<size_t>(k) + 1]);
  solverLog(R, "%22.22s%8ld", "Number of rows       :", static_cast<long>(P.m));
  solverLog(R, "%22.22s%8ld", "Number of columns    :", static_cast<long>(P.nv));
  solverLog(R, "%22.22s%8ld", "Free variables       :", static_cast<long>(P.counts[kVarFree]));
  solverLog(R, "%22.22s%8ld", "No. of A nonzeros    :", static_cast<long>(P.index.size() - 1));
  if (P.quadratic) solverLog(R, "%22.22s%8ld", "No. of Q nonzeros    :", static_cast<long>(P.qIndex.size()));
  solverLog(R, "%22.22s%8ld", "Largest column count :", static_cast<long>(longest));
}

// The solution in the area: activities and duals as the result routines
// read them.
void copyToArea(IpmRecord& R, const std::vector<double>& value, const std::vector<double>& reduced) {
  ModelArea& a = *R.area;
  ModelStore& s = a.store;
  LpState& L = lpState(a);
  SolutionRecord& sol = a.solution;
  const size_t N = static_cast<size_t>(s.total);
  const bool maximize = maximizing(a);
  // Both arrays are 1-based with N+1 slots, and slot 0 stays zero.
  sol.act.assign(N + 1, 0.0);
  sol.dual.assign(N + 1, 0.0);
  for (size_t i = 1; i <= N; ++i) sol.act[i] = value[i];
  for (int32_t j = 1; j <= s.n; ++j) sol.dual[static_cast<size_t>(j)] = reduced[static_cast<size_t>(j)];
  // The objective row's dual is set by the sense: +1 when maximizing, -1 when minimizing.
  sol.dual[static_cast<size_t>(s.obj)] = maximize ? 1.0 : -1.0;
  for (int32_t i = s.obj + 1; i <= s.total; ++i) {
    // The result routines take a row dual's sign from its logical.
    const bool plain = (s.kind[i] & kKindLogicalMinus) != 0;
    // A row whose kind has kKindLogicalMinus keeps the reduced cost as it is; any other row gets
    // it negated.
    sol.dual[static_cast<size_t>(i)] = plain ? reduced[static_cast<size_t>(i)] : -reduced[static_cast<size_t>(i)];
  }
  // objValue is multiplied by objSense, while sol.objective keeps the raw objective-row value.
  L.objValue = R.p.objSense * value[static_cast<size_t>(s.obj)];
  sol.objective = value[static_cast<size_t>(s.obj)];
  sol.valid = true;
  sol.interior = true;
}

// The largest violation of a row or a bound by the values in the model's
// terms (value: the item vector of modelSolution), each relative to the
// size of its row's terms or of its bound.
double modelViolation(const ModelArea& a, const std::vector<double>& value) {
  const ModelStore& s = a.store;
  const size_t N = static_cast<size_t>(s.total);
  // Scales start at 1, so a row whose terms are all small is measured in absolute terms.
  std::vector<double> act(N + 1, 0.0), scale(N + 1, 1.0);
  double worst = 0.0;
  for (int32_t j = 1; j <= s.n; ++j) {
    const double x = value[static_cast<size_t>(j)];
    // A bound violation is divided by max(1, |bound|): lo = 100 and x = 99 give 1/100 = 0.01.
    if (!lowerInfinite(s.lo[j])) worst = std::max(worst, (s.lo[j] - x) / std::max(1.0, std::fabs(s.lo[j])));
    if (!upperInfinite(s.up[j])) worst = std::max(worst, (x - s.up[j]) / std::max(1.0, std::fabs(s.up[j])));
    for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
      const int32_t r = s.rownos[p];
      // Entries with a row number of 0 or below are skipped, so the objective row adds nothing to
      // act.
      if (r <= 0) continue;
      const size_t i = static_cast<size_t>(rowItem(s, r));
      act[i] += s.a[p] * x;
      // The scale is the largest single term |a·x| in the row, not the sum of the terms.
      scale[i] = std::max(scale[i], std::fabs(s.a[p] * x));
    }
  }
  for (int32_t i = s.obj + 1; i <= s.total; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (!lowerInfinite(s.lo[i])) worst = std::max(worst, (s.lo[i] - act[k]) / scale[k]);
    if (!upperInfinite(s.up[i])) worst = std::max(worst, (act[k] - s.up[i]) / scale[k]);
  }
  return worst;
}

// An optimal stop is measured in norms of the working form; a single row of
// the model may still be far off (badly scaled rows, fixed or relaxed
// items). Beyond this, relative to the row's terms, the result is not
// called optimal.
constexpr double kModelViolationLimit = 1e-4;

}  // namespace

int32_t barrierSolve(ModelArea& a, std::vector<double>* values) {
  const int32_t savedLimit = a.opt.iterations;
  // An unlimited iteration setting (the largest int32 value) becomes 1000 for this solve; the
  // saved limit is put back before returning.
  if (a.opt.iterations == 2147483647) a.opt.iterations = 1000;
  const uint64_t startTick = plat::tickMs();

  IpmRecord R;
  R.area = &a;
  readSettings(R);
  BarrierPresolve pre(R);
  int32_t code = pre.run();
  // The working form is built only when presolve neither failed nor solved the model.
  if (code == 0 && !pre.solved()) code = buildWorkingForm(R);
  if (code == 0 && pre.solved()) {
    R.p.objSense = maximizing(a) ? -1.0 : 1.0;
    // A model solved by presolve has only its constant objective, which serves as both the primal
    // and the dual value.
    R.pobj = R.dobj = pre.objectiveConstant();
    code = kIpmOptimal;
  } else if (code == 0) {
    statistics(R);
    solverLog(R, "%s%8.2f%s", "Time for presolv, scaling and aggregator: ",
              static_cast<double>(plat::tickMs() - startTick) / 1000.0, " sec.");
    // objectiveUnit is set only for a positive, finite objective scale.
    if (pre.objScale > 0.0 && std::isfinite(pre.objScale)) R.objectiveUnit = 1.0 / pre.objScale;
    R.chol = std::make_unique<Cholesky>();
    CholSettings cs;
    cs.density = R.set.density;
    cs.order = R.set.order;
    // At least one refinement step is always asked for, even when the setting is 0.
    cs.refineSteps = std::max(1, R.set.refine);
    cs.sink = &cholSink;
    cs.traceSink = &cholTraceSink;
    cs.sinkContext = &R;
    CholMatrix cm;
    cm.m = R.p.m;
    cm.n = R.p.nv;
    cm.colStart = R.p.start.data();
    cm.rowIndex = R.p.index.data();
    cm.value = R.p.value.data();
    // With off-diagonal Q terms, a successful fold replaces the matrix given to the factor; if
    // buildFold fails, the plain constraint matrix is used.
    if (R.p.offDiagonal) {
      solverLog(R, "Analysing quadratic objective");
      if (buildFold(R)) {
        const QuadraticFold& F = R.fold;
        solverLog(R, "%s%6ld", "Number of independent bloks:", static_cast<long>(F.vars.size()));
        int64_t densest = 0;
        for (const auto& rows : F.rows) densest = std::max<int64_t>(densest, static_cast<int64_t>(rows.size()));
        solverLog(R, "%s%6ld", "Largest increased density  :", static_cast<long>(densest));
        cs.quadratic = true;
        cm.n = F.columns;
        cm.colStart = F.start.data();
        cm.rowIndex = F.index.data();
        cm.value = F.value.data();
      }
    }
    // The factor's arrays come from the area's work pool; they go back when
    // R.chol is released, after everything taken from the pool later.
    WorkPool* pool = a.pool.freeBytes >= 0 ? &a.pool : nullptr;
    // A model with no rows skips analysis and counts as analysed.
    int32_t rc = R.p.m > 0 ? R.chol->analyse(cm, cs, pool) : kCholOk;
    // A failure that is not about memory is tried once more with the general dense method.
    if (rc != kCholOk && rc != kCholOutOfMemory && rc != kCholOrderNoMemory) {
      solverLog(R, "Default heuristic failed, trying general method");
      cs.generalDenseMethod = true;
      rc = R.chol->analyse(cm, cs, pool);
    }
    if (rc != kCholOk) {
      // A negative code is returned as it is; any other failure is reported as kIpmNoMemory.
      code = rc < 0 ? rc : kIpmNoMemory;
    } else {
      if (R.p.m > 0) {
        const CholStats& st = R.chol->stats();
        solverLog(R, " - Dense cols.: %6ld   NZ(L): %8ld   Flops: %12.0f", static_cast<long>(st.denseColumns),
                  static_cast<long>(st.nnzL), 2.0 * st.flops);
        solverLog(R, " ");
      }
      code = runIterations(R);
    }
  } else if (!R.stopMessage.empty()) {
    solverLog(R, "$%s", R.stopMessage.c_str());
  }

  std::vector<double> value, reduced;
  // A solution exists if the iterations left an x, or if presolve solved the model; in the second
  // case restore starts from empty vectors.
  const bool haveIterate = !R.it.x.empty() || pre.solved();
  // With no solution, presolve is left without being restored.
  if (!haveIterate) pre.leave();
  if (haveIterate) {
    if (!R.it.x.empty()) modelSolution(R, value, reduced);
    pre.restore(value, reduced);
    if (code == kIpmOptimal) {
      const double worst = modelViolation(a, value);
      // Even an optimal stop is lowered to non-optimal when some model row or bound is off by more
      // than kModelViolationLimit.
      if (worst > kModelViolationLimit) {
        solverLog(R, "Largest relative violation on the model %10.3e: not optimal", worst);
        code = kIpmNonOptimal;
      }
    }
    // Infeasible results, and solves followed by crossover, leave the area's solution untouched.
    if (code != kIpmPrimalInfeasible && !(a.store.method & kMethodBarrierX)) copyToArea(R, value, reduced);
    if (values) *values = value;
    if (R.set.iterationLog) {
      solverLog(R, " ");
      solverLog(R, "Solver time %11.2f sec.", static_cast<double>(plat::tickMs() - startTick) / 1000.0);
    }
  }
  // The objectives are unscaled on every path, including when no solution exists.
  pre.unscaleObjectives(R.pobj, R.dobj);
  // The final checkpoint prints the reason line and the banner.
  if (code != kIpmUserBreak && code != kIpmTimeLimit && code != kIpmIterationLimit && code != kIpmCallbackStop) {
    const double sense = R.p.objSense;
    checkpoint(R, code, sense * R.pobj, sense * R.dobj);
  }
  solverLog(R, " ");
  // The stop line always shows code 0, whatever barrierSolve returns.
  solverLog(R, "Execution stopped. Code %d", 0);
  solverLog(R, " ");
  a.opt.iterations = savedLimit;
  return code;
}

}  // namespace kz
