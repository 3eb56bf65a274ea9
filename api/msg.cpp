// KZMSG, KZMSGINPUT and the message-callback registration.
#include <cstring>

#include "frame/codes.h"
#include "api/entry.h"
#include "frame/output.h"

using namespace kz;

namespace {

// Writes the text of one return code as KZMSG prints it.
void printCodeText(ModelArea& a, int32_t rc) {
  // The line begins with the routine name from the area, its 15 characters cut back past trailing
  // blanks.
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  int nameLen = 15;
  while (nameLen > 0 && a.routine[nameLen - 1] == ' ') --nameLen;
  appendChars(lb, a.routine, nameLen);
  // Only the low 16 bits count, read as signed: 0x0001FFFF becomes -1.
  int32_t code = static_cast<int16_t>(rc & 0xffff);
  int32_t reduced = reduceCode(code);
  const CodeRow* row = findCodeRow(reduced);
  // A code with no table row is reported as an error line, followed by a line with both the
  // caller's rc and the area's internal code.
  if (!row) {
    writeTextLine(a, "KZMSG passed unknowned return code.", kClassError);
    lineClear(lb);
    appendText(lb, "Rc ");
    putNumber(a, rc, 0);
    appendText(lb, ", KZ's internal Rc ");
    putNumber(a, a.irc, 0);
    putLine(a, kClassError);
    return;
  }
  // Only a reduced code of 1 is printed in the info class; every other row goes out as an error.
  int cls = reduced == 1 ? kClassInfo : kClassError;
  switch (row->form) {
    case 'A':
      writeTextLine(a, row->text[0], cls);
      break;
    // The 'V' form puts the code less 900 between its two texts, so code 905 prints 5 there.
    case 'V':
      appendText(lb, row->text[0]);
      putNumber(a, code - 900, 0);
      appendText(lb, row->text[1]);
      putLine(a, cls);
      break;
    default:
      appendText(lb, row->text[0]);
      putLine(a, cls);
      break;
  }
  // Non-'V' rows may carry up to two more texts, each written as its own line and stopping at the
  // first null; the 'V' form has already used its second text.
  if (row->form != 'V')
    for (int k = 1; k < 3 && row->text[k]; ++k) writeTextLine(a, row->text[k], cls);
}

}  // namespace

// Printing waits for any solve thread, then forces the routing area's quiet flag off so the
// message appears even when output is quiet, and restores the flag afterwards; with broken guards
// nothing is printed and 0 is returned.
static int16_t printMessage(KZOSL* arg) {
  ResolvedBlock rb = resolveBlock(arg);
  if (!rb.block) return 1;
  if (!rb.area) {
    storeRc(rb, 901);
    return 1;
  }
  ModelArea& a = modelArea(*rb.area);
  a.solveGate.wait();  // the code of a running solve is not yet its result
  a.back = rb.block;
  if (!a.guardsIntact()) return 0;
  bool traced = a.trace && !(a.internalCalls & kInternalCallMask);
  if (traced)
    traceLine(a, "Entering KZMSG, KZOSL %p Rc %d, KZ's Internal rc %d Mem %ld ", static_cast<void*>(rb.block),
              rb.block->rc, a.irc, static_cast<long>(a.pool.freeBytes));
  Area& r = a.routingArea();
  int16_t savedQuiet = r.out.quiet;
  r.out.quiet = 0;
  printCodeText(a, rb.block->rc);
  r.out.quiet = savedQuiet;
  if (traced)
    traceLine(a, "Leaving KZMSG, Fnct Value %d Rc %d Mem %ld ", a.fnValue, a.irc, static_cast<long>(a.pool.freeBytes));
  return 0;
}

static int16_t postKey(KZOSL* arg, int32_t key) {
  ResolvedBlock rb = resolveBlock(arg);
  if (!rb.block) return 1;
  if (!rb.area) {
    storeRc(rb, 901);
    return 1;
  }
  // A key of 0 is stored as 26, so a zero key still leaves a non-zero pending key.
  int16_t k = static_cast<int16_t>(key & 0xffff);
  rb.area->pendingKey = k == 0 ? 26 : k;
  // While a solve thread runs the key is all this routine touches: it is
  // how the host stops that solve.
  if (rb.area->solveGate.busy()) return 0;
  // When no solve is running, the area's current function value is returned unchanged.
  return rb.area->fnValue;
}

// Registration waits for the solve thread, replaces the callback, and resets the stored record
// even when record is null.
static int16_t registerMessageCallback(KZOSL* arg, KZMessageCallback callback, void* record) {
  ResolvedBlock rb = resolveBlock(arg);
  if (!rb.block) return 1;
  if (!rb.area) {
    storeRc(rb, 901);
    return 1;
  }
  ModelArea& a = modelArea(*rb.area);
  a.solveGate.wait();  // the solve thread may be writing through the callback
  Frame f(rb, "KZRT2", kEntryDefault);
  bool guardOk = a.guardsIntact();
  if (guardOk) {
    f.nameRoutine();
    f.enter("Entering KZRT2, KZOSL %p Rc %d Funct %p Data %p Req Size %d Mem %ld ", static_cast<void*>(rb.block),
            rb.block->rc, reinterpret_cast<void*>(callback), record, 292, static_cast<long>(a.pool.freeBytes));
  }
  a.messageCallback = callback;
  a.messageRecord = KZMessageRecord{};
  if (record) {
    KZMessageRecord& rec = a.messageRecord;
    rec.size = 292;
    rec.block = rb.block->area;
    rec.lineClass = 99;
    rec.lines = 0;
    rec.serial = a.serial;
    // Bytes 28 to 31 of the caller's record are copied, so a non-null record must hold at least 32
    // bytes.
    std::memcpy(&rec.callerWord, static_cast<const char*>(record) + 28, 4);
    rec.suppress = 0;
  }
  a.fnValue = 0;
  if (!guardOk) {
    // Without intact guards no trace lines are written.
    int16_t savedTrace = a.trace;
    a.trace = 0;
    f.finish();
    a.trace = savedTrace;
    return 0;
  }
  f.finish();
  return 0;
}

extern "C" KZ_API int16_t KZMSG(KZOSL* arg) {
  // Each export passes 1 as its default return value and runs the body in its own frame.
  return exportEntry(kEntryOwnFrame, int16_t{1}, [&] { return printMessage(arg); });
}

extern "C" KZ_API int16_t KZMSGINPUT(KZOSL* arg, int32_t key) {
  return exportEntry(kEntryOwnFrame, int16_t{1}, [&] { return postKey(arg, key); });
}

extern "C" KZ_API int16_t KZRT2(KZOSL* arg, KZMessageCallback callback, void* record) {
  return exportEntry(kEntryOwnFrame, int16_t{1}, [&] { return registerMessageCallback(arg, callback, record); });
}
