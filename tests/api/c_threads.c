/* A host written in C that runs four workers on the thread services of one
 * master area. Each worker solves an LP in its own area on a go signal and
 * updates the host's shared data under the master slot's lock; the host
 * waits for all four through the master slot. Bad slots, calls out of order
 * and the trace lines are checked as well. */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kz.h"

static int failures = 0;

#define CHECK_EQ(actual, expected)                                                                \
  do {                                                                                            \
    long a_ = (long)(actual), e_ = (long)(expected);                                              \
    if (a_ != e_) {                                                                               \
      ++failures;                                                                                 \
      fprintf(stderr, "%s:%d: %s is %ld, expected %ld\n", __FILE__, __LINE__, #actual, a_, e_); \
    }                                                                                             \
  } while (0)

#define CHECK_NEAR(actual, expected)                                                               \
  do {                                                                                             \
    double a_ = (actual), e_ = (expected);                                                         \
    if (!(a_ - e_ < 1e-9 && e_ - a_ < 1e-9)) {                                                     \
      ++failures;                                                                                  \
      fprintf(stderr, "%s:%d: %s is %.17g, expected %.17g\n", __FILE__, __LINE__, #actual, a_, e_); \
    }                                                                                              \
  } while (0)

static void fresh(KZOSL* b) {
  memset(b, 0, sizeof *b);
  b->size = (int32_t)sizeof *b;
}

/* The host's shared data: only touched under the master slot's lock. */
static struct {
  long counter;
  int finished;
  double objectiveSum;
} shared;

enum { kRounds = 2000 };

typedef struct Worker {
  KZOSL* master;
  int32_t slot;
  KZOSL area;
  /* Results, read by the host once the worker has signalled it. */
  int loadRc, solveRc, waitRc, lockFailures, runRc;
  int16_t modsts, solsts;
  double objective, x, y;
  double rowAct[3];
  int returnedFromDestroy;
} Worker;

/* max x + y subject to x + 2y <= 4k and 3x + y <= 6k: the optimum is
 * x = 1.6k, y = 1.2k, objective 2.8k. */
static void solveOwnModel(Worker* w) {
  double k = (double)w->slot;
  double inf = 1e30;
  /* Column-wise with row 0 the objective; room for one logical per row. */
  double a[6 + 3] = {1.0, 1.0, 3.0, 1.0, 2.0, 1.0};
  int32_t rownos[6 + 3] = {0, 1, 2, 0, 1, 2};
  int32_t colptr[2 + 3 + 1] = {0, 3, 6};
  double bndmin[5] = {0.0, 0.0, -inf, -inf, -inf};
  double bndmax[5] = {inf, inf, inf, 4.0 * k, 6.0 * k};
  int32_t status[5] = {0, 0, 0, 0, 0};
  const char* names[5] = {"X", "Y", "OBJ", "R1", "R2"};
  w->loadRc = KZCLP(&w->area, "Maximize Yes");
  w->loadRc |= KZLOAD(&w->area, 3, 2, a, rownos, colptr, bndmin, bndmax, status, (void*)names);
  w->solveRc = KZSOLV(&w->area, &w->modsts, &w->solsts);
  KZACT(&w->area, 0, &w->x);
  KZACT(&w->area, 1, &w->y);
  for (int i = 0; i < 3; ++i) KZACT(&w->area, 2 + i, &w->rowAct[i]);
  w->objective = w->rowAct[0];
}

static void* worker(void* arg) {
  Worker* w = (Worker*)arg;
  w->waitRc = KZTHREAD_WAIT(w->master, w->slot); /* the go signal */
  solveOwnModel(w);
  for (int i = 0; i < kRounds; ++i) {
    /* The slot locks are re-entrant. */
    if (KZTHREAD_LOCK_ON(w->master, 0) || KZTHREAD_LOCK_ON(w->master, 0)) ++w->lockFailures;
    long c = shared.counter;
    if ((i & 63) == 0) usleep(1);
    shared.counter = c + 1;
    if (KZTHREAD_LOCK_OFF(w->master, 0) || KZTHREAD_LOCK_OFF(w->master, 0)) ++w->lockFailures;
  }
  if (KZTHREAD_LOCK_ON(w->master, 0)) ++w->lockFailures;
  shared.objectiveSum += w->objective;
  shared.finished += 1;
  if (KZTHREAD_LOCK_OFF(w->master, 0)) ++w->lockFailures;
  w->runRc = KZTHREAD_RUN(w->master, 0); /* tell the host */
  /* Second cycle: wait to be released, then end through the slot. */
  w->waitRc |= KZTHREAD_WAIT(w->master, w->slot);
  KZTHREAD_DESTROY(w->master, w->slot);
  w->returnedFromDestroy = 1;
  return NULL;
}

static void* idleWorker(void* arg) {
  (void)arg;
  return NULL;
}

static void fourWorkers(void) {
  KZOSL master;
  fresh(&master);
  CHECK_EQ(KZINIT(&master, 1000, 0, -3, 0), 0);
  Worker w[5];
  memset(w, 0, sizeof w);
  for (int k = 1; k <= 4; ++k) {
    w[k].master = &master;
    w[k].slot = k;
    fresh(&w[k].area);
    CHECK_EQ(KZINIT(&w[k].area, 2000, 0, -3, 0), 0);
  }

  /* Nothing exists before the first worker: every slot call is refused. */
  int32_t calls = master.calls;
  CHECK_EQ(KZTHREAD_RUN(&master, 3), 1);
  CHECK_EQ(master.rc, 902);
  CHECK_EQ(KZTHREAD_LOCK_ON(&master, 0), 1);
  CHECK_EQ(master.rc, 902);
  CHECK_EQ(KZTHREAD_WAIT(&master, 0), 1);
  CHECK_EQ(master.rc, 902);
  CHECK_EQ(KZTHREAD_DESTROY(&master, 1), 1);
  CHECK_EQ(master.rc, 902);
  CHECK_EQ(master.calls, calls + 4);
  /* Bad arguments of KZTHREAD_CREATE. */
  CHECK_EQ(KZTHREAD_CREATE(&master, 5, worker, &w[1]), 1);
  CHECK_EQ(master.rc, 902);
  CHECK_EQ(KZTHREAD_CREATE(&master, 0, worker, &w[1]), 1);
  CHECK_EQ(master.rc, 902);
  CHECK_EQ(KZTHREAD_CREATE(&master, -1, worker, &w[1]), 1);
  CHECK_EQ(master.rc, 902);
  CHECK_EQ(KZTHREAD_CREATE(&master, 1, NULL, &w[1]), 1);
  CHECK_EQ(master.rc, 903);
  CHECK_EQ(KZTHREAD_CREATE(&master, 1, worker, NULL), 1);
  CHECK_EQ(master.rc, 904);

  for (int k = 1; k <= 4; ++k) {
    CHECK_EQ(KZTHREAD_CREATE(&master, k, worker, &w[k]), 0);
    CHECK_EQ(master.rc, 2); /* the area's own code on success */
  }
  /* A second worker on a live slot is refused; the first is untouched. */
  CHECK_EQ(KZTHREAD_CREATE(&master, 2, idleWorker, &w[2]), 1);
  CHECK_EQ(master.rc, 902);
  /* The master slot's lock exists now. */
  CHECK_EQ(KZTHREAD_LOCK_ON(&master, 0), 0);
  CHECK_EQ(KZTHREAD_LOCK_OFF(&master, 0), 0);
  /* Leaving a lock that is not held is refused. */
  CHECK_EQ(KZTHREAD_LOCK_OFF(&master, 0), 1);

  /* Go: every worker solves; the host waits on the master slot until all
   * four have reported. One signal may stand for several workers (the
   * event is a flag), so the count under the lock decides. */
  for (int k = 1; k <= 4; ++k) CHECK_EQ(KZTHREAD_RUN(&master, k), 0);
  int finished = 0, waits = 0;
  while (finished < 4 && waits < 100) {
    CHECK_EQ(KZTHREAD_WAIT(&master, 0), 0);
    ++waits;
    CHECK_EQ(KZTHREAD_LOCK_ON(&master, 0), 0);
    finished = shared.finished;
    CHECK_EQ(KZTHREAD_LOCK_OFF(&master, 0), 0);
  }
  CHECK_EQ(finished, 4);
  CHECK_EQ(KZTHREAD_LOCK_ON(&master, 0), 0);
  CHECK_EQ(shared.counter, 4L * kRounds);
  CHECK_NEAR(shared.objectiveSum, 2.8 * (1 + 2 + 3 + 4));
  CHECK_EQ(KZTHREAD_LOCK_OFF(&master, 0), 0);
  /* Second cycle: release each worker, which ends through its slot. */
  for (int k = 1; k <= 4; ++k) CHECK_EQ(KZTHREAD_RUN(&master, k), 0);
  /* Closing the master area waits for the workers to end. */
  CHECK_EQ(KZDONE(&master), 0);
  /* The workers have ended: their own records can be read now. */
  for (int k = 1; k <= 4; ++k) {
    double kk = (double)k;
    CHECK_EQ(w[k].waitRc, 0);
    CHECK_EQ(w[k].loadRc, 0);
    CHECK_EQ(w[k].solveRc, 0);
    CHECK_EQ(w[k].modsts, 1);
    CHECK_EQ(w[k].solsts, 1);
    CHECK_EQ(w[k].lockFailures, 0);
    CHECK_EQ(w[k].runRc, 0);
    /* Checked on the caller's model: both rows tight, objective 2.8k. */
    CHECK_NEAR(w[k].x, 1.6 * kk);
    CHECK_NEAR(w[k].y, 1.2 * kk);
    CHECK_NEAR(w[k].objective, 2.8 * kk);
    CHECK_NEAR(w[k].x + 2 * w[k].y, 4.0 * kk);
    CHECK_NEAR(3 * w[k].x + w[k].y, 6.0 * kk);
    CHECK_NEAR(w[k].rowAct[1], 4.0 * kk);
    CHECK_NEAR(w[k].rowAct[2], 6.0 * kk);
  }

  for (int k = 1; k <= 4; ++k) {
    CHECK_EQ(w[k].returnedFromDestroy, 0);
    CHECK_EQ(KZDONE(&w[k].area), 0);
  }
  /* On the closed block every thread call is 901. */
  CHECK_EQ(KZTHREAD_RUN(&master, 0), 1);
  CHECK_EQ(master.rc, 901);
  CHECK_EQ(KZTHREAD_CREATE(&master, 1, worker, &w[1]), 1);
  CHECK_EQ(master.rc, 901);
}

/* A worker that is still waiting when the host closes the area: the wait
 * fails with 902 and the worker ends by itself; the slot can be used again
 * after a worker ended through KZTHREAD_DESTROY. */
typedef struct Waiter {
  KZOSL* master;
  int32_t slot;
  int waitValue, waitRc;
} Waiter;

static void* waiter(void* arg) {
  Waiter* v = (Waiter*)arg;
  v->waitValue = KZTHREAD_WAIT(v->master, v->slot);
  return NULL;
}

static void* quickDestroy(void* arg) {
  Waiter* v = (Waiter*)arg;
  KZTHREAD_RUN(v->master, 0);
  KZTHREAD_DESTROY(v->master, v->slot);
  v->waitValue = 99; /* not reached */
  return NULL;
}

static void closingWhileWaiting(void) {
  KZOSL master;
  fresh(&master);
  CHECK_EQ(KZINIT(&master, 100, 0, -3, 0), 0);
  Waiter v = {&master, 4, -1, 0};
  CHECK_EQ(KZTHREAD_CREATE(&master, 4, waiter, &v), 0);
  CHECK_EQ(KZDONE(&master), 0);
  CHECK_EQ(v.waitValue, 1);

  /* Destroy, then create on the same slot again. */
  fresh(&master);
  CHECK_EQ(KZINIT(&master, 100, 0, -3, 0), 0);
  Waiter q = {&master, 1, 0, 0};
  for (int round = 0; round < 3; ++round) {
    CHECK_EQ(KZTHREAD_CREATE(&master, 1, quickDestroy, &q), 0);
    CHECK_EQ(KZTHREAD_WAIT(&master, 0), 0);
    /* The slot is free once the worker has closed it. */
    int tries = 0;
    while (KZTHREAD_RUN(&master, 1) == 0 && tries < 100000) {
      usleep(10);
      ++tries;
    }
  }
  CHECK_EQ(KZDONE(&master), 0);
  CHECK_EQ(q.waitValue, 0);
}

/* Trace lines with Set Debug on, in the area's log file. */
static void traceLines(void) {
  char dir[] = "/tmp/kzthreadsXXXXXX";
  if (!mkdtemp(dir)) {
    ++failures;
    return;
  }
  char log[256], line[512];
  snprintf(log, sizeof log, "%s/trace.txt", dir);
  snprintf(line, sizeof line, "Output %s Set Debug Yes", log);
  setenv("KZDevelopment", "1", 1);
  KZOSL master;
  fresh(&master);
  CHECK_EQ(KZINIT(&master, 100, 0, -3, 0), 0);
  CHECK_EQ(KZCLP(&master, line), 0);
  Waiter q = {&master, 2, 0, 0};
  CHECK_EQ(KZTHREAD_CREATE(&master, 2, quickDestroy, &q), 0);
  CHECK_EQ(KZTHREAD_WAIT(&master, 0), 0);
  CHECK_EQ(KZTHREAD_LOCK_ON(&master, 7), 1);
  CHECK_EQ(KZDONE(&master), 0);
  unsetenv("KZDevelopment");

  const char* want[] = {
      "Entering KZTHREAD_CREATE, KZOSL 0x",
      " Rc 2 Who 2 Thread 0x",
      "Leaving KZTHREAD_CREATE, Fnct Value 0 Rc 2 Mem ",
      "Entering KZTHREAD_RUN, KZOSL 0x",
      "Leaving KZTHREAD_RUN, Fnct Value 0 Who 0 Rc 2 Mem ",
      "Entering KZTHREAD_WAIT, KZOSL 0x",
      "Leaving KZTHREAD_WAIT, Fnct Value 0 Who 0 Rc 2 Mem ",
      "Entering KZTHREAD_DESTROY, KZOSL 0x",
      "Destroying Thread via KZTHREAD_DESTROY, Fnct Value 0 Rc 2 Mem ",
      "Entering KZTHREAD_LOCK_ON, KZOSL 0x",
      "Leaving KZTHREAD_LOCK_ON, Fnct Value 1 Who 7 Rc 902 Mem ",
  };
  FILE* f = fopen(log, "r");
  char text[65536];
  size_t n = f ? fread(text, 1, sizeof text - 1, f) : 0;
  if (f) fclose(f);
  text[n] = '\0';
  for (size_t i = 0; i < sizeof want / sizeof want[0]; ++i)
    if (!strstr(text, want[i])) {
      ++failures;
      fprintf(stderr, "trace line missing: \"%s\"\n", want[i]);
    }
  if (strstr(text, "Leaving KZTHREAD_DESTROY")) {
    ++failures;
    fprintf(stderr, "successful destroy wrote a Leaving line\n");
  }
  unlink(log);
  rmdir(dir);
}

int main(void) {
  fourWorkers();
  closingWhileWaiting();
  traceLines();
  if (failures) {
    fprintf(stderr, "%d failures\n", failures);
    return 1;
  }
  printf("thread services: all checks passed\n");
  return 0;
}
