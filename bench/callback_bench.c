/* What a progress callback costs a simplex solve: the model is solved
 * reps times without and with a callback registered (Set CBFREQUE 0, so it
 * is called at every iteration); prints the median solve times, their
 * ratio and the number of calls.
 *   kz_callback_bench MODEL.mps[.gz] REPS */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include "kz.h"
static long calls;
static void cb(void* r) { (void)r; ++calls; }
static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + 1e-9 * t.tv_nsec; }
static int cmp(const void* a, const void* b) { double x = *(const double*)a, y = *(const double*)b; return x < y ? -1 : x > y; }
int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s MODEL.mps REPS\n", argv[0]);
    return 2;
  }
  const char* file = argv[1];
  int reps = atoi(argv[2]);
  if (reps < 1 || reps > 64) reps = 5;
  int maxrow = 20000, maxcol = 40000, maxnon = 400000;
  double* a = malloc(sizeof(double) * (maxnon + maxrow)); int32_t* rn = malloc(4 * (maxnon + maxrow));
  int32_t* cp = malloc(4 * (maxcol + maxrow + 1)); double* lo = malloc(8 * (maxcol + maxrow + 1)); double* up = malloc(8 * (maxcol + maxrow + 1));
  int32_t* st = malloc(4 * (maxcol + maxrow + 1)); char* names = malloc((size_t)(maxcol + maxrow + 1) * 64);
  double t[2][64]; long c[2] = {0, 0};
  for (int mode = 0; mode < 2; ++mode)
    for (int k = 0; k < reps; ++k) {
      KZOSL b; memset(&b, 0, sizeof b); b.size = sizeof b;
      KZINIT(&b, 200000, 0, -3, 0);
      KZCLP(&b, "Set FreqLog 0");
      int32_t row, col, non; int16_t ms, ss;
      if (KZMPSI(&b, file, &row, &col, &non, a, rn, cp, lo, up, st, names, maxrow, maxcol, maxnon)) { printf("read failed %d\n", b.rc); return 1; }
      KZLOAD(&b, row, col, a, rn, cp, lo, up, st, NULL);
      calls = 0;
      if (mode) KZRT1(&b, cb, NULL);
      double t0 = now();
      KZSOLV(&b, &ms, &ss);
      t[mode][k] = now() - t0;
      c[mode] = calls;
      double o; KZACT(&b, col, &o);
      if (k == 0) printf("mode %d ms %d ss %d obj %.10g calls %ld\n", mode, ms, ss, o, calls);
      KZDONE(&b);
    }
  qsort(t[0], reps, 8, cmp); qsort(t[1], reps, 8, cmp);
  printf("median solve: no callback %.4f s, with callback %.4f s (ratio %.3f), calls %ld\n", t[0][reps / 2], t[1][reps / 2], t[1][reps / 2] / t[0][reps / 2], c[1]);
}
