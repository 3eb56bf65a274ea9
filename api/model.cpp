// KZSRCC, KZRCCI, KZRCCM, KZOK, KZMODEL, KZSETSC, KZGETSC and KZUNDO: the
// entry frames and argument checks around the work in model/ (triplets,
// model check and record, coefficient change, undo).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/clp.h"
#include "api/entry.h"
#include "frame/platform.h"
#include "lp/basis.h"
#include "model/coef_change.h"
#include "model/model_check.h"
#include "model/triplets.h"
#include "model/undo.h"

using namespace kz;

namespace {

// Applies an environment variable's text as an option line.
bool environmentLine(ModelArea& a, const char* variable) {
  // An unset or empty variable counts as success; otherwise success only when the option line
  // returns 0.
  const char* text = std::getenv(variable);
  if (!text || !*text) return true;
  return applyOptionLine(a, text) == 0;
}

}  // namespace

extern "C" KZ_API int16_t KZSRCC(KZOSL* rc, int32_t row, int32_t column, int32_t* nonzero, int32_t* rownos,
                                 int32_t* colnos, double* a, int32_t* colptr, int16_t order, int16_t dupl) {
  return runEntry(rc, "KZSRCC", kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    const int32_t base = ar.indexBase[0];
    f.enter("Entering KZSRCC, KZOSL %p Rc %ld Row %ld column %ld nonzero %ld Fortran %d Mem %ld ",
            static_cast<void*>(rc), static_cast<long>(f.block()->rc), static_cast<long>(row),
            static_cast<long>(column), static_cast<long>(nonzero ? *nonzero : 0), base,
            static_cast<long>(ar.pool.freeBytes));
    f.enter("rownos %p colnos %p a %p colptr %p order %d dupl %d ", static_cast<void*>(rownos),
            static_cast<void*>(colnos), static_cast<void*>(a), static_cast<void*>(colptr), order, dupl);
    ar.fnValue = 0;
    // The checks run in this order and the first failure ends the call. Null pointers give 904 to
    // 908 plus the index base, so a one-based caller with a null colnos gets 907.
    if (row <= 0) return f.fail(301);
    if (column <= 0) return f.fail(302);
    // nonzero is tested for null before the dereference below; the trace line above already guards
    // it with a ternary.
    if (!nonzero) return f.fail(904 + base);
    if (!rownos) return f.fail(905 + base);
    if (!colnos) return f.fail(906 + base);
    if (!a) return f.fail(907 + base);
    if (!colptr) return f.fail(908 + base);
    // A count of zero or less reuses the null-pointer code 904 plus base; order outside 0 to 10
    // and dupl outside 0 to 1 follow with 909 and 910 plus base.
    if (*nonzero <= 0) return f.fail(904 + base);
    if (order > 10 || order < 0) return f.fail(909 + base);
    if (dupl > 1 || dupl < 0) return f.fail(910 + base);
    // Any nonzero result of sortTriplets becomes the error code as it stands.
    if (int32_t code = sortTriplets(ar, row, column, nonzero, rownos, colnos, a, colptr, order, dupl, base))
      return f.fail(code);
  });
}

extern "C" KZ_API int16_t KZRCCI(KZOSL* rc, const char* RowName, const char* ColName, const double* Coef,
                                 int16_t RowNameSize, int16_t ColNameSize, int32_t Elem, int32_t maxrow,
                                 int32_t maxcol, int32_t maxnonzeros, int16_t uselast) {
  return runEntry(rc, "KZRCCI", kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    f.enter("Entering KZRCCI, KZOSL %p Rc %d Mem %ld ", static_cast<void*>(rc), f.block()->rc,
            static_cast<long>(ar.pool.freeBytes));
    f.enter("RowName %p ColName %p Coef %p Elem %d ", static_cast<const void*>(RowName),
            static_cast<const void*>(ColName), static_cast<const void*>(Coef), Elem);
    f.enter("RowName Size %d ColName Size %d ", RowNameSize, ColNameSize);
    f.enter("maxrow %d maxcol %d maxnonzeros %d", maxrow, maxcol, maxnonzeros);
    f.enter("uselast %d ", uselast);
    // The KZRCCICLP text is applied only in sequence states 2 to 99, and its failure returns
    // before building; in other states it is skipped and the build still runs.
    if (ar.irc >= 2 && ar.irc <= 99 && !environmentLine(ar, "KZRCCICLP")) return;
    // The undo result is not checked here, unlike in KZRCCM.
    if (ar.irc == 4 || ar.irc == 6) undoModel(ar, true);  // the loaded model gives the caller's arrays back first
    buildTriplets(ar, RowName, ColName, Coef, RowNameSize, ColNameSize, Elem, maxrow, maxcol, maxnonzeros, uselast);
    const TripletStore* t = tripletStore(ar);
    // The counts and limits print as 0 when no triplet store exists.
    f.setLeaving("Leaving KZRCCI, Fnct Value %d Rc %d Row %d/%d Col %d/%d Nonzro %d/%d Mem %ld ", ar.fnValue,
                 ar.irc, t ? t->rows : 0, t ? t->rowCap : 0, t ? t->cols : 0, t ? t->colCap : 0,
                 t ? t->entries : 0, t ? t->structCap : 0, static_cast<long>(ar.pool.freeBytes));
  });
}

extern "C" KZ_API int16_t KZRCCM(KZOSL* rc, const char* RowName, const char* ColName, const double* Coef,
                                 int32_t Elem, int16_t uselast) {
  return runEntry(rc, "KZRCCM", kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    f.enter("Entering KZRCCM, KZOSL %p Rc %d Mem %ld ", static_cast<void*>(rc), f.block()->rc,
            static_cast<long>(ar.pool.freeBytes));
    // Outside sequence states 2 to 99 the call only sets function value 1; no error code is
    // stored.
    if (ar.irc < 2 || ar.irc > 99) {
      ar.fnValue = 1;
      return;
    }
    if (!environmentLine(ar, "KZRCCMCLP")) return;
    // The limits in force before the change are logged first.
    if (const TripletStore* t = tripletStore(ar)) {
      f.enter("Previously defined limits:");
      f.enter("...RowName Size %d ColName Size %d ", t->rnlen, t->cnlen);
      f.enter("...maxrow %ld maxcol %ld maxnonzeros %ld", static_cast<long>(t->rowCap),
              static_cast<long>(t->colCap), static_cast<long>(t->structCap));
      f.enter("...Cur Problem: Rows %d Column %d NonZero %d", t->rows, t->cols, t->entries);
    }
    // A nonzero undo result stops the change.
    if ((ar.irc == 4 || ar.irc == 6) && undoModel(ar, true) != 0) return;
    changeTriplets(ar, RowName, ColName, Coef, Elem, uselast);
    const TripletStore* t = tripletStore(ar);
    f.setLeaving("Leaving KZRCCM, Fnct Value %d Rc %d Row %d/%d Col %d/%d Nonzro %d/%d LastTime %d CumTime %d Mem %ld ",
                 ar.fnValue, ar.irc, t ? t->rows : 0, t ? t->rowCap : 0, t ? t->cols : 0, t ? t->colCap : 0,
                 t ? t->entries : 0, t ? t->structCap : 0, f.block()->lastMs, f.block()->totalMs,
                 static_cast<long>(ar.pool.freeBytes));
  });
}

extern "C" KZ_API int16_t KZUNDO(KZOSL* rc) {
  return runEntry(rc, "KZUNDO", kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    f.enter("Entering KZUNDO, KZOSL %p Rc %d Mem %ld ", static_cast<void*>(rc), f.block()->rc,
            static_cast<long>(ar.pool.freeBytes));
    // Passes false where KZRCCI and KZRCCM pass true.
    undoModel(ar, false);
    f.setLeaving("Leaving KZUNDO, Fnct Value %d Rc %d Mem %ld ", ar.fnValue, ar.irc,
                 static_cast<long>(ar.pool.freeBytes));
  });
}

extern "C" KZ_API int16_t KZSETSC(KZOSL* rc, int32_t r, int32_t col, double amount) {
  return runEntry(rc, "KZSETSC", kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    f.enter("Entering KZSETSC, KZOSL %p Rc %d r %d c %d  Amt %g Mem %ld ", static_cast<void*>(rc), f.block()->rc,
            r, col, amount, static_cast<long>(ar.pool.freeBytes));
    // old starts at 0, so the leaving line shows 0 unless setCoefficient writes it.
    double old = 0.0;
    setCoefficient(ar, r, col, amount, &old);
    f.setLeaving("Leaving KZSETSC, Fnct Value %d Rc %d Old %g New %g ", ar.fnValue, ar.irc, old, amount);
  });
}

extern "C" KZ_API int16_t KZGETSC(KZOSL* rc, int32_t mode, int32_t* r, int32_t* col, double* value) {
  return runEntry(rc, "KZGETSC", kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    f.enter("Entering KZGETSC, KZOSL %p Rc %d Mode %d A(r) %p A(c) %p A(Amt) %p ", static_cast<void*>(rc),
            f.block()->rc, mode, static_cast<void*>(r), static_cast<void*>(col), static_cast<void*>(value));
    // The trace state is passed on so getCoefficient knows whether tracing is on.
    getCoefficient(ar, mode, r, col, value, f.traced());
    // A null output pointer is shown as 0.
    f.setLeaving("Leaving KZGETSC, Fnct Value %d Rc %d Row %d Col %d Coef %g ", ar.fnValue, ar.irc, r ? *r : 0,
                 col ? *col : 0, value ? *value : 0.0);
  });
}

extern "C" KZ_API int16_t KZOK(KZOSL* rc, int32_t row, int32_t column, int32_t nonzero, double* a, int32_t* rownos,
                               int32_t* colptr, double* bndmin, double* bndmax, int32_t* status, void* colnam) {
  return runEntry(rc, "KZOK", kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    f.enter("Entering KZOK, KZOSL %p Rc %ld Internal RC %d row %d column %d nonzero %d Mem %ld ",
            static_cast<void*>(rc), static_cast<long>(f.block()->rc), ar.irc, row, column, nonzero,
            static_cast<long>(ar.pool.freeBytes));
    f.enter("a %p rownos %p colptr %p bndmin %p bndmax %p", static_cast<void*>(a), static_cast<void*>(rownos),
            static_cast<void*>(colptr), static_cast<void*>(bndmin), static_cast<void*>(bndmax));
    f.enter("status %p colnam %p ", static_cast<void*>(status), colnam);
    // Below sequence state 2 the check fails with 117.
    if (ar.irc < 2) {
      f.fail(117);
    } else {
      CheckArgs g{row, column, nonzero, a, rownos, colptr, bndmin, bndmax, status, colnam};
      const int32_t saved = ar.irc;
      const int32_t code = checkModel(ar, g);
      if (code) {
        f.fail(code);
      } else {
        // A passing check puts the return code back to its value before checkModel, so the model's
        // state survives.
        ar.irc = saved;
        ar.fnValue = 0;
      }
    }
    f.setLeaving("Leaving KZOK, Fnct Value %d Rc %ld Mem %ld ", ar.fnValue, static_cast<long>(ar.irc),
                 static_cast<long>(ar.pool.freeBytes));
  });
}

extern "C" KZ_API int16_t KZMODEL(KZOSL* rc, void* record) {
  return runEntry(rc, "KZMODEL", kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    f.enter("Entering KZMODEL, KZOSL %p Rc %d kzmodel %p Req Size %d Mem %d ", static_cast<void*>(rc),
            f.block()->rc, record, kModelRecordBytes, static_cast<int>(ar.pool.freeBytes));
    // A null record fails with 902 plus the index base.
    if (!record) return f.fail(902 + ar.indexBase[0]);
    const LpState* L = lpStateIf(ar);
    const ModelStore& s = ar.store;
    double objective = 0.0;
    // The objective is reported only for a valid solution on a loaded store, the iterations only
    // after at least one solve with an LP state.
    if (ar.solution.valid && s.loaded) objective = ar.solution.objective;
    const int32_t iterations = L && ar.solves > 0 ? L->iterations : 0;
    const uint64_t alive = plat::tickMs() - ar.openTick;
    // Percent of time since the open spent inside the library, capped at 100; under 1 ms counts as
    // 100, which also avoids dividing by zero. Example: alive 20000 ms and totalMs 5000 give 25.
    const int32_t percent =
        alive < 1 ? 100 : static_cast<int32_t>(std::min<uint64_t>(100, 100ull * static_cast<uint32_t>(f.block()->totalMs) / alive));
    fillModelRecord(ar, static_cast<unsigned char*>(record), objective, iterations, percent);
    ar.fnValue = 0;
    int32_t words[2];
    // The leaving line reads back from the filled record with memcpy, which needs no alignment:
    // the four bytes at offset 80 are printed as Column, those at 104 as Row and those at 40 as
    // Nonzero.
    std::memcpy(words, static_cast<unsigned char*>(record) + 80, 4);
    std::memcpy(words + 1, static_cast<unsigned char*>(record) + 104, 4);
    int32_t nz = 0;
    std::memcpy(&nz, static_cast<unsigned char*>(record) + 40, 4);
    f.setLeaving("Exiting KZMODEL, Fnct %d Rc %d Row %d Column %d Nonzero %d", ar.fnValue, ar.irc, words[1], words[0],
                 nz);
  });
}
