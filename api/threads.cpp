// The thread services a host uses to run its own workers on the slots of an
// area. Several threads call these on one block at once, so the entry
// bookkeeping (routine name, rc, call count, trace lines) is done under the
// service's frame mutex; the routines are counted but not timed and skip
// the guard check.
#include <pthread.h>

#include "api/entry.h"
#include "frame/output.h"

using namespace kz;

namespace {

struct Call {
  ResolvedBlock rb;
  bool open = false;
  bool traced = false;
  int16_t value = 1;
  int32_t rc = 0;
};

// Entry steps; false when the block is not open (901 stored).
bool enterCall(Call& c, KZOSL* arg, const char* routine) {
  c.rb = resolveBlock(arg);
  if (!c.rb.block) return false;
  if (!c.rb.area) {
    storeRc(c.rb, 901);
    return false;
  }
  Area& a = *c.rb.area;
  std::lock_guard<std::recursive_mutex> g(a.threads.frameMutex());
  a.back = c.rb.block;
  setRoutineName(a, routine);
  c.traced = a.trace != 0 && !(a.internalCalls & kInternalCallMask);
  c.open = true;
  return true;
}

// Exit steps: rc (the code, or the area's internal code on success), the
// call count; the Leaving line is written by the caller through leave().
template <class Leave>
int16_t finishCall(Call& c, int32_t code, Leave&& leave) {
  Area& a = *c.rb.area;
  std::lock_guard<std::recursive_mutex> g(a.threads.frameMutex());
  c.value = code != 0 ? 1 : 0;
  c.rc = code != 0 ? code : a.irc;
  storeRc(c.rb, c.rc);
  c.rb.block->calls += 1;
  if (c.traced) leave(a);
  return c.value;
}

long memFree(Area& a) { return static_cast<long>(a.pool.freeBytes); }

// RUN, WAIT, LOCK_ON and LOCK_OFF: slot 0 to 4, the same frame.
template <class Op>
int16_t slotCall(KZOSL* arg, int32_t who, const char* routine, Op&& op) {
  Call c;
  if (!enterCall(c, arg, routine)) return 1;
  Area& a = *c.rb.area;
  if (c.traced) {
    std::lock_guard<std::recursive_mutex> g(a.threads.frameMutex());
    traceLine(a, "Entering %s, KZOSL %p Rc %d Who %d  Mem %ld ", routine, static_cast<void*>(c.rb.block), a.irc, who,
              memFree(a));
  }
  int32_t code = op(a.threads);
  return finishCall(c, code, [&](Area& ar) {
    traceLine(ar, "Leaving %s, Fnct Value %d Who %d Rc %d Mem %ld ", routine, c.value, who, c.rc, memFree(ar));
  });
}

}  // namespace

extern "C" KZ_API int16_t KZTHREAD_CREATE(KZOSL* arg, int32_t who, KZThreadRoutine start, void* param) {
  return exportEntry(kEntryOwnFrame, int16_t{1}, [&]() -> int16_t {
    Call c;
    if (!enterCall(c, arg, "KZTHREAD_CREATE")) return 1;
    Area& a = *c.rb.area;
    if (c.traced) {
      std::lock_guard<std::recursive_mutex> g(a.threads.frameMutex());
      traceLine(a, "Entering KZTHREAD_CREATE, KZOSL %p Rc %d Who %d Thread %p Arg %p   Mem %ld ",
                static_cast<void*>(c.rb.block), a.irc, who, reinterpret_cast<void*>(start), param, memFree(a));
    }
    int32_t code = a.threads.create(who, start, param);
    return finishCall(c, code, [&](Area& ar) {
      traceLine(ar, "Leaving KZTHREAD_CREATE, Fnct Value %d Rc %d Mem %ld ", c.value, c.rc, memFree(ar));
    });
  });
}

extern "C" KZ_API int16_t KZTHREAD_RUN(KZOSL* arg, int32_t who) {
  return exportEntry(kEntryOwnFrame, int16_t{1},
                     [&] { return slotCall(arg, who, "KZTHREAD_RUN", [&](ThreadService& t) { return t.run(who); }); });
}

extern "C" KZ_API int16_t KZTHREAD_WAIT(KZOSL* arg, int32_t who) {
  return exportEntry(kEntryOwnFrame, int16_t{1},
                     [&] { return slotCall(arg, who, "KZTHREAD_WAIT", [&](ThreadService& t) { return t.wait(who); }); });
}

extern "C" KZ_API int16_t KZTHREAD_LOCK_ON(KZOSL* arg, int32_t who) {
  return exportEntry(kEntryOwnFrame, int16_t{1}, [&] {
    return slotCall(arg, who, "KZTHREAD_LOCK_ON", [&](ThreadService& t) { return t.lockOn(who); });
  });
}

extern "C" KZ_API int16_t KZTHREAD_LOCK_OFF(KZOSL* arg, int32_t who) {
  return exportEntry(kEntryOwnFrame, int16_t{1}, [&] {
    return slotCall(arg, who, "KZTHREAD_LOCK_OFF", [&](ThreadService& t) { return t.lockOff(who); });
  });
}

// Ends the calling worker after the slot is closed: the thread exit happens
// here, outside every C++ frame that could catch its unwinding.
extern "C" KZ_API int16_t KZTHREAD_DESTROY(KZOSL* arg, int32_t who) {
  bool endThread = false;
  int16_t value = exportEntry(kEntryOwnFrame, int16_t{1}, [&]() -> int16_t {
    Call c;
    if (!enterCall(c, arg, "KZTHREAD_DESTROY")) return 1;
    Area& a = *c.rb.area;
    if (c.traced) {
      std::lock_guard<std::recursive_mutex> g(a.threads.frameMutex());
      traceLine(a, "Entering KZTHREAD_DESTROY, KZOSL %p Rc %d Who %d   Mem %ld ", static_cast<void*>(c.rb.block),
                a.irc, who, memFree(a));
    }
    bool endCaller = false;
    int32_t code = a.threads.destroy(who, endCaller);
    int16_t v = finishCall(c, code, [&](Area& ar) {
      if (code == 0)
        traceLine(ar, "Destroying Thread via KZTHREAD_DESTROY, Fnct Value %d Rc %d Mem %ld ", c.value, c.rc,
                  memFree(ar));
      else
        traceLine(ar, "Leaving KZTHREAD_DESTROY, Fnct Value %d Rc %d Mem %ld ", c.value, c.rc, memFree(ar));
    });
    endThread = endCaller;
    return v;
  });
  if (endThread) pthread_exit(nullptr);
  return value;
}
