// KZSOLVADDLIST and KZSOLVLIST: the entry frames around the solve lists
// (solve/solve_list.cpp).
#include "api/entry.h"
#include "results/reports.h"
#include "solve/solve_list.h"

using namespace kz;

extern "C" KZ_API int16_t KZSOLVADDLIST(KZOSL* rc, int32_t refNum, KZOSL* rc_add) {
  return runEntry(rc, "KZSOLVADDLIST", kEntryDefault, [&](Frame& f) {
    ModelArea& a = f.area();
    f.enter("Entering KZSOLVADDLIST, Fnct Value %d Rc %d Addr(rc) %p refNum %d Addr(rc_add) %p", a.fnValue,
            f.block()->rc, static_cast<void*>(rc), refNum, static_cast<void*>(rc_add));
    a.fnValue = 0;
    // A null rc_add fails with 903 plus the index base; the caller's own block is added without
    // tracing, and any other block must resolve to an open area or the call fails with 903.
    if (!rc_add) {
      f.fail(903 + a.indexBase[0]);
    } else if (rc_add == rc || rc_add == f.block()) {
      solveListAdd(a, f.block(), refNum, f.block(), a, false);
    } else {
      const ResolvedBlock rb = resolveBlock(rc_add);
      if (!rb.block || !rb.area) {
        f.fail(903);
      } else {
        solveListAdd(a, f.block(), refNum, rb.block, modelArea(*rb.area), f.traced());
      }
    }
    f.setLeaving("Leaving KZSOLVADDLIST, Fnct Value %d Rc %d  frc %d Mem %d ", a.fnValue, a.irc,
                 rc_add ? rc_add->rc : 0, static_cast<int>(a.pool.freeBytes));
  });
}

extern "C" KZ_API int16_t KZSOLVLIST(KZOSL* rc, int32_t* refNum, KZOSL** finished) {
  return runEntry(rc, "KZSOLVLIST", kEntryDefault, [&](Frame& f) {
    ModelArea& a = f.area();
    f.enter("Entering KZSOLVLIST, Fnct Value %d Rc %d  ", a.fnValue, f.block()->rc);
    a.fnValue = 0;
    // The member stays at its defaults when an argument check fails, so the Leaving line then
    // shows those default values.
    FinishedMember m;
    // A null refNum fails with 902 and a null finished with 903, each plus the index base;
    // otherwise the next finished member is written to both outputs.
    if (!refNum) {
      f.fail(902 + a.indexBase[0]);
    } else if (!finished) {
      f.fail(903 + a.indexBase[0]);
    } else {
      solveListNext(a, &solutionReports, m);
      *refNum = m.refNum;
      *finished = m.block;
    }
    f.setLeaving("Leaving KZSOLVLIST, Fnct Value %d Rc %d RefNum %d Finished %p frc %d Mem %d ", a.fnValue, a.irc,
                 m.refNum, static_cast<void*>(m.block), m.block ? m.block->rc : 0, static_cast<int>(a.pool.freeBytes));
  });
}
