// KZSOLV's work: the solve inline or on its own thread, SolveWorker and
// RunModelSolve (the method choice of the solve and the hand-over to branch
// and bound).
#include "solve/solve.h"
#include "frame/codes.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "solve/solve_list.h"

#include "frame/clp.h"
#include "frame/entry.h"
#include "frame/output.h"
#include "frame/platform.h"
#include "lp/crash.h"
#include "lp/primal.h"
#include "lp/solve.h"
#include "lp/status.h"
#include "model/load.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "lp/host_hook.h"
#include "solve/hooks.h"
#include "mip/search.h"
#include "solve/mip_postsolve.h"
#include "solve/model_load.h"

namespace kz {
namespace {

std::atomic<int32_t> solveThreads{0};
std::atomic<uint64_t> finishedSolves{0};  // solve threads finished so far, in the process
std::mutex statusLock;  // guards the caller's status variables of a threaded solve

constexpr int kWordSolveState = 11;
constexpr int kWordThread = 13;

int32_t& blockWord(KZOSL* b, int w) { return b->reserved9[w - 9]; }

int16_t failSolve(ModelArea& a) {
  LpState& L = *a.lp;
  if (a.irc < 100) a.irc = kRcNoMemory;
  a.fnValue = 1;
  L.lpStatus = kLpNoMemory;
  L.modSts = 13;
  L.solSts = 10;
  return 1;
}

// Step 3.8: the branch-and-bound and possibly-infeasible marks into the
// caller's status words.
void copyMarks(ModelArea& a) {
  ModelStore& s = a.store;
  if (!s.status) return;
  for (int32_t i = 1; i <= s.total; ++i) {
    uint32_t w = statusWord(s, i) & ~(kStatusKindMark200 | kStatusMarked);
    if (s.kind[i] & kKindSearchMark) w |= kStatusKindMark200;
    if (s.kind[i] & kKindPossiblyInfeasible) w |= kStatusMarked;
    s.status[i - 1] = static_cast<int32_t>(w);
  }
}

bool hasIntegerItems(const ModelStore& s) {
  return s.binaries + s.generalIntegers + s.semis + s.convexRows + s.piecewiseRows + s.sos1Rows + s.enumerators > 0;
}

}  // namespace

int32_t runningSolveThreads() { return solveThreads.load(); }

int16_t runModelSolve(ModelArea& a) {
  ModelStore& s = a.store;
  LpState& L = lpState(a);
  // 1.
  L.iterations = 1;
  L.modSts = 32;
  L.insideBranch = false;
  L.dualGiveUps = 0;
  L.cutoff = kNoCutoff;
  L.limitBound = kNoCutoff;
  L.bigBox = a.opt.ubBound;
  L.unboundedVar = -1;
  L.unboundedCaller = -1;
  L.phase1Count = 0;
  L.sumInf = 0.0;
  L.suggestedLu[0] = L.suggestedLu[1] = 0.0;
  L.runFlags &= ~kRunStop;
  L.userBreak = false;
  L.nextLogTick = 0;
  s.lastFound = -1;
  clearMipState(a);
  // 2. The interior point, when the load chose it.
  if (s.method & kMethodInterior) {
    L.clockBase = plat::tickMs();
    driverProgressEvent(a, 0);
    const int32_t ipm = runInteriorPoint(a);
    if (ipm < 0) return failSolve(a);
    if (ipm == 0) {
      driverProgressEvent(a, 9);
      a.fnValue = 0;
      return 0;
    }
  }
  if (!s.internalForm || !prepareLp(a)) return failSolve(a);

  // 3. Simplex path.
  for (int32_t k = 1; k <= s.total; ++k) s.kind[k] &= ~kKindMarkedEntry;
  s.kind[s.obj] = (s.kind[s.obj] | kKindFree) & ~kKindFixed;
  L.clockBase = plat::tickMs();
  if (crashBasis(a) != 0) return failSolve(a);
  if (a.opt.solveDual == 0 || a.opt.solveDual == 'R') {
    if (pivotFreeColumns(a) != 0) return failSolve(a);
  }
  driverProgressEvent(a, 0);
  L.modSts = 99;
  // A MultiSolver race of the continuous problem starts from the prepared
  // LP and its start basis.
  if (!(s.method & kMethodInterior) && (relaxed(a) || !hasIntegerItems(s))) raceStart(a);
  if (a.opt.valMipIncumbent == 2) {  // T: the integer start first
    if (checkIncumbent(a) == 0) solveLp(a);
  } else {
    solveLp(a);
  }
  mapLpStatus(a);
  copyMarks(a);
  // The LP relaxation alone is never reported as the integer answer.
  if (!relaxed(a) && hasIntegerItems(s) && L.lpStatus == kLpOptimal && runBranchAndBound(a) != 0)
    return failSolve(a);
  finishIntegerPresolve(a);
  printLuMemoryAdvice(a);
  finalSolutionPass(a);
  deliverSimplexHook(a);
  if (relaxed(a)) s.binaries = s.generalIntegers = s.semis = 0;
  driverProgressEvent(a, 9);
  a.fnValue = 0;
  return 0;
}

void solveWorker(ModelArea& a, AfterSolve reports) {
  LpState& L = lpState(a);
  Area& r = a.routingArea();
  const int16_t savedMute = r.out.mute;
  L.workTimeLimit = a.opt.timeLimit;
  a.fnValue = 0;
  bool ran = false;
  if ((L.runFlags & kRunDeferredLoad) || loadNeededBeforeSolve(a)) {
    if (deferredLoad(a) != 0) {
      L.modSts = 13;
      L.solSts = 10;
      ran = true;
    }
  }
  if (!ran) {
    if (a.irc == 4) {
      if (runModelSolve(a) != 0) {
        raceStop(a);
      } else {
        ++a.solves;
        if (a.irc == 4) a.irc = 6;
        if (reports) reports(a);
      }
    } else {
      a.fnValue = 1;
    }
  }
  r.out.mute = savedMute;
}

namespace {

// The body of a solve thread. Nothing escapes it: a failure ends the solve
// as a failure, and the thread always reports and frees the area.
void threadedSolve(ModelArea& a, KZOSL* block, AfterSolve reports) {
  a.solveGate.awaitRelease();
  try {
    solveWorker(a, reports);
  } catch (const std::bad_alloc&) {
    failSolve(a);
  } catch (...) {
    failSolve(a);
    a.irc = 900;
  }
  LpState& S = *a.lp;
  {
    std::lock_guard<std::mutex> g(statusLock);
    if (a.callerModSts) *a.callerModSts = S.modSts;
    if (a.callerSolSts) *a.callerSolSts = S.solSts;
    block->rc = solveCallerCode(a);
    a.finishOrder.store(++finishedSolves, std::memory_order_relaxed);
    std::atomic_ref<int32_t> state(blockWord(block, kWordSolveState));
    state.store((state.load(std::memory_order_relaxed) & ~kSolveThread) | kSolveFinished, std::memory_order_release);
  }
  --solveThreads;
  a.solveGate.open();  // the area may be closed from here on
  noteSolveThreadFinished();
}

}  // namespace

void releaseSolveThread(ModelArea& a) { a.solveGate.release(); }

int32_t solveCallerCode(const ModelArea& a) {
  const MipState* m = mipStateIf(a);
  return a.irc == 6 && m && m->searched && m->pathFull ? int32_t{kRcIncreaseMaxNodes} : a.irc;
}

void storeSolveCode(KZOSL* arg, const ModelArea& a) {
  const ResolvedBlock rb = resolveBlock(arg);
  if (!rb.block || !(blockWord(rb.block, kWordSolveState) & kSolveInline)) return;
  const int32_t code = solveCallerCode(a);
  if (code != a.irc) storeRc(rb, code);
}

bool startSolveThread(KZOSL* block, ModelArea& a, AfterSolve reports) {
  int32_t& state = blockWord(block, kWordSolveState);
  ModelArea* area = &a;
  ++solveThreads;
  state = kSolveThread;
  // The thread holds at the gate until the area is released
  // (releaseSolveThread); from now on the area's other routines wait.
  a.solveGate.close();
  try {
    std::thread worker([area, block, reports] { threadedSolve(*area, block, reports); });
    blockWord(block, kWordThread) = static_cast<int32_t>(std::hash<std::thread::id>{}(worker.get_id()) & 0x7fffffff);
    worker.detach();
    return true;
  } catch (...) {
    a.solveGate.cancel();
    --solveThreads;
    state = kSolveNoThread;
    if (a.callerModSts) *a.callerModSts = 15;
    if (a.callerSolSts) *a.callerSolSts = 14;
    return false;
  }
}

int16_t solveEntry(KZOSL* block, ModelArea& a, int16_t* modsts, int16_t* solsts, AfterSolve reports) {
  LpState& L = lpState(a);
  L.runFlags |= kRunInsideSolve;
  ++a.solveCalls;
  // A loaded model that an option command has put back to state 2 solves.
  if (a.irc == 2 && a.heldState == 4 && a.store.loaded) a.irc = 4;
  if (block->childMagic != kMagicOpen) {
    const char* env = std::getenv("KZSOLVCLP");
    if (env && *env) applyOptionLine(a, env);
  }
  seedRandom(L, 15279);
  block->rc = 901;
  a.callerModSts = modsts;
  a.callerSolSts = solsts;
  if (modsts) *modsts = 15;
  if (solsts) *solsts = 5;
  L.modSts = 15;
  L.solSts = 5;
  L.lpStatus = kLpNotSolved;
  int32_t& state = blockWord(block, kWordSolveState);
  state = 0;
  const int32_t allowed = a.opt.simSolve;
  if (allowed == 0) {
    state = kSolveInline;
    solveWorker(a, reports);
    if (modsts) *modsts = L.modSts;
    if (solsts) *solsts = L.solSts;
    state |= kSolveFinished;
  } else if (solveThreads.load() < allowed) {
    startSolveThread(block, a, reports);
  } else {
    state = kSolveRefused;
  }
  L.runFlags &= ~(kRunInsideSolve | 0x1000u);
  return a.fnValue;
}

}  // namespace kz
