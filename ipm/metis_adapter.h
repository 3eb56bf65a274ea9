// The node nested-dissection ordering of the METIS graph partitioner, offered
// with the classic (version 4) calling sequence on top of the installed
// version-5 library.
#pragma once
#include <cstdint>

namespace kz::ipm {

// Classic option array: [0] 0 = defaults, 1 = the values below are used;
// [1] matching (1 random, 2 heavy edge, 3 sorted heavy edge); [2] initial
// partition (1 edge-based region growing, 2 node-based); [3] refinement
// (1 two-sided node FM, 2 one-sided node FM); [4] debug level; [5] ordering
// flags (1 compress the graph, 2 order connected components apart, 3 both);
// [6] dense-node factor (0 none; removes vertices of degree above
// factor/10 times the average); [7] separators tried per bisection.
constexpr int kMetisOptionCount = 8;

// Orders the graph of n vertices (xadj n + 1 offsets, adjncy neighbours, no
// self loops, both directions present), numflag 0 (C) or 1 (Fortran)
// numbering. perm[k] is the vertex eliminated k-th, iperm its inverse, both
// in the numbering given. Returns 1 when METIS succeeded, kMetisNoMemory
// when it ran short of memory, 0 on any other failure (bad input, internal
// error).
constexpr int kMetisNoMemory = -3;
int metisNodeND(int32_t* n, int32_t* xadj, int32_t* adjncy, int32_t* numflag,
                int32_t* options, int32_t* perm, int32_t* iperm);

}  // namespace kz::ipm
