// The removal steps that the continuous and the integer reductions share:
// a column taken out of the model at one value, and a record pushed on the
// removal stack and, for the codes the caller sees, on the caller's stack.
#pragma once
#include <cstdint>
#include <vector>

#include "model/area.h"
#include "prep/presolve.h"

namespace kz {

// Whether a stack code is one the caller's stack shows (the cleanup's free
// rows and fixed columns, implied bounds and merged columns are not).
inline bool visibleRecord(int32_t code) { return code > 0 && code < kPsFreeRow; }

// Pushes a record on the removal stack and, when its code is visible and
// there is room, on the caller's stack.
void pushRecord(ModelStore& s, PresolveState& st, const PresolveRecord& rec);

// A record on the caller's stack only (the first of a two-record removal).
void pushVisibleRecord(ModelStore& s, int32_t code, int32_t item);

// Column j leaves the model held at v: its working bounds both become v,
// it takes the removed and fixed marks, and the bounds of its active rows
// take its part. When rowCount is given, the active-entry count of each of
// its rows (indexed by row number) goes down by one.
void removeColumnAt(ModelStore& s, PresolveState& st, int32_t j, double v, std::vector<int32_t>* rowCount);

// Row r's coefficient of column j becomes value in both copies of the
// matrix (pRow its position in the row copy); the value it had is recorded
// in the coefficient-change list.
void setRowCoefficient(ModelArea& a, int32_t r, int32_t pRow, int32_t j, double value);

}  // namespace kz
