/*
 * kz.h - the callable optimisation library, C interface.
 *
 * Every routine takes the caller's control block first and returns a 16-bit
 * function value: 0 for success, 1 for failure. The return code left in the
 * block's first word says more; KZMSG prints its text.
 */
#ifndef KZ_H
#define KZ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KZ_BUILDING_LIBRARY)
#define KZ_API __attribute__((visibility("default")))
#else
#define KZ_API
#endif

/* The control block: 23 32-bit words owned by the caller. */
typedef struct KZOSL {
  int32_t rc;            /* word 0: return code of the last call */
  int32_t size;          /* word 1: block size in bytes (92..920), else the shared block */
  int32_t magic;         /* word 2: 1234567890 while an area is open */
  int32_t reserved3[2];  /* words 3, 4 */
  int32_t totalMs;       /* word 5: milliseconds spent inside the library */
  int32_t lastMs;        /* word 6: milliseconds of the most recent counted call */
  int32_t area;          /* word 7: handle of the model area (not an address) */
  int32_t calls;         /* word 8: number of counted calls */
  int32_t reserved9[13]; /* words 9 to 21 */
  int32_t childMagic;    /* word 22: 1234567890 marks a library-built block */
} KZOSL;

#define KZ_MAGIC_OPEN   1234567890
#define KZ_MAGIC_CLOSED 1234567891
#define KZ_MAGIC_REUSE  1234567889

/* Area life, version and processors. */
KZ_API int16_t KZINIT(KZOSL* rc, int32_t use, int32_t reserve, int32_t handle, int32_t namestyle);
KZ_API int16_t KZDONE(KZOSL* rc);
KZ_API int16_t KZVERSION(KZOSL* rc);
KZ_API int32_t KZSETPROCESSORS(int32_t count);

/* Return codes and their texts. */
KZ_API int16_t KZMSG(KZOSL* rc);
KZ_API int16_t KZMSGINPUT(KZOSL* rc, int32_t key);

/* Message callback: called with the address of the 292-byte message record. */
typedef void (*KZMessageCallback)(void* record);
KZ_API int16_t KZRT2(KZOSL* rc, KZMessageCallback callback, void* record);

/* Progress callback: called with the address of the 160-byte progress
 * record (kz_records.h) at the start and end of a solve and as the solvers
 * progress, at most once per Set CBFREQUE seconds. record (may be null):
 * the caller's own record, whose word at byte 152 is handed back in the
 * library's. A null callback removes it. */
typedef void (*KZProgressCallback)(void* record);
KZ_API int16_t KZRT1(KZOSL* rc, KZProgressCallback callback, void* record);

/* Simplex hook, outside branch and bound only: called by the dual simplex
 * before its pivots (those that move the objective, and the first after
 * one that did, while no artificial bound is in use) with its current
 * point, and once at the end of a solve whose LP ended optimal, with the
 * final solution. m constraint rows, n columns; lower and upper: the
 * bounds of the columns (0..n-1), the objective row (n, +-1e200) and the
 * constraint rows (n+1..n+m) as the caller gave them; colDual (n) and
 * rowDual (m): the duals as KZDUAL reports them (of the current basis
 * during the iterations); objective: the objective value; stop: 0 on
 * entry; a non-zero value stored during the iterations stops the solve
 * (solver status 4), at the end it is not read. */
typedef void (*KZSimplexHook)(int32_t* m, int32_t* n, double* lower, double* upper, double* colDual,
                              double* rowDual, double* objective, int32_t* stop);
KZ_API int16_t KZRT3(KZOSL* rc, KZSimplexHook hook);

/* Branching hook of the integer search, called with the two context words
 * given to KZRT4: event 4 a new integer solution, 5 a node was evaluated
 * and is about to be branched, 7 every node interval (Strategy H[k]; 40
 * optimal node LPs by default, and at the node after the first integer
 * solution). columns: the column count; x: the column values of the node
 * (columns entries); objective: its objective (caller's sense); column: the
 * column about to be branched (event 5; the hook may store another
 * fractional column of the node there) or -1. Result: 0 continue, 1 stop
 * the search (solver status 4), 2 (event 7) the hook has stored a solution
 * in x and its objective in objective: when that objective beats the
 * incumbent, the values become the integer start, the integer columns are
 * fixed at them and the LP is solved on the model's own bounds; a feasible
 * result becomes the incumbent. */
typedef int32_t (*KZBranchHook)(void* env, void* data, int32_t event, int32_t columns, double* x,
                                double* objective, int32_t* column);
KZ_API int16_t KZRT4(KZOSL* rc, KZBranchHook hook, void* env, void* data);

/* Caller arrays, one element per column from the first column on, kept in
 * the caller's memory until replaced or cleared (null address):
 * 1 int16_t branching priorities (lower branches first; 16000 none),
 * 2 double integer increments, 3 double integer start values, 4 the
 * quadratic block, 5 int32_t discrete-set marks, 6 double scale factors of
 * every item (columns, the objective row, the rows) after a header of two
 * doubles that is not read. Code 0 mutes the message window and the
 * printed output for the rest of the area's life (address not read). */
KZ_API int16_t KZSETA(KZOSL* rc, int16_t code, void* address);

/* Prints the solution reports the options ask for, now. */
KZ_API int16_t KZRPRT(KZOSL* rc);

/* Thread services: worker slots 1 to 4 (0 is the host's own slot). A worker
 * ends by calling KZTHREAD_DESTROY on its slot, which does not return. */
typedef void* (*KZThreadRoutine)(void* arg);
KZ_API int16_t KZTHREAD_CREATE(KZOSL* rc, int32_t who, KZThreadRoutine start, void* arg);
KZ_API int16_t KZTHREAD_DESTROY(KZOSL* rc, int32_t who);
KZ_API int16_t KZTHREAD_RUN(KZOSL* rc, int32_t who);
KZ_API int16_t KZTHREAD_WAIT(KZOSL* rc, int32_t who);
KZ_API int16_t KZTHREAD_LOCK_ON(KZOSL* rc, int32_t who);
KZ_API int16_t KZTHREAD_LOCK_OFF(KZOSL* rc, int32_t who);

/* Option command language. */
KZ_API int16_t KZCLP(KZOSL* rc, const char* text);
KZ_API int32_t KZGETCLP(KZOSL* rc, int32_t code, void* data);

/* Array loading. The model stays in the caller's arrays (unless Set COPYDATA
 * Yes), which must stay valid and unchanged until the next load, KZUNDO or
 * KZDONE; a, rownos need room for nnz + row entries and colptr for
 * column + row + 1: the load appends one logical entry per row. colnam:
 * name style 0 an array of column + row string pointers, otherwise one
 * block of fixed-length names; may be null. */
KZ_API int16_t KZLOAD(KZOSL* rc, int32_t row, int32_t column, double* a, int32_t* rownos, int32_t* colptr,
                      double* bndmin, double* bndmax, int32_t* status, void* colnam);
KZ_API int16_t KZLOADQP(KZOSL* rc, int32_t row, int32_t column, double* a, int32_t* rownos, int32_t* colptr,
                        double* bndmin, double* bndmax, int32_t* status, void* name, int32_t NoOfQPPoints,
                        int32_t* QpColOne, int32_t* QpColTwo, double* QpCoef);

/* Triplets. KZSRCC sorts nonzero triplets (rownos, colnos, a) in place into
 * column-major order and fills colptr (column + 1 entries); order bit 1: equal
 * rows keep the reverse input order, bit 2: zero values dropped; dupl 1: of
 * equal (row, column) entries the first is kept. KZRCCI builds a model from
 * Elem triplets (RowName and ColName: blocks of Elem names of RowNameSize and
 * ColNameSize characters; special names set bounds, status words and other
 * settings); KZRCCM applies further triplets. KZSOLV loads the model from
 * them at the start of each solve. */
KZ_API int16_t KZSRCC(KZOSL* rc, int32_t row, int32_t column, int32_t* nonzero, int32_t* rownos, int32_t* colnos,
                      double* a, int32_t* colptr, int16_t order, int16_t dupl);
KZ_API int16_t KZRCCI(KZOSL* rc, const char* RowName, const char* ColName, const double* Coef,
                      int16_t RowNameSize, int16_t ColNameSize, int32_t Elem, int32_t maxrow, int32_t maxcol,
                      int32_t maxnonzeros, int16_t uselast);
KZ_API int16_t KZRCCM(KZOSL* rc, const char* RowName, const char* ColName, const double* Coef, int32_t Elem,
                      int16_t uselast);

/* The model check of a set of KZLOAD arrays (every problem printed; nonzero
 * -1: the size colptr[column] + row), and the 192-byte model record. */
KZ_API int16_t KZOK(KZOSL* rc, int32_t row, int32_t column, int32_t nonzero, double* a, int32_t* rownos,
                    int32_t* colptr, double* bndmin, double* bndmax, int32_t* status, void* colnam);
KZ_API int16_t KZMODEL(KZOSL* rc, void* record);

/* Changes between solves: KZSETSC sets the coefficient of row r in column
 * col (col an item number as in KZACT), or for a row item the lower (r = 0)
 * or upper (r = 1) bound. KZGETSC: mode 0 starts a walk of column *col, 1 a
 * walk of row *r, 2 gives the next entry, 3 looks up (*r, *col). KZUNDO hands
 * the caller's arrays back as they were loaded and ends the loaded state. */
KZ_API int16_t KZSETSC(KZOSL* rc, int32_t r, int32_t col, double amount);
KZ_API int16_t KZGETSC(KZOSL* rc, int32_t mode, int32_t* r, int32_t* col, double* value);
KZ_API int16_t KZUNDO(KZOSL* rc);

/* Names: the name of item c (c + 1 - base is the combined index; -1 the
 * last item found by name); the item of a name. */
KZ_API int16_t KZNAME(KZOSL* rc, int32_t c, char* name);
KZ_API int16_t KZNDXNUM(KZOSL* rc, int32_t* index, const char* name, int16_t len);

/* MPS files. The reader fills the caller's arrays for KZLOAD / KZLOADQP
 * and returns row (rows, the objective included), column and nonzero.
 * Capacities: a and rownos maxnon entries (the reader keeps room for one
 * logical entry per row; KZLOAD needs nonzero + row), colptr maxcol + 1
 * (KZLOAD needs column + row + 1), bndmin and bndmax maxcol + maxrow + 1,
 * status maxrow + maxcol, colnam maxcol * CNLEN + maxrow * RNLEN characters
 * (may be null), the quadratic arrays maxqp entries (0-based columns).
 * KZMPSQP and KZMPSI read free format (KZMPSI without quadratic terms),
 * KZMPSF fixed format with 8-character names. A ".gz" file is read
 * decompressed. */
KZ_API int16_t KZMPSQP(KZOSL* rc, const char* filenam, int32_t* row, int32_t* column, int32_t* nonzero, double* a,
                       int32_t* rownos, int32_t* colptr, double* bndmin, double* bndmax, int32_t* status,
                       char* colnam, int32_t* noqp, int32_t* QpColOne, int32_t* QpColTwo, double* QpCoef,
                       int32_t maxqp, int32_t maxrow, int32_t maxcol, int32_t maxnon);
KZ_API int16_t KZMPSI(KZOSL* rc, const char* filenam, int32_t* row, int32_t* column, int32_t* nonzero, double* a,
                      int32_t* rownos, int32_t* colptr, double* bndmin, double* bndmax, int32_t* status,
                      char* colnam, int32_t maxrow, int32_t maxcol, int32_t maxnon);
KZ_API int16_t KZMPSF(KZOSL* rc, const char* filenam, int32_t* row, int32_t* column, int32_t* nonzero, double* a,
                      int32_t* rownos, int32_t* colptr, double* bndmin, double* bndmax, int32_t* status,
                      char* colnam, int32_t maxrow, int32_t maxcol, int32_t maxnon);

/* Solving. ModSts and SolSts receive the model and solution status pair:
 * 15 and 5 until a solve maps its outcome. */
KZ_API int16_t KZSOLV(KZOSL* rc, int16_t* modsts, int16_t* solsts);

/* Solve lists: KZSOLVADDLIST adds the area of rc_add, tagged refNum, to the
 * list headed by rc (rc_add == rc makes rc a list head). With Set SimSolve
 * each member's KZSOLV runs on a thread of its own (or is queued when the
 * solve threads are busy); KZSOLVLIST waits for the next member whose solve
 * has finished and returns its refNum and block, starting queued members as
 * threads become free; refNum 0 and a null block when none is left. */
KZ_API int16_t KZSOLVADDLIST(KZOSL* rc, int32_t refNum, KZOSL* rc_add);
KZ_API int16_t KZSOLVLIST(KZOSL* rc, int32_t* refNum, KZOSL** finished);

/* Results of the last solve. c is the item number (c + 1 - base is the
 * combined index; -1 the last item found by name); with Set IndexRange the
 * routines fill consecutive elements for a range of items. */
KZ_API int16_t KZACT(KZOSL* rc, int32_t c, double* ans);
KZ_API int16_t KZDUAL(KZOSL* rc, int32_t c, double* ans);
KZ_API int16_t KZACTC(KZOSL* rc, const char* name, double* ans, int16_t len);
KZ_API int16_t KZDUALC(KZOSL* rc, const char* name, double* ans, int16_t len);
KZ_API int16_t KZVAR(KZOSL* rc, int32_t c, char* name, int16_t len, double* act, double* dual, int32_t* status,
                     double* obj, double* lb, double* ub, double* lb_adj, double* ub_adj);
/* Copies text into slot position of a block of fixed-length names, blank-padded. */
KZ_API int16_t KZSTONAM(int16_t len, char* names, int32_t position, const char* text);

/* Sensitivity analysis on the final basis of the last simplex solve. c is
 * an item number as KZACT takes it. Limiting items come back as item
 * numbers or as codes: -1 the item's own reduced cost, -2 no limit (the
 * amount is -/+1e200), -3 no analysis (the last solve left no optimal
 * simplex basis; amounts -/+1e23). Null outputs are skipped.
 * KZANAL: a column's objective-coefficient range (a row: as KZANALA).
 * KZANALA: the item's activity range (a row: its right-hand side).
 * KZANALAX: KZANALA with the objective values at both ends.
 * KZANALB: moving a nonbasic item towards its other bound: index the basic
 * item that leaves first, or -1 basic or free, -2 / -3 it reaches its
 * lower / upper bound first, -4 it cannot move, -10 no simplex solve,
 * -11 no optimal solution, -12 c out of range; amt its value and obj the
 * objective there. */
KZ_API int16_t KZANAL(KZOSL* rc, int32_t c, int32_t* lindex, double* lamt, int32_t* hindex, double* hamt);
KZ_API int16_t KZANALA(KZOSL* rc, int32_t c, int32_t* lindex, double* lamt, int32_t* hindex, double* hamt);
KZ_API int16_t KZANALAX(KZOSL* rc, int32_t c, int32_t* lindex, double* lamt, double* lobj, int32_t* hindex,
                        double* hamt, double* hobj);
KZ_API int16_t KZANALB(KZOSL* rc, int32_t c, int32_t* index, double* amt, double* obj);
/* The tableau of the final basis, in the basis of the rows' activities
 * (the objective row basic at position 0). KZPHI: y[0..m-1], the row of the
 * basis inverse for the objective (y[0] = -1, y[r] the objective's change
 * per unit of row r's right-hand side). KZBIA: for every basic item p,
 * index[p] its number and values[p] its entry in c's tableau column (the
 * change of its value per unit decrease of c); rows outside the current
 * solve follow with 0. KZCBIA / KZCPHI: status of c (1 basic, 0x1000 at
 * lower, 2 at upper) and N values by item: a basic item's tableau row, a
 * nonbasic item's tableau column. */
KZ_API int16_t KZPHI(KZOSL* rc, double* y);
KZ_API int16_t KZBIA(KZOSL* rc, int32_t c, int32_t* index, double* values);
KZ_API int16_t KZCBIA(KZOSL* rc, int32_t c, int16_t* status, double* values);
KZ_API int16_t KZCPHI(KZOSL* rc, int32_t c, int16_t* status, double* values);

#ifdef __cplusplus
}
#endif

#endif /* KZ_H */
