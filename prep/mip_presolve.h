// The presolve of models with integer columns: the steps that keep every
// integer solution (bounds of integer columns rounded inward, integer
// columns without rows fixed, binary fixing, coefficient tightening of
// rows over binaries) and the marks the search reads (direction marks,
// set structures, big coefficients). The removals go on the same stack as
// the continuous reductions; they stay in place for the whole search and
// the model is given back whole once the search has ended.
#pragma once
#include <cstdint>
#include <vector>

#include "model/area.h"
#include "prep/presolve.h"

namespace kz {

// Second flag word: a row that is a set structure (all ones over binaries,
// at most one at 1), and a binary column in one.
constexpr uint32_t kFlag2SetStructure = 0x10;
// Second flag word: an integer column with a coefficient of magnitude at
// least 0.1 / primal tolerance.
constexpr uint32_t kFlag2BigCoefficient = 0x10000;
// Auxiliary column flags: an integer column whose rows all lean one way
// (its cost aside, a smaller / a larger value never hurts feasibility).
constexpr uint32_t kAuxPrefersDown = 0x8000000;
constexpr uint32_t kAuxPrefersUp = 0x10000000;

// Stack code of a column fixed by binary fixing.
constexpr int32_t kPsBinaryFixed = 0x100;

// Whether the reductions run on this model with its integer columns kept:
// binary and general-integer columns on the whole-number grid, no
// semi-continuous, set, piecewise-linear, convex or enumerator items and no
// relaxation. Such a model keeps its reductions through the search.
bool presolveKeepsIntegers(const ModelArea& a);

// Before the continuous reductions: the bounds of the integer columns
// rounded inward; an integer column whose bounds then cross is reported
// infeasible. False when the model is infeasible.
bool roundIntegerBounds(ModelArea& a, PresolveState& st);

// After the continuous reductions: the integer steps selected by the mask
// and the marks; the objective of the removed columns is moved into the
// objective row's constant.
void integerReductions(ModelArea& a, PresolveState& st, uint32_t mask, int32_t activeRows);

}  // namespace kz
