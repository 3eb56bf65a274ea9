// KZANAL, KZANALA, KZANALAX, KZANALB, KZPHI, KZBIA, KZCBIA and KZCPHI: the
// entry frame, the argument checks and the caller's conventions around the
// sensitivity analysis of results/ranging.
#include "api/entry.h"
#include "model/store_ops.h"
#include "results/ranging.h"

using namespace kz;

namespace {

// A loaded or solved model (internal return code 4 to 6).
bool analysable(const ModelArea& a) { return a.irc >= 4 && a.irc <= 6 && a.store.loaded; }

// The item a caller's number stands for (-1: the last found item), or 0.
int32_t itemOf(const ModelStore& s, int32_t c) {
  const int64_t i = c == -1 ? s.lastFound : int64_t{c} + 1 - s.indexBase;
  return i >= 1 && i <= s.total ? static_cast<int32_t>(i) : 0;
}

// Runs a routine in the entry frame. An argument code goes to the caller's
// block while the area keeps its sequence state, so that the next call
// still finds the solved model.
template <class Body>
int16_t analysisEntry(KZOSL* rc, const char* routine, Body&& body) {
  const ResolvedBlock rb = resolveBlock(rc);
  const int32_t state = rb.area ? rb.area->irc : 0;
  const int16_t fv = runEntry(rc, routine, kEntryDefault, body);
  if (rb.area && rb.area->irc >= 902 && rb.area->irc <= 906) rb.area->irc = state;
  return fv;
}

// Whether the routine may go on: a loaded or solved model (else function
// value 1, the return code as it was) and, for the tableau routines, both
// output arrays (903 and 904 plus the index base name the missing one).
bool mayAnalyse(Frame& f, bool first = true, bool second = true) {
  ModelArea& a = f.area();
  if (!analysable(a)) {
    a.fnValue = 1;
    return false;
  }
  if (!first || !second) {
    f.fail((first ? 904 : 903) + a.store.indexBase);
    return false;
  }
  return true;
}

const char* kindText(const ModelStore& s, int32_t i) { return i == 0 ? "" : (i <= s.n ? "Col" : "Row"); }

// The Leaving line of the ranging routines.
void leaveRanging(Frame& f, const char* routine, int32_t i) {
  ModelArea& a = f.area();
  char name[512] = "";
  if (i) itemName(a.store, i, name, sizeof name);
  f.setLeaving("Leaving %s, Fnct Value %d Rc %d %s %s Mem %ld ", routine, a.fnValue, a.irc, kindText(a.store, i),
               name, static_cast<long>(a.pool.freeBytes));
}

// KZANAL and KZANALA (and KZANALAX with the objectives).
int16_t rangingEntry(KZOSL* rc, const char* routine, bool cost, int32_t c, int32_t* lindex, double* lamt,
                     double* lobj, int32_t* hindex, double* hamt, double* hobj) {
  return analysisEntry(rc, routine, [&](Frame& f) {
    ModelArea& a = f.area();
    a.fnValue = 0;
    f.enter("Entering %s, KZOSL %p Rc %d c %d lindex %p lamt %p hindex %p hamt %p Mem %ld ", routine,
            static_cast<void*>(rc), f.block()->rc, c, static_cast<void*>(lindex), static_cast<void*>(lamt),
            static_cast<void*>(hindex), static_cast<void*>(hamt), static_cast<long>(a.pool.freeBytes));
    if (!mayAnalyse(f)) return;
    const int32_t i = itemOf(a.store, c);
    if (!i) {
      a.fnValue = 1;
      return;
    }
    const Range r = cost ? costRange(a, i) : activityRange(a, i);
    if (lindex) *lindex = r.lowIndex;
    if (lamt) *lamt = r.low;
    if (lobj) *lobj = r.lowObjective;
    if (hindex) *hindex = r.highIndex;
    if (hamt) *hamt = r.high;
    if (hobj) *hobj = r.highObjective;
    leaveRanging(f, routine, i);
  });
}

}  // namespace

extern "C" KZ_API int16_t KZANAL(KZOSL* rc, int32_t c, int32_t* lindex, double* lamt, int32_t* hindex,
                                 double* hamt) {
  return rangingEntry(rc, "KZANAL", true, c, lindex, lamt, nullptr, hindex, hamt, nullptr);
}

extern "C" KZ_API int16_t KZANALA(KZOSL* rc, int32_t c, int32_t* lindex, double* lamt, int32_t* hindex,
                                  double* hamt) {
  return rangingEntry(rc, "KZANALA", false, c, lindex, lamt, nullptr, hindex, hamt, nullptr);
}

extern "C" KZ_API int16_t KZANALAX(KZOSL* rc, int32_t c, int32_t* lindex, double* lamt, double* lobj,
                                   int32_t* hindex, double* hamt, double* hobj) {
  return rangingEntry(rc, "KZANALAX", false, c, lindex, lamt, lobj, hindex, hamt, hobj);
}

extern "C" KZ_API int16_t KZANALB(KZOSL* rc, int32_t c, int32_t* index, double* amt, double* obj) {
  return analysisEntry(rc, "KZANALB", [&](Frame& f) {
    ModelArea& a = f.area();
    a.fnValue = 0;
    f.enter("Entering KZANALB, KZOSL %p Rc %d c %d index %p  amt %p  obj %p   Mem %ld ", static_cast<void*>(rc),
            f.block()->rc, c, static_cast<void*>(index), static_cast<void*>(amt), static_cast<void*>(obj),
            static_cast<long>(a.pool.freeBytes));
    if (!mayAnalyse(f)) return;
    const int32_t i = itemOf(a.store, c);
    BoundMove m = boundMove(a, i);
    if (m.index == kMoveNotSimplex || m.index == kMoveNotOptimal || m.index == kMoveOutOfRange) {
      // Without a simplex solution the range check comes after the
      // solution checks; an item out of range is reported by its code.
      m.amount = m.objective = 0.0;
    }
    if (index) *index = m.index;
    if (amt) *amt = m.amount;
    if (obj) *obj = m.objective;
    f.setLeaving("Leaving KZANALB, Fnct Value %d Rc %ld Mem %ld ", a.fnValue, static_cast<long>(a.irc),
                 static_cast<long>(a.pool.freeBytes));
  });
}

extern "C" KZ_API int16_t KZPHI(KZOSL* rc, double* y) {
  return analysisEntry(rc, "KZPHI", [&](Frame& f) {
    ModelArea& a = f.area();
    a.fnValue = 0;
    f.enter("Entering KZPHI, KZOSL %p Rc %d  y %p Mem %ld ", static_cast<void*>(rc), f.block()->rc,
            static_cast<void*>(y), static_cast<long>(a.pool.freeBytes));
    if (!mayAnalyse(f)) return;
    if (!y) {
      f.fail(902 + a.store.indexBase);
      return;
    }
    if (!simplexMultipliers(a, y)) {
      for (int32_t r = 0; r < a.store.m; ++r) y[r] = 0.0;
      a.fnValue = 1;
    }
    f.setLeaving("Leaving KZPHI, Fnct Value %d Rc %d ", a.fnValue, a.irc);
  });
}

extern "C" KZ_API int16_t KZBIA(KZOSL* rc, int32_t c, int32_t* index, double* values) {
  return analysisEntry(rc, "KZBIA", [&](Frame& f) {
    ModelArea& a = f.area();
    a.fnValue = 0;
    f.enter("Entering KZBIA KZOSL %p Rc %d C %d index %p y %p Mem %ld ", static_cast<void*>(rc), f.block()->rc, c,
            static_cast<void*>(index), static_cast<void*>(values), static_cast<long>(a.pool.freeBytes));
    if (!mayAnalyse(f, index != nullptr, values != nullptr)) return;
    const int32_t i = itemOf(a.store, c);
    if (!i || tableauColumn(a, i, index, values) == 0) a.fnValue = 1;
    char name[512] = "";
    if (i) itemName(a.store, i, name, sizeof name);
    f.setLeaving("Leaving KZBIA, %s Fnct Value %d Rc %d %s %s Mem %ld ", "", a.fnValue, a.irc,
                 kindText(a.store, i), name, static_cast<long>(a.pool.freeBytes));
  });
}

namespace {

int16_t tableauEntry(KZOSL* rc, const char* routine, int32_t c, int16_t* status, double* values) {
  return analysisEntry(rc, routine, [&](Frame& f) {
    ModelArea& a = f.area();
    a.fnValue = 0;
    f.enter("Entering %s, KZOSL %p Rc %d c %d status %p phi %p Mem %ld ", routine, static_cast<void*>(rc),
            f.block()->rc, c, static_cast<void*>(status), static_cast<void*>(values),
            static_cast<long>(a.pool.freeBytes));
    if (!mayAnalyse(f, status != nullptr, values != nullptr)) return;
    const int32_t i = itemOf(a.store, c);
    if (!i || !tableauVector(a, i, status, values)) a.fnValue = 1;
  });
}

}  // namespace

extern "C" KZ_API int16_t KZCBIA(KZOSL* rc, int32_t c, int16_t* status, double* values) {
  return tableauEntry(rc, "KZCBIA", c, status, values);
}

extern "C" KZ_API int16_t KZCPHI(KZOSL* rc, int32_t c, int16_t* status, double* values) {
  return tableauEntry(rc, "KZCPHI", c, status, values);
}
