// KZMPSQP, KZMPSI and KZMPSF: the entry frames around the MPS reader
// (model/mps.cpp).
#include <cstdio>
#include <cstring>

#include "api/entry.h"
#include "frame/output.h"
#include "model/mps.h"
#include "model/store_ops.h"

using namespace kz;

namespace {

// A read is allowed only while the area's internal code lies between 2 and 99 inclusive; outside
// that range the entry sets function value 1 and neither checks the arguments nor reads the file.
bool stateAllowsRead(const ModelArea& a) { return a.irc >= 2 && a.irc <= 99; }

// The file name as the trace line shows it: up to 256 characters.
void traceName(const char* given, bool dollarEnds, char* out, int cap) {
  // Copying stops at the first of 256 characters, cap minus one, a terminator, or a '$' when
  // dollarEnds is set, so "model.mps$" shows as "model.mps"; a null name gives an empty, still
  // terminated, string.
  int n = 0;
  if (given)
    while (n < 256 && n < cap - 1 && given[n] != '\0' && !(dollarEnds && given[n] == '$')) {
      out[n] = given[n];
      ++n;
    }
  out[n] = '\0';
}

// The request of the arguments all three readers share.
MpsRequest request(const char* filenam, int32_t* row, int32_t* column, int32_t* nonzero, double* a, int32_t* rownos,
                   int32_t* colptr, double* bndmin, double* bndmax, int32_t* status, char* colnam, int32_t maxrow,
                   int32_t maxcol, int32_t maxnon) {
  // Only the fields shared by all three readers are filled here; each entry then sets its own
  // quadratic or format fields on the copy it gets back.
  MpsRequest q;
  q.fileName = filenam;
  q.row = row;
  q.column = column;
  q.nonzero = nonzero;
  q.a = a;
  q.rownos = rownos;
  q.colptr = colptr;
  q.bndmin = bndmin;
  q.bndmax = bndmax;
  q.status = status;
  q.names = colnam;
  q.maxrow = maxrow;
  q.maxcol = maxcol;
  q.maxnon = maxnon;
  return q;
}

// KZMPSQP and KZMPSI share the body; KZMPSI names its own capacity
// arguments (13 to 15) in the argument codes.
int16_t freeFormatEntry(KZOSL* rc, const char* routine, MpsRequest& q, bool viaMpsi) {
  // The index base decides the name's end marker: with base 1 a '$' ends the file name both in the
  // trace line and, through q.dollarEnds, in the reader.
  return runEntry(rc, routine, kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    const bool fortran = ar.indexBase[0] == 1;
    q.dollarEnds = fortran;
    // Room for the 256 shown characters plus the terminator.
    char shown[260];
    traceName(q.fileName, fortran, shown, sizeof shown);
    f.enter("Entering %s, KZOSL %p Rc %ld filenam %s row %p column %p nonzero %p Mem %ld ", routine,
            static_cast<void*>(rc), static_cast<long>(f.block()->rc), shown, static_cast<void*>(q.row),
            static_cast<void*>(q.column), static_cast<void*>(q.nonzero), static_cast<long>(ar.pool.freeBytes));
    f.enter("a %p rownos %p colptr %p bndmin %p bndmax %p", static_cast<void*>(q.a), static_cast<void*>(q.rownos),
            static_cast<void*>(q.colptr), static_cast<void*>(q.bndmin), static_cast<void*>(q.bndmax));
    f.enter("status %p colnam %p maxqp %d maxrow %ld maxcol %d maxnon %d ", static_cast<void*>(q.status),
            static_cast<void*>(q.names), q.maxqp, static_cast<long>(q.maxrow), q.maxcol, q.maxnon);
    // The steps run in a fixed order: state check, then argument check, then the read, so a read
    // never starts on arguments that failed their check.
    if (!stateAllowsRead(ar)) {
      ar.fnValue = 1;
    } else if (int32_t code = mpsArgumentCode(q, false)) {
      // KZMPSI lacks the five quadratic arguments that sit before maxrow in KZMPSQP, so codes from
      // 918 up move down by five to match its own argument positions: a bad maxrow reported as 918
      // becomes 913.
      if (viaMpsi && code >= 918) code -= 5;
      // The index base is added to the code, so with base 1 the 913 above is reported as 914.
      f.fail(code + ar.indexBase[0]);
    } else {
      ar.fnValue = 0;
      readMpsFile(ar, q, nullptr);
    }
    // Each output pointer is read only when non-null; a null one shows as 0 in the Leaving line.
    f.setLeaving("Leaving %s, Fnct Value %d Rc %ld Row %d Col %d Nonzro %d noQp %d Mem %ld ", routine, ar.fnValue,
                 static_cast<long>(ar.irc), q.row ? *q.row : 0, q.column ? *q.column : 0,
                 q.nonzero ? *q.nonzero : 0, q.noqp ? *q.noqp : 0, static_cast<long>(ar.pool.freeBytes));
  });
}

}  // namespace

extern "C" KZ_API int16_t KZMPSQP(KZOSL* rc, const char* filenam, int32_t* row, int32_t* column, int32_t* nonzero,
                                  double* a, int32_t* rownos, int32_t* colptr, double* bndmin, double* bndmax,
                                  int32_t* status, char* colnam, int32_t* noqp, int32_t* QpColOne, int32_t* QpColTwo,
                                  double* QpCoef, int32_t maxqp, int32_t maxrow, int32_t maxcol, int32_t maxnon) {
  // KZMPSQP passes the caller's quadratic arrays and limit, and its codes keep their numbering
  // because viaMpsi is false.
  MpsRequest q =
      request(filenam, row, column, nonzero, a, rownos, colptr, bndmin, bndmax, status, colnam, maxrow, maxcol, maxnon);
  q.noqp = noqp;
  q.qpCol1 = QpColOne;
  q.qpCol2 = QpColTwo;
  q.qpCoef = QpCoef;
  q.maxqp = maxqp;
  return freeFormatEntry(rc, "KZMPSQP", q, false);
}

extern "C" KZ_API int16_t KZMPSI(KZOSL* rc, const char* filenam, int32_t* row, int32_t* column, int32_t* nonzero,
                                 double* a, int32_t* rownos, int32_t* colptr, double* bndmin, double* bndmax,
                                 int32_t* status, char* colnam, int32_t maxrow, int32_t maxcol, int32_t maxnon) {
  // The local count gives the reader and the Leaving line a non-null target for the quadratic
  // count, and maxqp 0 allows no quadratic entries.
  int32_t noqp = 0;
  MpsRequest q =
      request(filenam, row, column, nonzero, a, rownos, colptr, bndmin, bndmax, status, colnam, maxrow, maxcol, maxnon);
  q.noqp = &noqp;
  q.maxqp = 0;
  return freeFormatEntry(rc, "KZMPSI", q, true);
}

extern "C" KZ_API int16_t KZMPSF(KZOSL* rc, const char* filenam, int32_t* row, int32_t* column, int32_t* nonzero,
                                 double* a, int32_t* rownos, int32_t* colptr, double* bndmin, double* bndmax,
                                 int32_t* status, char* colnam, int32_t maxrow, int32_t maxcol, int32_t maxnon) {
  // KZMPSF always treats '$' as the end of the name, whatever the index base, and turns off the
  // objective sense, quadratic and SOS sections for the fixed format.
  MpsRequest q =
      request(filenam, row, column, nonzero, a, rownos, colptr, bndmin, bndmax, status, colnam, maxrow, maxcol, maxnon);
  q.dollarEnds = true;
  q.format = MpsFormat::kFixed;
  q.objsense = false;
  q.quadratic = false;
  q.sos = false;
  return runEntry(rc, "KZMPSF", kEntryDefault, [&](Frame& f) {
    ModelArea& ar = f.area();
    char shown[260];
    traceName(filenam, true, shown, sizeof shown);
    f.enter("Entering KZMPSF, KZOSL %p Rc %ld filenam %s row %p column %p nonzero %p Mem %ld ",
            static_cast<void*>(rc), static_cast<long>(f.block()->rc), shown, static_cast<void*>(row),
            static_cast<void*>(column), static_cast<void*>(nonzero), static_cast<long>(ar.pool.freeBytes));
    f.enter("status %p colnam %p maxrow %ld maxcol %ld maxnon %ld ", static_cast<void*>(status),
            static_cast<void*>(colnam), static_cast<long>(maxrow), static_cast<long>(maxcol),
            static_cast<long>(maxnon));
    if (!stateAllowsRead(ar)) {
      ar.fnValue = 1;
    } else if (int32_t code = mpsArgumentCode(q, true)) {
      f.fail(code + ar.indexBase[0]);
    } else {
      // The 8-character name lengths are stored in the area's options and nothing here restores
      // them after the read.
      ar.fnValue = 0;
      // Fixed fields: names of 8 characters.
      ar.opt.colNameLen = 8;
      ar.opt.rowNameLen = 8;
      readMpsFile(ar, q, nullptr);
    }
    // Unlike the free-format entries, this Leaving line has no quadratic count.
    f.setLeaving("Leaving KZMPSF, Fnct Value %d Rc %ld Row %d Col %d Nonzro %d Mem %ld ", ar.fnValue,
                 static_cast<long>(ar.irc), row ? *row : 0, column ? *column : 0, nonzero ? *nonzero : 0,
                 static_cast<long>(ar.pool.freeBytes));
  });
}
