// Results retrieval: KZACT, KZDUAL, KZACTC, KZDUALC, KZVAR and KZSTONAM,
// the entry frames around the values of results/retrieval.h.
#include <cmath>
#include <cstring>

#include "api/entry.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "results/retrieval.h"

using namespace kz;

namespace {

template <class Body>
int16_t retrievalLookup(KZOSL* rc, const char* routine, Body& body) {
  // With tracing on, the body runs inside the full entry frame; otherwise it runs directly, with
  // only the call count and the rc stored in the block.
  ResolvedBlock rb = resolveBlock(rc);
  if (!rb.block) return 1;
  if (!rb.area) {
    storeRc(rb, 901);
    return 1;
  }
  ModelArea& a = modelArea(*rb.area);
  a.solveGate.wait();  // never read a solution that a solve thread is writing
  // An argument or lookup code goes to the caller's block; the area keeps
  // its sequence state, so that the next lookup still finds a solved model.
  const int32_t state = a.irc;
  if (a.trace) {
    const int16_t fv = runEntry(rc, routine, kEntryDefault, [&](Frame& f) { body(a, &f); });
    // A lookup code of 900 or more leaves the area at its earlier state, so a bad index does not
    // stop the next lookup from seeing a solved model.
    if (a.irc >= 900 && a.irc != state) a.irc = state;
    return fv;
  }
  // The plain path has no frame, so it clears the function value itself before the body runs.
  a.fnValue = 0;
  body(a, static_cast<Frame*>(nullptr));
  rb.block->calls += 1;
  storeRc(rb, a.irc);
  if (a.irc >= 900 && a.irc != state) a.irc = state;
  return a.fnValue;
}

// Runs a retrieval routine: through the full entry frame when the trace
// flag is on, otherwise as a plain lookup that only counts the call.
template <class Body>
int16_t retrievalEntry(KZOSL* rc, const char* routine, Body&& body) {
  return exportEntry(kEntryOwnFrame, int16_t{1}, [&] { return retrievalLookup(rc, routine, body); });
}

// Item 0 shows nothing, items up to s.n show as columns, and the rest as rows.
const char* kindText(const ModelStore& s, int32_t i) { return i == 0 ? "" : (i <= s.n ? "Col" : "Row"); }

template <class Value>
void singleOrRange(ModelArea& a, Frame* f, int32_t c, double* ans, const char* routine, Value&& value) {
  ModelStore& s = a.store;
  const int32_t base = s.indexBase;
  int32_t first = 0, last = 0;
  // When an index range is set in the options, the call fills a span of items instead of the
  // single item c.
  const bool range = indexRange(a, &first, &last);
  if (f) {
    if (range)
      f->enter("Entering %s, KZOSL %p Rc %d begC %d endC %d Ans %p Mem %ld ", routine, static_cast<void*>(f->block()),
               f->block()->rc, a.opt.indexFirst, a.opt.indexLast, static_cast<void*>(ans),
               static_cast<long>(a.pool.freeBytes));
    else
      f->enter("Entering %s, KZOSL %p Rc %d C %d Ans %p Mem %ld ", routine, static_cast<void*>(f->block()),
               f->block()->rc, c, static_cast<void*>(ans), static_cast<long>(a.pool.freeBytes));
  }
  // A model neither solved nor loaded returns 1 with no code.
  if (!solvedOrLoaded(a)) {
    a.fnValue = 1;
    return;
  }
  if (!ans) {
    a.irc = 903 + base;
    a.fnValue = 1;
    return;
  }
  if (range) {
    // The range form writes last - first + 1 values starting at ans[0], with 0.0 for positions
    // below item 1, and writes no Leaving line.
    for (int32_t i = first, k = 0; i <= last; ++i, ++k) ans[k] = (i >= 1) ? value(i) : 0.0;
    return;
  }
  const int32_t i = itemOf(s, c);
  // An index outside the model gives 0.0 and function value 1, with no code.
  if (i == 0) {
    *ans = 0.0;
    a.fnValue = 1;
    return;
  }
  *ans = value(i);
  if (f) {
    char name[512];
    itemName(s, i, name, sizeof name);
    f->setLeaving("Leaving %s, Fnct Value %d Rc %d %s %s %s %g", routine, a.fnValue, a.irc, kindText(s, i), name,
                  std::strcmp(routine, "KZACT") == 0 ? "Act" : "Dual", *ans);
  }
}

}  // namespace

extern "C" KZ_API int16_t KZACT(KZOSL* rc, int32_t c, double* ans) {
  return retrievalEntry(rc, "KZACT", [&](ModelArea& a, Frame* f) {
    singleOrRange(a, f, c, ans, "KZACT", [&](int32_t i) { return activityOf(a, i); });
  });
}

extern "C" KZ_API int16_t KZDUAL(KZOSL* rc, int32_t c, double* ans) {
  return retrievalEntry(rc, "KZDUAL", [&](ModelArea& a, Frame* f) {
    singleOrRange(a, f, c, ans, "KZDUAL", [&](int32_t i) { return dualOf(a, i); });
  });
}

namespace {

int16_t byName(KZOSL* rc, const char* routine, const char* name, double* ans, int16_t len, bool dual) {
  return retrievalEntry(rc, routine, [&](ModelArea& a, Frame* f) {
    ModelStore& s = a.store;
    const int32_t base = s.indexBase;
    if (f)
      f->enter("Entering %s, KZOSL %p Rc %d name %p ans %p len %d Mem %ld ", routine, static_cast<void*>(rc),
               f->block()->rc, static_cast<const void*>(name), static_cast<void*>(ans), len,
               static_cast<long>(a.pool.freeBytes));
    if (!solvedOrLoaded(a)) {
      a.fnValue = 1;
      return;
    }
    // Only KZACTC reports null arguments, with 902 for the name and 903 for the answer, each
    // offset by the index base.
    if (!dual) {
      if (!name) {
        a.irc = 902 + base;
        a.fnValue = 1;
        return;
      }
      if (!ans) {
        a.irc = 903 + base;
        a.fnValue = 1;
        return;
      }
    }
    if (!name || !ans) {  // KZDUALC makes no argument check; refuse quietly
      a.fnValue = 1;
      return;
    }
    // An unknown name gives 0.0 and function value 1.
    const int32_t i = lookUp(a, name, len);
    if (!i) {
      *ans = 0.0;
      a.fnValue = 1;
    } else {
      *ans = dual ? dualOf(a, i) : activityOf(a, i);
    }
    if (f) {
      char nm[512] = "";
      if (i) itemName(s, i, nm, sizeof nm);
      // The index is shown in the caller's base, or -1 when the name was not found.
      f->setLeaving(dual ? "Leaving KZDUALC, Fnct Value %d Rc %d %s %s/%d Dual %g "
                         : "Leaving KZACTC, Fnct Value %d Rc %d %s %s/%d Act %g ",
                    a.fnValue, a.irc, kindText(s, i), nm, i ? i - 1 + base : -1, *ans);
    }
  });
}

}  // namespace

extern "C" KZ_API int16_t KZACTC(KZOSL* rc, const char* name, double* ans, int16_t len) {
  return byName(rc, "KZACTC", name, ans, len, false);
}

extern "C" KZ_API int16_t KZDUALC(KZOSL* rc, const char* name, double* ans, int16_t len) {
  return byName(rc, "KZDUALC", name, ans, len, true);
}

extern "C" KZ_API int16_t KZVAR(KZOSL* rc, int32_t c, char* name, int16_t len, double* act, double* dual,
                                int32_t* status, double* obj, double* lb, double* ub, double* lbAdj,
                                double* ubAdj) {
  return retrievalEntry(rc, "KZVAR", [&](ModelArea& a, Frame* f) {
    ModelStore& s = a.store;
    int32_t first = 0, last = 0;
    // c = -2 selects lookup by the given name, and in that case the index range is not consulted.
    const bool range = c != -2 && indexRange(a, &first, &last);
    if (f) {
      f->enter("Entering KZVAR, KZOSL %p Rc %d c %d name %p len %d Mem %ld ", static_cast<void*>(rc),
               f->block()->rc, c, static_cast<void*>(name), len, static_cast<long>(a.pool.freeBytes));
    }
    if (!solvedOrLoaded(a)) {
      a.fnValue = 1;
      return;
    }
    int32_t i = 0;
    if (c == -2) {
      if (name) i = lookUp(a, name, len);
      if (!i) {
        a.fnValue = 1;
        return;
      }
      first = last = i;
    } else if (!range) {
      i = itemOf(s, c);
      if (!i) {
        a.fnValue = 1;
        return;
      }
      first = last = i;
    }
    // Each non-null output array is filled at position k; positions whose item is below 1 are
    // skipped and keep their old contents.
    for (int32_t it = first, k = 0; it <= last; ++it, ++k) {
      if (it < 1) continue;
      // The name is written out only when it was not the search key.
      if (name && c != -2) putName(a, it, name, k);
      if (act) act[k] = activityOf(a, it);
      if (dual) dual[k] = dualOf(a, it);
      if (status) status[k] = static_cast<int32_t>(statusOf(a, it));
      if (obj) obj[k] = objectiveOf(a, it);
      // The bounds start at plus and minus kInfOut before loadedBounds fills them, and the
      // adjustments are always 0.0.
      double lo = -kInfOut, up = kInfOut;
      loadedBounds(a, it, &lo, &up);
      if (lb) lb[k] = lo;
      if (ub) ub[k] = up;
      if (lbAdj) lbAdj[k] = 0.0;
      if (ubAdj) ubAdj[k] = 0.0;
    }
    if (f) {
      char nm[512] = "";
      // The Leaving line shows the first item, or none when the range starts below 1.
      const int32_t shown = first >= 1 ? first : 0;
      if (shown) itemName(s, shown, nm, sizeof nm);
      f->setLeaving("Leaving KZVAR, Fnct Value %d Rc %d %s %s Act %g Dual %g", a.fnValue, a.irc, kindText(s, shown),
                    nm, shown ? activityOf(a, shown) : 0.0, shown ? dualOf(a, shown) : 0.0);
    }
  });
}

static int16_t storeName(int16_t len, char* names, int32_t position, const char* text) {
  // A null array, a length of zero or less, or a negative position is ignored, and the return is
  // still 0.
  if (!names || len <= 0 || position < 0) return 0;
  // Slots are len bytes apart and the offset is computed in 64 bits; len 8 at position 2 starts at
  // byte 16.
  char* slot = names + static_cast<int64_t>(position) * len;
  int n = 0;
  if (text)
    while (n < len && text[n] != '\0') {
      slot[n] = text[n];
      ++n;
    }
  // The text is cut at len and padded with blanks, with no terminator: "ABC" in an 8-byte slot
  // becomes "ABC" and five blanks.
  for (; n < len; ++n) slot[n] = ' ';
  return 0;
}

extern "C" KZ_API int16_t KZSTONAM(int16_t len, char* names, int32_t position, const char* text) {
  // This export takes no block, so it runs without any area state.
  return exportEntry(kEntryNoBlock, int16_t{1}, [&] { return storeName(len, names, position, text); });
}
