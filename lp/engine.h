// The LP engine as a component: what branch and bound, strong branching and
// a parallel search call between the solves of one model.
//
// A solve of the whole model goes through the solve layer (solveLp), which
// prepares the LP (prepareLp: the working model from the internal form and
// the settings of the solve from the options), runs the simplex and writes
// the solution record. After that the calls below work on the prepared LP:
//
//   Basis root;
//   saveBasis(a, root);                          // the root's basis
//   setColumnBounds(a, j, 0.0, 0.0);             // a branch on column j
//   int16_t st = resolveDual(a, cutoff, 500);    // dual simplex from the current basis
//   if (st == kLpOptimal) { ... primalValue(a, k), reducedCost(a, k), lpObjective(a) ... }
//   if (st == kLpCutoff)  { ... the node's bound is no better than the cutoff ... }
//   tableauRow(a, k, row);                       // penalties of a basic column k
//   restoreBasis(a, root);                       // back to the root's basis
//
// Variables are numbered 1..N (columns 1..n, then the rows' logicals; the
// objective row's logical is item obj). Bounds and values are the LP's own:
// scaled, and with mirrored columns negated (prep/scale.h, results/ turn
// them into the caller's terms). The LP state (lp/basis.h) can be copied
// for work on a node of its own; the copy factorizes before its first
// iteration. The basis itself is kept in the model's kind words, so a copy
// of the LP state goes together with a Basis.
#pragma once
#include <cstdint>
#include <vector>

#include "lp/basis.h"

namespace kz {

// The status of one variable in a basis.
enum class BasisStatus : uint8_t {
  kAtLower = 0,  // nonbasic at its lower bound (at zero when it is free)
  kBasic = 1,
  kAtUpper = 2,  // nonbasic at its upper bound
};

// A basis as a value: saved, copied and restored freely.
struct Basis {
  std::vector<BasisStatus> col;  // column j at col[j - 1], j = 1..n
  std::vector<BasisStatus> row;  // row r's logical at row[r], r = 0..m-1 (0: the objective row)
  bool empty() const { return col.empty() && row.empty(); }
};

// The current basis of the prepared LP.
void saveBasis(const ModelArea& a, Basis& b);
// Makes b the current basis: nonbasic variables move to their bounds, the
// next solve factorizes afresh. b must come from the same model.
void restoreBasis(ModelArea& a, const Basis& b);

// The working bounds of column j (LP terms). A nonbasic column moves to the
// bound it sits at; the basic values follow at the next resolveDual.
void setColumnBounds(ModelArea& a, int32_t j, double lower, double upper);
void columnBounds(const ModelArea& a, int32_t j, double* lower, double* upper);

// Re-solves with the dual simplex from the current basis (the primal takes
// over when the dual hands over), as a node of branch and bound: no
// summary, no log lines of the root. cutoff: the incumbent's bound in the
// maximising sense of the internal objective (-sum cost x), kNoCutoff for
// none; a node whose dual bound cannot beat it ends with kLpCutoff (64).
// capMs: a time cap of the node in milliseconds, 0 none (kLpNodeCap).
// Returns the LP status (kLpOptimal, kLpInfeasible, kLpCutoff, ...).
int16_t resolveDual(ModelArea& a, double cutoff, uint64_t capMs);

// Values of the last solve, in LP terms.
double primalValue(const ModelArea& a, int32_t k);
double reducedCost(const ModelArea& a, int32_t k);
// The objective of the current point in the caller's sense and terms.
double lpObjective(const ModelArea& a);
// Whether variable k is basic, and its basis position (0 when nonbasic).
int32_t basisPosition(const ModelArea& a, int32_t k);

// The row of basic variable k in the simplex tableau: row[j] = alpha_j for
// every nonbasic variable j (1..N; 0 for basic ones), from the current
// factors (factorizing first when they are stale). Returns the number of
// nonzeros, or -1 when k is not basic or the factors cannot be formed.
int32_t tableauRow(ModelArea& a, int32_t k, std::vector<double>& row);

}  // namespace kz
