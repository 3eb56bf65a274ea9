// The host's callbacks registered on an area: the progress callback with its
// 160-byte record and call pacing, the simplex hook and the branching hook
// with its two context words. The message callback lives with the output
// channel (frame/output.cpp). Every solver layer reaches these through the
// area; a test of one pointer is all a solver pays when nothing is
// registered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "include/kz.h"
#include "include/kz_records.h"

namespace kz {

static_assert(sizeof(KZProgressRecord) == 160, "progress record is 160 bytes");
static_assert(offsetof(KZProgressRecord, objective) == 8);
static_assert(offsetof(KZProgressRecord, event) == 80);
static_assert(offsetof(KZProgressRecord, stop) == 84);
static_assert(offsetof(KZProgressRecord, count) == 92);
static_assert(offsetof(KZProgressRecord, secondsLeft) == 108);
static_assert(offsetof(KZProgressRecord, index) == 120);
static_assert(offsetof(KZProgressRecord, block) == 148);
static_assert(offsetof(KZProgressRecord, callerWord) == 152);
static_assert(sizeof(KZMessageRecord) == 292, "message record is 292 bytes");

// Progress events.
enum ProgressEvent : int32_t {
  kEventStart = 0,
  kEventPhase1 = 1,
  kEventPhase2 = 2,
  kEventNodeCreated = 3,
  kEventIncumbent = 4,
  kEventNodeEvaluated = 5,
  kEventBarrier = 6,
  kEventEnd = 9,
};

struct Callbacks {
  KZProgressCallback progress = nullptr;
  KZProgressRecord record = {};
  uint64_t due = 0;  // tick at which the next paced call may happen
  KZSimplexHook simplexHook = nullptr;
  bool simplexHookDue = false;  // an LP ended optimal; the hook follows the final solution
  KZBranchHook branchHook = nullptr;
  void* branchEnv = nullptr;
  void* branchData = nullptr;
};

struct Area;

// Registration (KZRT1): clears the record; the caller's record, when given,
// hands its word at byte 152 over.
void registerProgress(Area& a, KZProgressCallback fn, const void* callerRecord);
// KZDONE: the progress and message callbacks go.
void dropHostCallbacks(Area& a);

// True when a progress callback is registered and has not asked to stop.
inline bool progressListening(const Callbacks& c) { return c.progress != nullptr && c.record.stop == 0; }
// The CBFREQUE pacing: true when a paced call may happen now; the next one
// is then due an interval later.
bool progressPaceDue(Area& a);
// Calls the progress callback with the record (the registering block's
// handle stored first); true when the callback asked to stop.
bool callProgress(Area& a);

}  // namespace kz
