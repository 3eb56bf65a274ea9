// KZLOAD and KZLOADQP: the entry frames around the load (solve/load.cpp).
#include "api/entry.h"
#include "model/load.h"
#include "model/seams.h"
#include "model/settings.h"
#include "solve/load.h"

using namespace kz;

// The first trace line marks a one-based index base as FORTRAN and the second says whether triplet
// mode is on; loadClassic then sets the function value and return code shown on leaving, where Row
// and Col are the caller's arguments.
extern "C" KZ_API int16_t KZLOAD(KZOSL* rc, int32_t row, int32_t column, double* a, int32_t* rownos,
                                 int32_t* colptr, double* bndmin, double* bndmax, int32_t* status, void* colnam) {
  return runEntry(rc, "KZLOAD", kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    f.enter("Entering KZLOAD, KZOSL %p Rc %d Row %d column %d a %p rownos %p colptr %p %s Mem %ld",
            static_cast<void*>(rc), f.block()->rc, row, column, static_cast<void*>(a), static_cast<void*>(rownos),
            static_cast<void*>(colptr), ar.indexBase[0] == 1 ? "FORTRAN" : "",
            static_cast<long>(ar.pool.freeBytes));
    f.enter("bndmin %p bndmax %p status %p colnam %p %s", static_cast<void*>(bndmin), static_cast<void*>(bndmax),
            static_cast<void*>(status), colnam, tripletMode(ar) ? "RCCStyle" : "ClassicStyle");
    loadClassic(ar, LoadArgs::arrays(row, column, a, rownos, colptr, bndmin, bndmax, status, colnam));
    f.setLeaving("Leaving KZLOAD, Fnct Value %d Rc %d Row %d Col %d Mem %ld ", ar.fnValue, ar.irc, row, column,
                 static_cast<long>(ar.pool.freeBytes));
  });
}

// Takes KZLOAD's arrays plus NoOfQPPoints quadratic terms, each given by QpColOne, QpColTwo and
// QpCoef at the same position.
extern "C" KZ_API int16_t KZLOADQP(KZOSL* rc, int32_t row, int32_t column, double* a, int32_t* rownos,
                                   int32_t* colptr, double* bndmin, double* bndmax, int32_t* status, void* name,
                                   int32_t NoOfQPPoints, int32_t* QpColOne, int32_t* QpColTwo, double* QpCoef) {
  return runEntry(rc, "KZLOADQP", kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    f.enter("Entering KZLOADQP, KZOSL %p Rc %d Row %d column %d a %p rownos %p colptr %p Mem %d",
            static_cast<void*>(rc), f.block()->rc, row, column, static_cast<void*>(a), static_cast<void*>(rownos),
            static_cast<void*>(colptr), static_cast<int>(ar.pool.freeBytes));
    f.enter("bndmin %p bndmax %p status %p name %p Style %d", static_cast<void*>(bndmin),
            static_cast<void*>(bndmax), static_cast<void*>(status), name, ar.store.fromMps ? 1 : 0);
    f.enter("NoOfQPPoints %d QpColOne %p QpColTwo %p QpCoef %p DiagFactor %g", NoOfQPPoints,
            static_cast<void*>(QpColOne), static_cast<void*>(QpColTwo), static_cast<void*>(QpCoef),
            qpDiagFactor(ar));
    // The base arguments go through the same LoadArgs::arrays as KZLOAD; only the quadratic fields
    // are added before loadQuadratic, and they are not checked here.
    LoadArgs g = LoadArgs::arrays(row, column, a, rownos, colptr, bndmin, bndmax, status, name);
    g.qpTerms = NoOfQPPoints;
    g.qpCol1 = QpColOne;
    g.qpCol2 = QpColTwo;
    g.qpCoef = QpCoef;
    loadQuadratic(ar, g);
    f.setLeaving("Leaving KZLOADQP, Fnct Value %d Rc %ld Row %d Col %d  Mem %d", ar.fnValue,
                 static_cast<long>(ar.irc), row, column, static_cast<int>(ar.pool.freeBytes));
  });
}
