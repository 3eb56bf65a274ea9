/* A host program in C that registers the library's callbacks and reads the
 * records they receive at their byte offsets, as a host written against
 * the record layouts (not the header's structs) does: the progress record
 * for the simplex, the integer search and the interior point, a stop
 * request, the callback interval, un-registering, and the message record
 * of every output line. */
#include <stdio.h>
#include <string.h>

#include "kz.h"

static int failures = 0;

#define CHECK(cond)                                                        \
  do {                                                                     \
    if (!(cond)) {                                                         \
      ++failures;                                                          \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                      \
  } while (0)

static int32_t word(const void* rec, int off) {
  int32_t v;
  memcpy(&v, (const char*)rec + off, 4);
  return v;
}
static int16_t half(const void* rec, int off) {
  int16_t v;
  memcpy(&v, (const char*)rec + off, 2);
  return v;
}
static double dbl(const void* rec, int off) {
  double v;
  memcpy(&v, (const char*)rec + off, 8);
  return v;
}

/* ---- progress ---- */

enum { kMaxCalls = 4096 };
static struct {
  int calls;
  int events[kMaxCalls];
  int32_t block, callerWord;  /* as seen at the last call */
  int badBlock, badCaller;
  int stopEvent;              /* store a stop at the first call with this event */
  int seenBarrier;            /* an event 6 with consistent values */
  int seenBranch;             /* an event 3 naming a column */
  double endObjective;
  int32_t expectBlock, expectCaller;
} P;

static void onProgress(void* rec) {
  int e = word(rec, 80);
  if (P.calls < kMaxCalls) P.events[P.calls] = e;
  ++P.calls;
  if (word(rec, 148) != P.expectBlock) ++P.badBlock;
  if (word(rec, 152) != P.expectCaller) ++P.badCaller;
  CHECK(word(rec, 84) == 0 || e == 9); /* a stop stays set until the end event */
  if (e == 6) {
    double p = dbl(rec, 64), d = dbl(rec, 72);
    double gap = p > d ? p - d : d - p;
    if (dbl(rec, 8) == (p + d) / 2 && dbl(rec, 16) == gap && word(rec, 128) == -1) P.seenBarrier = 1;
  }
  if (e == 3 && (word(rec, 128) == 0 || word(rec, 128) == 1) && word(rec, 96) >= 1) P.seenBranch = 1;
  if (e == 9) P.endObjective = dbl(rec, 8);
  if (e == P.stopEvent) {
    int32_t one = 1;
    memcpy((char*)rec + 84, &one, 4);
    P.stopEvent = -100;
  }
}

static int count(int event) {
  int n = 0, k;
  for (k = 0; k < P.calls && k < kMaxCalls; ++k)
    if (P.events[k] == event) ++n;
  return n;
}

static void resetProgress(int32_t block, int32_t caller, int stopEvent) {
  memset(&P, 0, sizeof P);
  P.expectBlock = block;
  P.expectCaller = caller;
  P.stopEvent = stopEvent;
}

/* ---- messages ---- */

static struct {
  int calls;
  int bad;
  int32_t lastCounter;
  int32_t block, serial;
} M;

static void onMessage(void* rec) {
  ++M.calls;
  if (word(rec, 0) != 292) ++M.bad;
  if (word(rec, 4) != M.block) ++M.bad;
  if (word(rec, 12) != M.calls) ++M.bad;       /* lines since registration */
  if (word(rec, 16) != 1) ++M.bad;             /* in the callback */
  if (M.calls == 1)
    M.serial = word(rec, 20); /* the area serial: the same on every line */
  else if (word(rec, 20) != M.serial)
    ++M.bad;
  if (word(rec, 24) != 0) ++M.bad;
  if (word(rec, 28) != 31337) ++M.bad;         /* the caller's word */
  if (half(rec, 10) != (int16_t)(strlen((const char*)rec + 36) + 1)) ++M.bad;
  M.lastCounter = word(rec, 12);
}

/* ---- the model: max x + y, x + 2y <= 4, 3x + y <= 6 (optimum 2.8 at
 * x = 1.6, y = 1.2; with x and y integer the optimum is 2). ---- */

static int16_t loadModel(KZOSL* b, int integer) {
  static int loaded = 0;
  static double a[6 + 3];
  static int32_t rownos[6 + 3], colptr[2 + 3 + 1], status[5];
  static double bndmin[5], bndmax[5];
  static const char* names[5] = {"X", "Y", "OBJ", "R1", "R2"};
  const double inf = 1e30;
  const double av[6] = {1.0, 1.0, 3.0, 1.0, 2.0, 1.0};
  const int32_t rv[6] = {0, 1, 2, 0, 1, 2};
  int k;
  /* The library keeps working on the arrays of a loaded model: they are
   * handed back (KZUNDO) before they are filled again. */
  if (loaded) KZUNDO(b);
  loaded = 1;
  for (k = 0; k < 6; ++k) {
    a[k] = av[k];
    rownos[k] = rv[k];
  }
  colptr[0] = 0;
  colptr[1] = 3;
  colptr[2] = 6;
  bndmin[0] = bndmin[1] = 0.0;
  bndmax[0] = bndmax[1] = integer ? 10.0 : inf;
  bndmin[2] = bndmin[3] = bndmin[4] = -inf;
  bndmax[2] = inf;
  bndmax[3] = 4.0;
  bndmax[4] = 6.0;
  for (k = 0; k < 5; ++k) status[k] = (integer && k < 2) ? 4 : 0;
  if (KZCLP(b, "Maximize Yes") != 0) return 1;
  return KZLOAD(b, 3, 2, a, rownos, colptr, bndmin, bndmax, status, (void*)names);
}

static double objective(KZOSL* b) {
  double v = 0.0;
  KZACT(b, 2, &v);
  return v;
}

int main(void) {
  KZOSL b;
  int16_t ms = 0, ss = 0;
  char mine[160];
  char mineMsg[292];
  int32_t callerWord = 0x5eed;
  int32_t msgWord = 31337;
  int i;

  memset(&b, 0, sizeof b);
  b.size = (int32_t)sizeof b;
  CHECK(KZINIT(&b, 20000, 0, -3, 0) == 0);

  /* Right after KZINIT: accepted (internal return code 2). */
  memset(mine, 0, sizeof mine);
  memcpy(mine + 152, &callerWord, 4);
  CHECK(KZRT1(&b, onProgress, mine) == 0);
  CHECK(b.rc == 2);

  /* The message record on every line. */
  memset(&M, 0, sizeof M);
  memset(mineMsg, 0, sizeof mineMsg);
  memcpy(mineMsg + 28, &msgWord, 4);
  M.block = b.area;
  CHECK(KZRT2(&b, onMessage, mineMsg) == 0);

  /* An LP by the simplex: start, iterations, end. */
  resetProgress(b.area, callerWord, -1);
  CHECK(loadModel(&b, 0) == 0);
  CHECK(KZSOLV(&b, &ms, &ss) == 0);
  CHECK(ms == 1 && ss == 1);
  CHECK(P.calls >= 3);
  CHECK(P.events[0] == 0);
  CHECK(P.events[(P.calls < kMaxCalls ? P.calls : kMaxCalls) - 1] == 9);
  CHECK(count(1) + count(2) >= 1);
  CHECK(P.badBlock == 0 && P.badCaller == 0);
  CHECK(P.endObjective > 2.8 - 1e-9 && P.endObjective < 2.8 + 1e-9);
  CHECK(objective(&b) > 2.8 - 1e-9 && objective(&b) < 2.8 + 1e-9);

  /* The branch-and-bound events and their answer: stop at the first
   * node (below). */
  resetProgress(b.area, callerWord, -1);
  CHECK(loadModel(&b, 1) == 0);
  CHECK(KZSOLV(&b, &ms, &ss) == 0);
  CHECK(ms == 1 && ss == 1);
  CHECK(objective(&b) > 2.0 - 1e-9 && objective(&b) < 2.0 + 1e-9);
  CHECK(count(3) >= 1 && count(4) >= 1 && count(5) >= 1);
  CHECK(P.seenBranch);
  CHECK(P.badBlock == 0 && P.badCaller == 0);
  /* A stop at the first node created: stopped (4) without an integer
   * solution (9). */
  resetProgress(b.area, callerWord, 3);
  CHECK(loadModel(&b, 1) == 0);
  CHECK(KZSOLV(&b, &ms, &ss) == 0);
  CHECK(ss == 4 && ms == 9);
  CHECK(count(3) == 1 && count(4) == 0);

  /* The interior point: event 6 with its objectives; a stop there. */
  resetProgress(b.area, callerWord, -1);
  CHECK(KZCLP(&b, "Set Barrier Yes") == 0);
  CHECK(loadModel(&b, 0) == 0);
  CHECK(KZSOLV(&b, &ms, &ss) == 0);
  CHECK(ms == 1 && ss == 1);
  CHECK(count(0) == 1 && count(9) == 1 && count(6) >= 1);
  CHECK(P.seenBarrier);
  resetProgress(b.area, callerWord, 6);
  CHECK(loadModel(&b, 0) == 0);
  CHECK(KZSOLV(&b, &ms, &ss) == 0);
  CHECK(ss == 4);
  CHECK(count(6) == 1);
  CHECK(KZCLP(&b, "Set Barrier No") == 0);

  /* CBFREQUE: with a long interval at most one paced call in two solves. */
  CHECK(KZCLP(&b, "Set CBFREQUE 1000") == 0);
  CHECK(KZRT1(&b, onProgress, mine) == 0);
  resetProgress(b.area, callerWord, -1);
  for (i = 0; i < 2; ++i) {
    CHECK(loadModel(&b, 0) == 0);
    CHECK(KZSOLV(&b, &ms, &ss) == 0);
  }
  CHECK(count(1) + count(2) <= 1);
  CHECK(count(0) == 2 && count(9) == 2);

  /* A null callback un-registers. */
  CHECK(KZRT1(&b, NULL, NULL) == 0);
  resetProgress(b.area, callerWord, -1);
  CHECK(loadModel(&b, 0) == 0);
  CHECK(KZSOLV(&b, &ms, &ss) == 0);
  CHECK(P.calls == 0);

  /* Every line went through the message record, in order. */
  CHECK(M.calls > 0);
  CHECK(M.bad == 0);
  CHECK(M.lastCounter == M.calls);

  /* Reports on demand on the solved model; refusals on a closed block. */
  CHECK(KZRPRT(&b) == 0);
  CHECK(KZDONE(&b) == 0);
  b.rc = 0;
  CHECK(KZRT1(&b, onProgress, NULL) == 1);
  CHECK(b.rc == 901);
  CHECK(KZRPRT(&b) == 1);
  CHECK(b.rc == 901);

  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("callbacks host: all checks passed\n");
  return 0;
}
