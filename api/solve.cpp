// KZSOLV: the entry frame around the solve (solve/solve_driver.cpp).
#include "api/entry.h"
#include "lp/basis.h"
#include "results/reports.h"
#include "solve/solve.h"

using namespace kz;

extern "C" KZ_API int16_t KZSOLV(KZOSL* rc, int16_t* modsts, int16_t* solsts) {
  // The area is kept only when the body ran to its end; after the frame has closed, the solve code
  // is stored in the caller's block and the solve thread is released.
  ModelArea* area = nullptr;
  const int16_t fv = runEntry(rc, "KZSOLV", kEntryDefault, [&](Frame& f) {
    ModelArea& a = f.area();
    LpState& L = lpState(a);
    f.enter("Entering KZSOLV, KZOSL %p Rc %d SOLVE %d modsts %p solsts %p Mem %ld  ", static_cast<void*>(rc),
            f.block()->rc, a.solves + 1, static_cast<void*>(modsts), static_cast<void*>(solsts),
            static_cast<long>(a.pool.freeBytes));
    solveEntry(f.block(), a, modsts, solsts, &solutionReports);
    f.setLeaving("Leaving KZSOLV, Fnct Value %d Rc %d ModSts %d SolSts %d Mem %ld ", a.fnValue, a.irc, L.modSts,
                 L.solSts, static_cast<long>(a.pool.freeBytes));
    area = &a;
  });
  if (area) {
    storeSolveCode(rc, *area);
    releaseSolveThread(*area);
  }
  return fv;
}
