// Solve lists (KZSOLVADDLIST, KZSOLVLIST): the scan of the members, the
// start of queued members and the wait for the next solve thread to end.
#include "solve/solve_list.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <algorithm>

#include "frame/output.h"
#include "lp/basis.h"

namespace kz {
namespace {

// Solve threads that have ended: a waiting KZSOLVLIST wakes on each. The
// signal is never destroyed: a solve thread is detached and may still be
// signalling while the process runs its exit handlers.
struct FinishSignal {
  std::mutex m;
  std::condition_variable cv;
  uint64_t count = 0;
};
FinishSignal& finishSignal() {
  static FinishSignal* const s = new FinishSignal;
  return *s;
}

constexpr int kWordSolveState = 11;

int32_t solveState(KZOSL* b) {
  return std::atomic_ref<int32_t>(b->reserved9[kWordSolveState - 9]).load(std::memory_order_acquire);
}

// The member's area, or null when it has been closed since it was added.
ModelArea* memberArea(const ModelArea::SolveListMember& m) {
  ModelArea* a = lookupModelArea(m.handle);
  if (!a || a->serial != m.serial || m.block->magic != kMagicOpen || m.block->area != m.handle) return nullptr;
  return a;
}

}  // namespace

void noteSolveThreadFinished() {
  FinishSignal& f = finishSignal();
  std::lock_guard<std::mutex> g(f.m);
  ++f.count;
  f.cv.notify_all();
}

void solveListAdd(ModelArea& head, KZOSL* headBlock, int32_t refNum, KZOSL* addBlock, ModelArea& add, bool trace) {
  if (&add == &head) {
    head.solveListHead = true;
    return;
  }
  ModelArea::SolveListMember m;
  m.block = addBlock;
  m.handle = addBlock->area;
  m.serial = add.serial;
  m.refNum = refNum;
  // A solve already reported, or one that ran inline, is not reported again.
  m.reportedCall = add.solveCalls.load();
  if (trace) {
    KZOSL* from = headBlock;
    int32_t fromRef = 0;
    for (const auto& link : head.solveList) {
      traceLine(head, "  KZOSL %p w/%d --> %p w/%d ", static_cast<void*>(from), fromRef, static_cast<void*>(link.block),
                link.refNum);
      from = link.block;
      fromRef = link.refNum;
    }
  }
  head.solveListHead = true;
  head.solveList.push_back(m);
}

bool solveListNext(ModelArea& head, AfterSolve reports, FinishedMember& out) {
  out = {};
  for (;;) {
    FinishSignal& f = finishSignal();
    uint64_t seen;
    {
      std::lock_guard<std::mutex> g(f.m);
      seen = f.count;
    }
    bool running = false;
    ModelArea::SolveListMember* pending = nullptr;
    ModelArea* pendingArea = nullptr;
    // Of the members finished and not yet reported, the one that finished first.
    ModelArea::SolveListMember* first = nullptr;
    int32_t firstCall = 0;
    uint64_t firstOrder = 0;
    for (auto& m : head.solveList) {
      ModelArea* a = memberArea(m);
      if (!a) continue;
      const int32_t state = solveState(m.block);
      const int32_t call = a->solveCalls.load();
      if (state & kSolveThread) {
        running = true;
      } else if ((state & kSolveFinished) && !(state & kSolveInline) && m.reportedCall != call) {
        const uint64_t order = a->finishOrder.load(std::memory_order_relaxed);
        if (!first || order < firstOrder) {
          first = &m;
          firstCall = call;
          firstOrder = order;
        }
      } else if (state == kSolveRefused && m.reportedCall != call && !pending) {
        pending = &m;
        pendingArea = a;
      }
    }
    if (first) {
      first->reportedCall = firstCall;
      out.refNum = first->refNum;
      out.block = first->block;
      return true;
    }
    // A queued member starts when a solve thread is free (the count is the
    // one KZSOLV checks, with the member's own Set SimSolve).
    if (pending && runningSolveThreads() < std::max<int32_t>(pendingArea->opt.simSolve, 1)) {
      if (startSolveThread(pending->block, *pendingArea, reports)) {
        releaseSolveThread(*pendingArea);
        running = true;
      } else {
        pending->reportedCall = pendingArea->solveCalls.load();  // failed: the caller has 15 and 14
      }
      continue;
    }
    if (!running && !pending) return false;
    // Wait for any solve thread to end (at most 10 s at a time), then scan again.
    std::unique_lock<std::mutex> lk(f.m);
    f.cv.wait_for(lk, std::chrono::seconds(10), [&] { return f.count != seen; });
  }
}

}  // namespace kz
