// KZRT1, KZRT3, KZRT4 (the host's callbacks), KZSETA (caller arrays and the
// window's mute) and KZRPRT (the reports on demand).
#include <cstring>

#include "api/entry.h"
#include "frame/callbacks.h"
#include "lp/basis.h"
#include "results/reports.h"

using namespace kz;

namespace {

// The routines that register something need an open area in a sound state.
bool inSequence(Frame& f) {
  ModelArea& a = f.area();
  if (a.irc < 2 || a.irc > 99) {
    f.fail(110);
    return false;
  }
  return true;
}

// The model state behind an option command that put the sequence back to 2.
int32_t modelState(const ModelArea& a) { return a.irc == 2 ? a.heldState : a.irc; }

}  // namespace

extern "C" KZ_API int16_t KZRT1(KZOSL* rc, KZProgressCallback callback, void* record) {
  return runEntry(rc, "KZRT1", kEntryDefault, [&](Frame& f) {
    ModelArea& a = f.area();
    int32_t first = 0;
    if (record) std::memcpy(&first, record, sizeof first);
    f.enter("Entering KZRT1, KZOSL %p Rc %d Funct %p Data %p ReqSize %d vs %d Mem %ld ", static_cast<void*>(rc),
            f.block()->rc, reinterpret_cast<void*>(callback), record, 160, first,
            static_cast<long>(a.pool.freeBytes));
    if (!inSequence(f)) return;
    registerProgress(a, callback, record);
    a.fnValue = 0;
  });
}

extern "C" KZ_API int16_t KZRT3(KZOSL* rc, KZSimplexHook hook) {
  return runEntry(rc, "KZRT3", kEntryDefault, [&](Frame& f) {
    ModelArea& a = f.area();
    f.enter("Entering KZRT3, KZOSL %p Rc %d Funct %p Mem %d ", static_cast<void*>(rc), f.block()->rc,
            reinterpret_cast<void*>(hook), static_cast<int>(a.pool.freeBytes));
    if (!inSequence(f)) return;
    a.callbacks.simplexHook = hook;
    a.fnValue = 0;
  });
}

extern "C" KZ_API int16_t KZRT4(KZOSL* rc, KZBranchHook hook, void* env, void* data) {
  return runEntry(rc, "KZRT4", kEntryDefault, [&](Frame& f) {
    ModelArea& a = f.area();
    f.enter("Entering KZRT4, KZOSL %p Rc %d Funct %p Env %p Data %p Mem %ld ", static_cast<void*>(rc),
            f.block()->rc, reinterpret_cast<void*>(hook), env, data, static_cast<long>(a.pool.freeBytes));
    if (!inSequence(f)) return;
    Callbacks& c = a.callbacks;
    c.branchHook = hook;
    c.branchEnv = hook ? env : nullptr;
    c.branchData = hook ? data : nullptr;
    a.fnValue = 0;
  });
}

extern "C" KZ_API int16_t KZSETA(KZOSL* rc, int16_t code, void* address) {
  return runEntry(rc, "KZSETA", kEntryDefault, [&](Frame& f) {
    ModelArea& a = f.area();
    f.enter("Entering KZSETA, KZOSL %p Rc %d code %d Area addr %p Mem %ld ", static_cast<void*>(rc),
            f.block()->rc, code, address, static_cast<long>(a.pool.freeBytes));
    if (code == 0) {
      // The window stays silent for the rest of the area's life.
      a.out.mute = 1;
      a.out.quiet = 1;
      a.fnValue = 0;
      return;
    }
    if (code < 0 || code > 6) {
      f.fail(902);
      return;
    }
    if (!inSequence(f)) return;
    // Each array is kept so that element 0 is the first column (code 6: the
    // first item after the block's two-double header).
    CallerArrays& att = a.store.attached;
    switch (code) {
      case 1: att.priority = static_cast<int16_t*>(address); break;
      case 2: att.increment = static_cast<double*>(address); break;
      case 3: att.startValue = static_cast<double*>(address); break;
      case 4: att.qpBlock = address; break;
      case 5: att.dsc = static_cast<int32_t*>(address); break;
      case 6: att.scale = address ? static_cast<double*>(address) + 2 : nullptr; break;
      default: break;
    }
    a.fnValue = 0;
  });
}

extern "C" KZ_API int16_t KZRPRT(KZOSL* rc) {
  return runEntry(rc, "KZRPRT", kEntryDefault, [&](Frame& f) {
    ModelArea& a = f.area();
    f.enter("Entering KZRPRT, KZOSL %p Rc %d Mem %ld ", static_cast<void*>(rc), f.block()->rc,
            static_cast<long>(a.pool.freeBytes));
    const int32_t state = modelState(a);
    if (state < 4 || state > 99 || !a.store.loaded) {
      f.fail(118);
      return;
    }
    const LpState* L = lpStateIf(a);
    const bool conflictReport = a.opt.conflict != 0 && L && L->lpStatus == kLpInfeasible;
    if (!conflictReport) solutionReports(a);
    a.fnValue = 0;
  });
}
