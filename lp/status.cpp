// Status codes, limits, the iteration log, the progress events, the
// closing summary with its infeasibility hints and the LU memory advice.
#include "lp/status.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/output.h"
#include "frame/platform.h"
#include "prep/internal_form.h"
#include "model/settings.h"
#include "model/store_ops.h"

namespace kz {
namespace {


// Output counts as muted whenever the mute option is nonzero.
bool outputMuted(ModelArea& a) { return a.opt.mute != 0; }

void appendNum(ModelArea& a, double x) { putNumber(a, x, 0); }

// Writes a 64-bit integer as decimal text into the line buffer.
void appendInt(LineBuffer& lb, int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  appendText(lb, buf);
}

}  // namespace

// Model status is 6 when phase1Count is nonzero and 7 otherwise, both at a user stop and at a
// limit. At a limit, fewer iterations than the limit give solver status 3, otherwise 2.
// printSummary uses the same test to tell a time limit from an iteration limit.
bool mapLpStatusCodes(int16_t lpStatus, int32_t phase1Count, int32_t iterations, int32_t iterationLimit,
                      int16_t* modSts, int16_t* solSts) {
  switch (lpStatus) {
    case kLpOptimal: *solSts = 1; *modSts = 1; return true;
    case kLpUserStop: *solSts = 4; *modSts = phase1Count != 0 ? 6 : 7; return true;
    case kLpLimit:
      *solSts = iterations < iterationLimit ? 3 : 2;
      *modSts = phase1Count != 0 ? 6 : 7;
      return true;
    case kLpUnbounded: *solSts = 1; *modSts = 3; return true;
    case kLpInfeasible: *solSts = 1; *modSts = 4; return true;
    case kLpNoMemory: *solSts = 10; *modSts = 13; return true;
    default: return false;
  }
}

void mapLpStatus(ModelArea& a) {
  LpState& L = lpState(a);
  mapLpStatusCodes(L.lpStatus, L.phase1Count, L.iterations, a.opt.iterations, &L.modSts, &L.solSts);
}

// Returns 0 when there is no LP state. For example, 2500 ms since the clock base gives 2-1 = 1.
int32_t elapsedSeconds(const ModelArea& a) {
  const LpState* L = lpStateIf(a);
  if (!L) return 0;
  const int64_t ms = static_cast<int64_t>(plat::tickMs() - L->clockBase);
  const int64_t sec = ms / 1000 - 1;
  return sec < 0 ? 0 : static_cast<int32_t>(sec);
}

bool pollStop(ModelArea& a) {
  LpState& L = *a.lp;
  // A pending key is read only when polling is on. The exchange clears it, so each key acts once.
  if (a.opt.polling && a.pendingKey.load(std::memory_order_relaxed) != 0) {
    // A typed key is read once: Ctrl-Z stops the solve, Ctrl-U turns the
    // progress log on at a line a second when it is off.
    const int16_t key = a.pendingKey.exchange(0);
    if (key == 26) {
      L.runFlags |= kRunStop;
      L.userBreak = true;
    }
    if (key == 21 && a.opt.freqLogMode == 0) {
      a.opt.freqLogMode = 1;
      a.opt.freqLogInterval = 1;
    }
  }
  // A concurrent solver's copy that won the race stops this solve.
  if (a.raceWon.load(std::memory_order_relaxed)) L.runFlags |= kRunStop;
  return (L.runFlags & kRunStop) != 0;
}

// Sums objCoef times x over the structural columns, within x's size, and converts the sum as the
// objective row's activity. Returns 0 when there is no LP state or no values.
double callerObjective(const ModelArea& a) {
  const ModelStore& s = a.store;
  const LpState* L = lpStateIf(a);
  if (!L || L->x.empty()) return 0.0;
  double v = 0.0;
  for (int32_t j = 1; j <= s.n && j < static_cast<int32_t>(L->x.size()); ++j)
    v += L->objCoef[static_cast<size_t>(j)] * L->x[static_cast<size_t>(j)];
  return callerRowActivity(a, s.obj, v);
}

// Writes nothing when the log is off or the run is quiet. It also writes nothing when output is
// muted or has no window and no message callback is set.
void writeIterationLog(ModelArea& a, int mode) {
  LpState& L = *a.lp;
  const int32_t freq = a.opt.freqLogMode;
  if (freq == 0 || (L.runFlags & kRunQuiet)) return;
  const bool callback = a.routingArea().messageCallback != nullptr;
  if (outputMuted(a) && !callback) return;
  if (!callback && !a.routingArea().window) return;
  const int cls = L.insideBranch ? 9 : 7;
  // With freqLogInterval above 0, a line is due by time; the first call only sets the deadline, so
  // interval 2 makes the first line due 2000 ms later. Otherwise a line is due every |freqLogMode|
  // iterations.
  if (mode == 3) {
    bool due;
    if (a.opt.freqLogInterval > 0) {
      const uint64_t now = plat::tickMs();
      if (L.nextLogTick == 0) L.nextLogTick = now + static_cast<uint64_t>(a.opt.freqLogInterval) * 1000;
      due = now >= L.nextLogTick;
      if (due) L.nextLogTick = now + static_cast<uint64_t>(a.opt.freqLogInterval) * 1000;
    } else {
      const int32_t every = freq < 0 ? -freq : freq;
      due = every > 0 && L.iterations % every == 0;
    }
    if (!due) return;
    LineBuffer& lb = lineOf(a);
    lineClear(lb);
    appendText(lb, "  ");
    // The solve number is shown as a prefix only from the second solve on.
    if (a.solves + 1 > 1) {
      appendInt(lb, a.solves + 1);
      appendText(lb, "/");
    }
    appendText(lb, "itr: ");
    appendInt(lb, L.iterations);
    appendText(lb, L.algorithm == 2 ? "    Obj: " : "    Obj. ");
    const int16_t from = lb.pos;
    appendNum(a, callerObjective(a));
    while (lb.pos - from < 20) appendText(lb, " ");
    // The dual simplex and phase 1 show the primal infeasibility sum. The primal in phase 2 shows
    // the dual infeasibility sum.
    if (L.algorithm == 2 || L.phase1Count > 0) {
      appendText(lb, L.algorithm == 2 ? " Inf. " : " Inf: ");
      appendNum(a, L.sumInf);
    } else {
      appendText(lb, " Inf. ");
      appendNum(a, L.sumDualInf);
    }
    putLine(a, cls);
    return;
  }
  LineBuffer& lb = lineOf(a);
  // Other modes flush a partly built line, as class 64 for mode 6 and class 11 otherwise.
  if (lb.pos > 0) putLine(a, mode == 6 ? 64 : 11);
}

// Returns false without a call when no progress callback listens or pacing says it is not yet due.
// Entering and leaving are 1-based and are shifted to the caller's index base; for example, base 0
// and entering 5 give 4.
bool simplexProgress(ModelArea& a, int32_t entering, int32_t leaving, double enteringCost) {
  Callbacks& c = a.callbacks;
  if (!progressListening(c) || !progressPaceDue(a)) return false;
  LpState& L = *a.lp;
  KZProgressRecord& r = c.record;
  const int32_t base = a.store.indexBase;
  const bool dual = L.algorithm == 2;
  const bool phase1 = L.phase1Count > 0;
  r.event = phase1 ? kEventPhase1 : kEventPhase2;
  r.count[0] = L.iterations;
  r.objective = callerObjective(a);
  // The dual simplex leaves the seconds as the driver set them.
  if (!dual) r.secondsLeft = L.workTimeLimit - elapsedSeconds(a);
  r.index[1] = phase1 ? L.phase1Count : L.candN;
  r.value[0] = (dual || phase1) ? L.sumInf : 0.0;
  r.index[2] = entering - 1 + base;
  r.index[3] = leaving - 1 + base;
  r.value[2] = enteringCost;
  return callProgress(a);
}

// Does nothing without a progress callback. The start event resets the record, sets count[0] to 1
// and clears the stop word before the call.
void driverProgressEvent(ModelArea& a, int event) {
  Callbacks& c = a.callbacks;
  if (!c.progress) return;
  LpState& L = lpState(a);
  KZProgressRecord& r = c.record;
  r.event = event;
  r.index[2] = r.index[3] = -1;
  r.count[1] = r.count[2] = 0;
  r.index[1] = 0;
  r.value[2] = 0.0;
  r.secondsLeft = a.opt.timeLimit;
  if (event == kEventStart) {
    r.value[1] = r.value[3] = r.value[4] = 0.0;
    r.count[3] = 0;
    r.objective = 0.0;
    r.value[0] = 0.0;
    r.count[0] = 1;
    r.stop = 0;
    callProgress(a);
    // A stop asked at the start stops the solve before its first iteration.
    if (r.stop != 0) {
      L.runFlags |= kRunStop;
      L.lpStatus = kLpUserStop;
    }
    return;
  }
  r.objective = callerObjective(a);
  r.value[0] = 0.0;
  r.count[0] = L.iterations;
  callProgress(a);
}

void printInfeasibilityHints(ModelArea& a) {
  LpState& L = *a.lp;
  ModelStore& s = a.store;
  // Hints are skipped when solveDual is 'R' or when that run flag is set.
  if (a.opt.solveDual == 'R' || (L.runFlags & 0x4000)) return;
  char name[512];
  // For each basic variable outside a finite bound by more than its tolerance, the variable is
  // marked possibly infeasible and one line says which way it should move. The amount printed is
  // divided by its scale factor.
  for (int32_t p = 1; p <= L.ma; ++p) {
    const int32_t k = L.head[static_cast<size_t>(p)];
    const size_t u = static_cast<size_t>(k);
    if (L.lower[u] <= -kInf && L.upper[u] >= kInf) continue;
    const double f = s.scale ? s.scale[k] : 1.0;
    // A scale factor below 1 shrinks the tolerance. For example, f 0.1 and tolPrimal 1e-6 give
    // 1e-7.
    const double tol = L.tolPrimal * (f < 1.0 ? f : 1.0);
    const double xv = L.x[u];
    double viol = 0.0;
    bool increase = false;
    if (xv < L.lower[u] - tol) {
      viol = L.lower[u] - xv;
      increase = true;
    } else if (xv > L.upper[u] + tol) {
      viol = xv - L.upper[u];
      // A value above its upper bound gets INCREASE only when its range is at most 0 and the value
      // is negative; otherwise it gets DECREASE.
      increase = L.upper[u] - L.lower[u] <= 0.0 && xv < 0.0;
    }
    if (viol <= 0.0) continue;
    s.kind[k] |= kKindPossiblyInfeasible;
    LineBuffer& lb = lineOf(a);
    lineClear(lb);
    appendText(lb, increase ? "INCREASE " : "DECREASE ");
    appendText(lb, k > s.n ? "ROW " : "COLUMN ");
    const int len = itemName(s, k, name, sizeof name);
    appendChars(lb, name, len);
    appendText(lb, " BY ");
    appendNum(a, std::fabs(viol / f));
    putLine(a, 17);
  }
}

void printSummary(ModelArea& a) {
  LpState& L = *a.lp;
  ModelStore& s = a.store;
  // Nothing is printed inside branch and bound or on a quiet run. Muted output still prints when a
  // solution report or MPSX solution is asked for.
  if (L.insideBranch || (L.runFlags & kRunQuiet)) return;
  const bool reportLifts = solutionReport(a) && a.opt.solution > 1;
  if (outputMuted(a) && !reportLifts && !mpsxSolution(a)) return;
  if (L.lpStatus == kLpInfeasible && a.opt.conflict == 0) printInfeasibilityHints(a);
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  switch (L.lpStatus) {
    case kLpOptimal: appendText(lb, "L P   O P T I M A L   S O L U T I O N"); break;
    case kLpUserStop: appendText(lb, "U S E R   L I M I T S   E X C E E D E D"); break;
    case kLpLimit:
      appendText(lb, L.iterations < a.opt.iterations ? "T I M E   L I M I T   E X C E E D E D"
                                                     : "I T E R A T I O N   L I M I T   E X C E E D E D");
      break;
    case kLpUnbounded: {
      appendText(lb, "U N B O U N D E D   V A R I A B L E: ");
      if (L.unboundedVar > 0) {
        char name[512];
        const int len = itemName(s, L.unboundedVar, name, sizeof name);
        appendChars(lb, name, len);
      }
      break;
    }
    case kLpInfeasible: appendText(lb, "N O   F E A S I B L E   S O L U T I O N"); break;
    case kLpNoMemory: appendText(lb, "W O R K S P A C E   SIZE EXCEEDED"); break;
    default: break;
  }
  // The objective is appended only when unboundedVar is negative. The infeasibility sum is added
  // only when phase 1 ran and the sum exceeds 10 times xToZero.
  if (L.unboundedVar < 0) {
    appendText(lb, " ---> OBJ: ");
    appendNum(a, callerObjective(a));
    if (std::fabs(L.sumInf) > 10.0 * a.opt.xToZero && L.phase1Count > 0) {
      appendText(lb, " INF: ");
      appendNum(a, L.sumInf);
    }
  }
  putLine(a, 12);
  const int32_t rows = s.m - 1;
  // L.iterations itself is raised before the SOLVE line prints it. For example, 100 rows add
  // 100*10/19+1 = 53.6, and the sum is truncated.
  L.iterations = static_cast<int32_t>(L.iterations + rows * 10.0 / 19.0 + 1.0);
  lineClear(lb);
  appendText(lb, "SOLVE ");
  appendInt(lb, a.solves + 1);
  appendText(lb, " TIME");
  char t[10];
  formatElapsed(t, elapsedSeconds(a));
  appendText(lb, t);
  appendText(lb, "  ITER ");
  appendInt(lb, L.iterations);
  putLine(a, 12);
  // The advice appears only after more than 5 seconds; a race winner of 1 suggests NO, any other
  // nonzero winner YES.
  if (L.raceWinner != 0 && elapsedSeconds(a) > 5) {
    lineClear(lb);
    appendText(lb, "SUGGESTED PERFORMANCE IMPROVEMENT:  SET DUALSIMPLEX");
    appendText(lb, L.raceWinner == 1 ? " NO" : " YES");
    appendText(lb, "  MULTISOLVER NO");
    putLine(a, 12);
  }
}

// Advice is given when either suggested LU size exceeds the option by at least 5. The mute flag is
// cleared just for this line and then restored.
void printLuMemoryAdvice(ModelArea& a) {
  LpState& L = *a.lp;
  const bool listing = a.routingArea().out.inputListing != 0 || a.opt.matList != 1;
  if (outputMuted(a) && !listing) return;
  if (!(L.suggestedLu[0] - a.opt.luFactor[0] >= 5.0 || L.suggestedLu[1] - a.opt.luFactor[1] >= 5.0)) return;
  Area& r = a.routingArea();
  const int16_t saved = r.out.mute;
  r.out.mute = 0;
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  appendText(lb, "SUGGESTED PERFORMANCE IMPROVEMENT:  SET  LUMEMORY ");
  // Adding 0.9 before truncation rounds up most fractions; for example, 12.2 prints as 13.
  appendInt(lb, static_cast<int64_t>(L.suggestedLu[0] + 0.9));
  appendText(lb, "/");
  appendInt(lb, static_cast<int64_t>(L.suggestedLu[1] + 0.9));
  putLine(a, 5);
  r.out.mute = saved;
}

}  // namespace kz
