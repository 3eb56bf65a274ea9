/*
 * kz_records.h - byte layout of the records the library hands to callbacks.
 */
#ifndef KZ_RECORDS_H
#define KZ_RECORDS_H

#include <stdint.h>

/* Message record (292 bytes), passed by address to the message callback. */
typedef struct KZMessageRecord {
  int32_t size;        /* 0: 292 */
  int32_t block;       /* 4: handle of the area whose block registered the callback */
  int16_t lineClass;   /* 8: line class; 99 after registration */
  int16_t length;      /* 10: text length including the zero; set negative to suppress this type */
  int32_t lines;       /* 12: lines delivered since registration */
  int32_t inCallback;  /* 16: 1 while the callback runs */
  int32_t serial;      /* 20: area serial */
  int32_t zero;        /* 24: 0 */
  int32_t callerWord;  /* 28: copied from byte 28 of the caller's record */
  uint32_t suppress;   /* 32: bit (1 + type) set: lines of that type are not delivered */
  char text[256];      /* 36: the line, zero-terminated */
} KZMessageRecord;

/* Progress record (160 bytes), passed by address to the progress callback
 * (KZRT1). Event codes at byte 80: 0 the solve starts, 1 and 2 a simplex
 * iteration in phase 1 / phase 2, 3 a branch-and-bound node was created,
 * 4 a new integer solution, 5 a node was evaluated (before branching),
 * 6 an interior-point iteration, 9 the solve ends. Objective values are in
 * the caller's sense; column and row numbers use the block's index base
 * (the objective row is item column count + base).
 *
 *               simplex (1, 2)        branch and bound (3, 4, 5)   interior point (6)
 *   8  objective current objective    node LP objective             (primal + dual) / 2
 *  16  value[0] phase 1: sum of       best bound                   |primal - dual|
 *               infeasibilities
 *  24  value[1]                       cutoff (0 while none)
 *  32  value[2] entering reduced cost incumbent objective (0 none)
 *  64, 72                                                          primal, dual objective
 *  92  count[0] iterations            iterations                   iterations
 *  96  count[1]                       path length (depth + 1)
 * 100  count[2]                       solutions found
 * 104  count[3]                       integer infeasibilities
 * 108  seconds left under Set TimeLimit
 * 120  index[0]                       branches
 * 124  index[1] phase 1: infeasible   node LPs solved
 *               count; phase 2: listed candidates
 * 128  index[2] entering item         branched column (-1 none)
 * 132  index[3] leaving item          its entering column (-1)
 */
typedef struct KZProgressRecord {
  int32_t unused0;     /* 0: 0 */
  int32_t word4;       /* 4 */
  double objective;    /* 8 */
  double value[8];     /* 16 .. 72 */
  int32_t event;       /* 80: event code */
  int32_t stop;        /* 84: store non-zero to stop the solve; cleared at the start event,
                          it stays set (and no paced call follows) until the solve ends */
  int32_t word88;      /* 88 */
  int32_t count[4];    /* 92, 96, 100, 104 */
  int32_t secondsLeft; /* 108 */
  int32_t word112[2];  /* 112, 116 */
  int32_t index[7];    /* 120 .. 144 */
  int32_t block;       /* 148: handle of the area whose block registered (block word 7) */
  int32_t callerWord;  /* 152: copied at registration from byte 152 of the caller's record */
  int32_t word156;     /* 156 */
} KZProgressRecord;

#endif /* KZ_RECORDS_H */
