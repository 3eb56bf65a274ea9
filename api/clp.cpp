// KZCLP and KZGETCLP.
#include "api/entry.h"
#include "frame/clp.h"
#include "frame/clp_table.h"
#include "frame/output.h"

using namespace kz;

extern "C" KZ_API int16_t KZCLP(KZOSL* rc, const char* text) {
  return runEntry(rc, "KZCLP", kEntryKeepErrorName, [&](Frame& f) {
    ModelArea& a = f.area();
    char buf[clp::kBufferChars + 1];
    int n = takeOptionText(text, buf);
    f.enter("Entering KZCLP, KZOSL %p Rc %d clp addr %p data %s Mem %ld ", static_cast<void*>(f.block()), a.irc,
            static_cast<const void*>(text), buf, static_cast<long>(a.pool.freeBytes));
    // A successful option command puts the sequence back to 2 (a new load
    // may follow) and clears an earlier error; a loaded or solved model
    // stays what it was (an option error leaves it alone, any other error
    // ends it).
    const int32_t before = a.irc;
    if (before == 4 || before == 6)
      a.heldState = before;
    else if (before != 2 && (before < 200 || before >= 300))
      a.heldState = 0;
    applyText(a, buf, n, (a.internalCalls & kInternalCallMask) == 0);
    if (a.fnValue == 0) a.irc = 2;
  });
}

static int32_t getClp(KZOSL* rc, int32_t code, void* data) {
  ResolvedBlock rb = resolveBlock(rc);
  if (!rb.block) return 32767;
  if (!rb.area) {
    storeRc(rb, 901);
    return 32767;
  }
  rb.area->solveGate.wait();
  Frame f(rb, "KZGETCLP", kEntrySkipGuard);
  ModelArea& a = f.area();
  if (f.traced()) {
    startStopwatch(a);
    f.enter("Entering KZGETCLP, Rc %d code %d data %p", a.irc, code, data);
  }
  char value[64];
  int32_t type = getOrSetClp(a, code, data, value, sizeof value);
  if (type >= 1 && type <= 4)
    f.setLeaving("Leaving KZGETCLP, Fnct Value %d Rc %d Value: %s MEM %ld", a.fnValue, a.irc, value,
                 static_cast<long>(a.pool.freeBytes));
  else
    f.setLeaving("Leaving KZGETCLP, Fnct Value %d Rc %d MEM %ld", a.fnValue, a.irc,
                 static_cast<long>(a.pool.freeBytes));
  f.finish();
  return type;
}

extern "C" KZ_API int32_t KZGETCLP(KZOSL* rc, int32_t code, void* data) {
  return exportEntry(kEntryOwnFrame, int32_t{32767}, [&] { return getClp(rc, code, data); });
}
