/*
 * Keeps the host's progress and message callbacks on an area. Registration and KZDONE clear the
 * record and the pacing tick. progressPaceDue gates paced calls by the CBFREQUE interval, and
 * callProgress stamps the handle into the record before each call and reports whether the callback
 * asked to stop.
 */
#include "frame/callbacks.h"

#include "frame/area.h"
#include "frame/platform.h"

namespace kz {

void registerProgress(Area& a, KZProgressCallback fn, const void* callerRecord) {
  Callbacks& c = a.callbacks;
  c.progress = fn;
  c.record = KZProgressRecord{};
  c.due = 0;
  if (callerRecord) {
    c.record.block = a.handle;
    // Byte 152 is the offset of callerWord, as the header's static_assert checks, so only that
    // word of the caller's record is kept.
    std::memcpy(&c.record.callerWord, static_cast<const char*>(callerRecord) + 152, sizeof c.record.callerWord);
  }
}

void dropHostCallbacks(Area& a) {
  a.callbacks.progress = nullptr;
  a.callbacks.record = KZProgressRecord{};
  a.callbacks.due = 0;
  a.messageCallback = nullptr;
  a.messageRecord = KZMessageRecord{};
}

bool progressPaceDue(Area& a) {
  Callbacks& c = a.callbacks;
  const uint64_t now = plat::tickMs();
  if (now < c.due) return false;
  const int32_t ms = a.opt.cbFrequencyMs;
  // A zero or negative interval sets due to now, so every later call passes; with 500 ms at tick
  // 1000, the next call is due at 1500.
  c.due = now + static_cast<uint64_t>(ms > 0 ? ms : 0);
  return true;
}

bool callProgress(Area& a) {
  Callbacks& c = a.callbacks;
  if (!c.progress) return false;
  c.record.block = a.handle;
  c.progress(&c.record);
  return c.record.stop != 0;
}

}  // namespace kz
