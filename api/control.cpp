// Opening and closing model areas, the version and the processor count.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "model/area.h"
#include "frame/clp.h"
#include "api/entry.h"
#include "mip/concurrent_solver.h"
#include "model/store_ops.h"
#include "frame/output.h"

namespace kz {
namespace {

// Each open increments this and gives the area the new value as its serial; being atomic, opens on
// different threads draw distinct values.
std::atomic<int32_t> gSerial{0};      // area serial counter

// Option lines applied in this order after a fresh open (see applyDefaultLines); the first line
// that fails stops the rest, and the KZINITCLP environment text is then skipped as well.
const char* const kDefaultLines[] = {
    "  Set MaxCpu        1 ", "  MultiSolver       X ", "  Set DualSimplex Yes ", "  Set HashLength    3 ",
    "  Set Prepass       2 ", "  Basis           +10 ", "  Conflict         No ", "  Linesize         96 ",
};

// snprintf with "%s" cuts src to cap-1 characters and always terminates dst, so a long directory,
// name or date cannot run past a fixed option field.
void copyField(char* dst, size_t cap, const char* src) {
  std::snprintf(dst, cap, "%s", src);
}

// Defaults the template cannot hold: they depend on the machine and the day.
void setRunTimeDefaults(ModelArea& a) {
  copyField(a.opt.basisFile, sizeof a.opt.basisFile, "NEVER");
  // The gap between 1.0 and the next larger double (2 to the power -52).
  a.opt.machineEps = 2.220446049250313e-16;
  a.opt.systemProcessors = static_cast<int32_t>(plat::processorCount());
  copyField(a.opt.currentDir, sizeof a.opt.currentDir, "./");
  copyField(a.opt.workFile, sizeof a.opt.workFile, "WORK0001");
  copyField(a.opt.runName, sizeof a.opt.runName, "RUNTIME");
  // The platform's date text is copied into runDate, cut to that field's size.
  std::string date = plat::currentDateAsctime();
  copyField(a.out.runDate, sizeof a.out.runDate, date.c_str());
}

void applyDefaultLines(ModelArea& a) {
  // The kInternalCallMatSolver bit is set only while the default lines run; the caller's flag word
  // is restored on both the early and the normal exit.
  uint32_t savedInternal = a.internalCalls;
  a.internalCalls |= kInternalCallMatSolver;
  for (const char* line : kDefaultLines)
    if (applyOptionLine(a, line) != 0) {
      a.internalCalls = savedInternal;
      return;
    }
  // The environment text comes after the built-in lines, so it is applied over them; its result is
  // not checked.
  if (const char* env = std::getenv("KZINITCLP")) applyOptionLine(a, env);
  a.internalCalls = savedInternal;
}

}  // namespace

}  // namespace kz

using namespace kz;

// A count of zero or less means every processor the platform reports; for example,
// setProcessors(0) on an 8-processor machine passes 8. The platform setter's result is returned as
// is.
static int32_t setProcessors(int32_t count) {
  return plat::setLibraryProcessors(count > 0 ? count : static_cast<int32_t>(plat::processorCount()));
}

extern "C" KZ_API int16_t KZVERSION(KZOSL*) {
  // Needs no block, ignores its argument and returns 0 if the body throws.
  return exportEntry(kEntryNoBlock, int16_t{0}, [] { return static_cast<int16_t>(kVersion); });
}

// Returns 1 for a null argument, an already open block or a failed allocation; otherwise the value
// f.finish() returns.
static int16_t openArea(KZOSL* arg, int32_t use, int32_t reserve, int32_t handle, int32_t namestyle) {
  // Every open puts the library's processor count back to 1, whatever KZSETPROCESSORS set before.
  plat::setLibraryProcessors(1);
  if (handle != -1 && handle != -2 && handle != -3) handle = -1;  // no window of the caller's is live here
  if (!arg) return 1;

  // Choose the block.
  SharedBlock& sb = sharedBlock();
  ResolvedBlock rb;
  // A size outside 92 to 920 means arg is the caller's 16-bit variable rather than a block: the
  // shared block is used in its place and gets that variable's value in reserved3. The shared
  // block is reset only when not already open, so a second open through a variable reaches the 130
  // check below.
  if (arg->size < 92 || arg->size > 920) {
    int16_t callerValue = *reinterpret_cast<int16_t*>(arg);
    bool sharedOpen = sb.active && sb.block.magic == kMagicOpen;
    sb.active = true;
    sb.callerVar = reinterpret_cast<int16_t*>(arg);
    if (!sharedOpen) {
      sb.block.size = 92;
      sb.block.magic = kMagicClosed;
      sb.block.reserved3[0] = callerValue;
      sb.block.reserved3[1] = callerValue;
    }
    rb.block = &sb.block;
    rb.callerVar = sb.callerVar;
  } else {
    // A full block ends shared mode, so a later KZDONE resolves its own argument.
    sb.active = false;
    sb.callerVar = nullptr;
    rb.block = arg;
  }
  KZOSL* b = rb.block;
  // Opening a block that is already open stores 130 and changes nothing else.
  if (b->magic == kMagicOpen) {
    storeRc(rb, 130);
    return 1;
  }
  // The KZMessageWindow variable forces a shown console window (-1), except for a child block.
  bool child = b->childMagic == kMagicOpen;
  if (!child && std::getenv("KZMessageWindow")) handle = -1;

  ModelArea* a = nullptr;
  bool reused = false;
  // kMagicReuse asks for the area whose handle the block still holds; when the lookup finds none,
  // a new area is allocated and registered.
  if (b->magic == kMagicReuse) {
    a = lookupModelArea(b->area);
    reused = a != nullptr;
  }
  if (!a) {
    a = new (std::nothrow) ModelArea();
    if (!a) {
      // After a failed allocation magic becomes 0, so the block is neither open nor reusable.
      b->magic = 0;
      storeRc(rb, 104);
      return 1;
    }
    a->handle = registerArea(a);
  }
  rb.area = a;
  a->out.routing = a;
  a->serial = ++gSerial;
  b->magic = kMagicOpen;
  b->area = a->handle;
  b->calls = 0;
  b->totalMs = 0;
  b->reserved9[1] = 0;  // word 10
  a->osRecognised = true;
  a->ownerThread = plat::currentThreadId();

  // The frame is built only after the block is marked open and points at the area.
  Frame f(rb, "KZINIT", kEntryDefault);
  // When the guards are broken nothing is set up: the area ends with return code 999 and function
  // value 1.
  if (a->guardsIntact()) {
    std::string dir = plat::moduleDirectory();
    copyField(a->moduleDir, sizeof a->moduleDir, dir.empty() ? "/tmp" : dir.c_str());
    a->openTick = plat::tickMs();
    a->locksReady = true;
    setRoutineName(*a, "KZINIT");

    // The message window.
    a->windowHandle = handle;
    // Handle -1 gives a shown console window and -2 a hidden one, an existing window being kept;
    // -3 drops the window and mutes all output.
    if (handle == -1 || handle == -2) {
      if (!a->window) a->window = std::make_unique<ConsoleWindow>(a->serial, handle == -1);
      a->window->setShown(handle == -1);
      a->ownWindow = true;
    } else {
      a->window.reset();
      a->ownWindow = false;
      a->out.mute = 1;
      a->out.quiet = 1;
    }
    if (f.traced()) {
      startStopwatch(*a);
      f.enter("Entering KZINIT, Rc %d use %d reserve %d handle %d namestyle %d", b->rc, use, reserve, handle,
              namestyle);
    }
    // A use of 0 queries the pool for what is available given reserve; if that is still 0, 4000 is
    // used below.
    if (use == 0) {
      a->pool.alignFlag = a->osRecognised;
      poolOp(a->pool, kPoolQuery, reserve);
      use = a->pool.availableK;
    }
    // -1 is the only negative use accepted (it leaves the pool alone); a negative reserve fails
    // with 102.
    if (use < -1) {
      f.fail(101);
    } else if (reserve < 0) {
      f.fail(102);
    } else {
      a->messageCallback = nullptr;
      a->messageRecord = KZMessageRecord{};
      a->callbacks = Callbacks{};
      a->trace = 0;
      // namestyle 1 gives index base 1; any nonzero namestyle sets fixed names.
      a->indexBase[0] = a->indexBase[1] = (namestyle == 1) ? 1 : 0;
      a->fixedNames[0] = a->fixedNames[1] = (namestyle != 0) ? 1 : 0;
      a->irc = 2;
      a->fnValue = 0;
      if (use == 0) use = 4000;
      bool poolOk = true;
      if (use != -1) {
        // A negative freeBytes means no pool exists yet, so one of use K is created; an existing
        // pool instead goes through kPoolRelease with -1.
        if (a->pool.freeBytes < 0) {
          a->pool.sizeK = use;
          a->pool.alignFlag = a->osRecognised;
          poolOk = poolOp(a->pool, kPoolCreate, 0) != nullptr;
        } else {
          poolOp(a->pool, kPoolRelease, -1);
        }
      }
      if (!poolOk) {
        f.fail(104);
      } else {
        setRunTimeDefaults(*a);
        resetModelStore(*a);
        startStopwatch(*a);
        // cmdLast is the index of the last character, 7 here (the trailing space of "RUNTIME "),
        // before the buffer is parsed.
        std::snprintf(a->cmd, sizeof a->cmd, "RUNTIME ");
        a->cmdLast = static_cast<int16_t>(std::strlen(a->cmd) - 1);
        parseCommandBuffer(*a);
        // The default lines run only when the parse left sequence state 2 with function value 0,
        // and never for a child block.
        if (!(a->irc > 800) && !child && a->irc == 2 && a->fnValue == 0) applyDefaultLines(*a);
      }
    }
    (void)reused;
  } else {
    a->irc = 999;
    a->fnValue = 1;
  }
  f.setLeaving("Leaving KZINIT, Fnct Value %d Rc %d Size %d Mem %ld ", a->fnValue, a->irc, 92,
               static_cast<long>(a->pool.freeBytes));
  return f.finish();
}

static int16_t closeArea(KZOSL* arg) {
  SharedBlock& sb = sharedBlock();
  ResolvedBlock rb;
  // In shared mode arg is the caller's variable, and the area is reached through the shared block.
  if (sb.active) {
    rb.block = &sb.block;
    rb.callerVar = reinterpret_cast<int16_t*>(arg);
  } else {
    rb.block = arg;
  }
  KZOSL* b = rb.block;
  if (!b) return 1;
  // Closing a closed block stores 111 yet returns 0; any other magic that is not open returns 1
  // with no code stored.
  if (b->magic == kMagicClosed) {
    storeRc(rb, 111);
    return 0;
  }
  if (b->magic != kMagicOpen) return 1;
  ModelArea* ap = lookupModelArea(b->area);
  if (!ap) {
    storeRc(rb, 112);
    return 1;
  }
  ModelArea& a = *ap;
  // A solve on the area's own thread ends before the area goes.
  a.solveGate.wait();
  // The host's workers end before anything of the area goes.
  a.threads.shutDown();
  // So do the concurrent solvers: each is told to stop and waited for.
  closeConcurrentSolvers(a);
  a.back = b;
  releaseModelStorage(a);
  uint64_t now = plat::tickMs();
  // A tick below openTick counts as no time at all. Example: opened at tick 1000, now 6000,
  // totalMs 1500 gives cum 5, inLib 1.5 and pct 30.
  uint64_t sinceOpen = now >= a.openTick ? now - a.openTick : 0;
  double cum = static_cast<double>(sinceOpen) * 0.001;
  double inLib = static_cast<double>(b->totalMs) * 0.001;
  int pct = sinceOpen > 0 ? static_cast<int>(100.0 * b->totalMs / static_cast<double>(sinceOpen)) : 0;
  // Shared mode ends here whether or not the guards are intact.
  sb.active = false;
  sb.callerVar = nullptr;
  if (a.guardsIntact()) {
    setRoutineName(a, "KZDONE");
    if (a.trace && !(a.internalCalls & kInternalCallMask))
      traceLine(a, "Entering KZDONE, KZOSL %p Rc %d KZComArea %p Cum %g KZ %g Pct %d", static_cast<void*>(b), a.irc,
                static_cast<void*>(&a), cum, inLib, pct);
  }
  dropHostCallbacks(a);
  // Close the output channel and release the pool.
  endOpenPage(a);
  closeLogFile(a);
  fileCloseAll(a.files);
  poolOp(a.pool, kPoolFree, 0);
  a.irc = 0;
  if (a.ownWindow && a.window) {
    // The summary is printed only for the area's own window when the waits option is set.
    if (a.opt.waits) {
      std::printf("%s\n Total Time: %g\n    KZ Time: %g  (%d%%)\n    Solver Calls: %d\n    Total KZ.... Calls: %d\n",
                  a.window->caption().c_str(), cum, inLib, pct, a.solves, b->calls);
      std::fflush(stdout);
    }
  }
  std::fflush(stdout);
  // The handle is copied before delete, and the block's area handle is cleared afterwards, so the
  // closed block no longer names the deleted area.
  b->magic = kMagicClosed;
  int32_t handle = a.handle;
  unregisterArea(handle);
  delete ap;
  b->area = 0;
  b->childMagic = 0;
  return 0;
}

// Returns 0 if the body throws.
extern "C" KZ_API int32_t KZSETPROCESSORS(int32_t count) {
  return exportEntry(kEntryNoBlock, int32_t{0}, [&] { return setProcessors(count); });
}

// Returns 1 if anything inside the open throws; KZDONE below does the same.
extern "C" KZ_API int16_t KZINIT(KZOSL* arg, int32_t use, int32_t reserve, int32_t handle, int32_t namestyle) {
  return exportEntry(kEntryOpens, int16_t{1}, [&] { return openArea(arg, use, reserve, handle, namestyle); });
}

extern "C" KZ_API int16_t KZDONE(KZOSL* arg) {
  return exportEntry(kEntryCloses, int16_t{1}, [&] { return closeArea(arg); });
}
