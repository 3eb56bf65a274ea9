/*
 * Resolves a caller's control block to its area, either directly or through a process-wide shared
 * block that also writes the return code into a caller's 16-bit variable. A mutex-guarded registry
 * maps 1-based handles to areas. EntryFrame wraps one routine call: it names the routine, traces
 * entry and exit, copies the return code and counts calls and elapsed milliseconds into the block.
 * The call order is resolveBlock, a check that the area is non-null, EntryFrame, then enter or
 * setLeaving, and finally finish.
 */
#include "frame/entry.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "frame/output.h"

namespace kz {

// The function-local static yields one shared block for the process, created on first use.
SharedBlock& sharedBlock() {
  static SharedBlock s;
  return s;
}

// ---- area registry ----

namespace {
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::vector<Area*>& registrySlots() {
  static std::vector<Area*> v;
  return v;
}
}  // namespace

// Reuses the first freed slot before growing the vector. The handle is the slot index plus one, so
// 0 never names an area. For example, with slots [A, null, C] a new area gets handle 2.
int32_t registerArea(Area* a) {
  std::lock_guard<std::mutex> g(registryMutex());
  auto& v = registrySlots();
  for (size_t i = 0; i < v.size(); ++i)
    if (!v[i]) {
      v[i] = a;
      return static_cast<int32_t>(i + 1);
    }
  v.push_back(a);
  return static_cast<int32_t>(v.size());
}

Area* lookupArea(int32_t handle) {
  std::lock_guard<std::mutex> g(registryMutex());
  auto& v = registrySlots();
  if (handle < 1 || static_cast<size_t>(handle) > v.size()) return nullptr;
  return v[static_cast<size_t>(handle) - 1];
}

// Leaves a null hole instead of erasing the slot, so every other handle keeps its index.
void unregisterArea(int32_t handle) {
  std::lock_guard<std::mutex> g(registryMutex());
  auto& v = registrySlots();
  if (handle >= 1 && static_cast<size_t>(handle) <= v.size()) v[static_cast<size_t>(handle) - 1] = nullptr;
}

// ---- block resolution ----

ResolvedBlock resolveBlock(KZOSL* arg) {
  ResolvedBlock rb;
  SharedBlock& sb = sharedBlock();
  if (sb.active) {
    rb.block = &sb.block;
    // With the shared block active, arg is read as the address of the caller's 16-bit return
    // variable rather than as a block.
    rb.callerVar = reinterpret_cast<int16_t*>(arg);
  } else {
    rb.block = arg;
  }
  // rb.area stays null if the block is missing or not open. Callers must check it before building
  // an EntryFrame, whose constructor dereferences it.
  if (!rb.block || rb.block->magic != kMagicOpen) return rb;
  rb.area = lookupArea(rb.block->area);
  return rb;
}

void storeRc(const ResolvedBlock& rb, int32_t rc) {
  if (rb.block) rb.block->rc = rc;
  // Only the low 16 bits reach the caller's variable. For example, rc 70000 (0x11170) becomes
  // 0x1170, which is 4464.
  if (rb.callerVar) *rb.callerVar = static_cast<int16_t>(rc & 0xffff);
}

void setRoutineName(Area& a, const char* name) {
  // Blank-pads to 15 characters, cuts longer names to 15, and terminates at the 16th byte, so
  // a.routine needs at least 16 bytes.
  std::memset(a.routine, ' ', 15);
  size_t n = std::strlen(name);
  if (n > 15) n = 15;
  std::memcpy(a.routine, name, n);
  a.routine[15] = '\0';
}

// ---- the frame ----

EntryFrame::EntryFrame(const ResolvedBlock& rb, const char* routine, unsigned flags)
    : rb_(rb), routine_(routine), flags_(flags), startTick_(plat::tickMs()) {
  rb_.area->back = rb_.block;
  // Internal calls are neither traced nor counted in the block.
  internal_ = (rb_.area->internalCalls & kInternalCallMask) != 0;
}

void EntryFrame::nameRoutine() {
  Area& a = *rb_.area;
  // With kEntryKeepErrorName, a pending error code above 10 keeps the name of the routine that set
  // it.
  if ((flags_ & kEntryKeepErrorName) && a.irc > 10) return;
  setRoutineName(a, routine_);
}

bool EntryFrame::traced() const { return rb_.area->trace != 0 && !internal_; }

void EntryFrame::enter(const char* fmt, ...) {
  if (!traced()) return;
  va_list ap;
  va_start(ap, fmt);
  traceLineV(*rb_.area, fmt, ap);
  va_end(ap);
}

void EntryFrame::setLeaving(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(leaving_, sizeof leaving_, fmt, ap);
  va_end(ap);
  hasLeaving_ = true;
}

int16_t EntryFrame::finish() {
  Area& a = *rb_.area;
  if (!(flags_ & kEntryNoCopyRc)) storeRc(rb_, a.irc);
  if (!internal_ && !(flags_ & kEntryNoCount)) {
    KZOSL* b = rb_.block;
    b->calls += 1;
    uint64_t now = plat::tickMs();
    // Elapsed time is the tick difference narrowed to 32 bits.
    int32_t ms = static_cast<int32_t>(now - startTick_);
    b->totalMs += ms;
    b->lastMs = ms;
  }
  // Exit tracing also requires the area's guards to be intact.
  if (traced() && a.guardsIntact()) {
    if (hasLeaving_)
      traceLine(a, "%s", leaving_);
    else
      traceLine(a, "Leaving %s, Fnct Value %d Rc %d Mem %ld ", routine_, a.fnValue, a.irc,
                static_cast<long>(a.pool.freeBytes));
  }
  return a.fnValue;
}

}  // namespace kz
