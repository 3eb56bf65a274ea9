// The simplex presolve: reductions of a loaded LP between the preparation
// of the load-time analysis and the internal form, the removal stack, and
// the postsolve that gives every removed item back with a basis status.
//
// The reductions work on the working bounds in the caller's terms (before
// the internal form shifts, mirrors and scales them). Removed items carry
// the removed mark and stay outside the active parts of the lists, so the
// simplex methods never see them. A removed column is held at one value:
// its working bounds both hold that value and its contribution is taken
// out of the bounds of its active rows.
#pragma once
#include <cstdint>
#include <vector>

#include "model/area.h"

namespace kz {

// One removal, replayed backwards by the postsolve.
struct PresolveRecord {
  int32_t code = 0;     // the stack code of the removal
  int32_t item = 0;     // the row or column removed (combined index)
  int32_t other = 0;    // row singleton: its column; column singleton: its row
  double value = 0.0;   // removed column: its value; row singleton: the column's coefficient
  double lower = 0.0;   // row singleton: the bounds it moved onto the column (NaN when not moved)
  double upper = 0.0;
};

struct PresolveState {
  bool restoring = false;         // the postsolve re-analyses the model
  std::vector<double> lo0, up0;   // working bounds before the reductions (items 0 .. N)
  std::vector<uint32_t> kind0;
  std::vector<PresolveRecord> stack;
  // Costs moved onto the reduced model's columns by the column singletons
  // that left with an equality row (caller's terms, per column 1..n; empty
  // when none moved).
  std::vector<double> costShift;
  // Removals of the last load.
  int32_t rowsRemoved = 0, columnsRemoved = 0;
  int64_t entriesRemoved = 0;
  bool infeasible = false;        // the reductions proved the model infeasible
  int32_t iterationsAtPostsolve = -1;  // the LP's iteration count when the postsolve ran
  // The forcing rows given back by the last postsolve, the last removed
  // first, each with the columns it fixed: their duals are settled once
  // the whole model has factors.
  struct ForcingRow {
    int32_t row = 0;
    std::vector<int32_t> columns;
  };
  std::vector<ForcingRow> forcing;
  // A model with integer columns keeps its reductions through the search;
  // bounds and coefficients may have changed without a record.
  bool integersKept = false;
  bool changedWithoutRecord = false;
  // The marks of the last load for the search: per binary column the
  // longest set row holding it (0 none), the counts of set rows and their
  // columns, and of integer columns with big coefficients.
  std::vector<int32_t> setRow;
  int32_t setRows = 0, setColumns = 0, bigColumns = 0;
  // The objective's step raised Set IntGap at the last load from the
  // caller's value to the derived one.
  bool gapFromObjective = false;
  double callerGap = 0.0, derivedGap = 0.0;
};

// Stack codes.
constexpr int32_t kPsForcedColumn = 0x10;
constexpr int32_t kPsForcingRow = 0x20;
constexpr int32_t kPsRedundantRow = 0x40;
constexpr int32_t kPsEmptyRow = 0x400;
constexpr int32_t kPsDominatedColumn = 0x1000;
constexpr int32_t kPsImpliedColumn = 0x4000;
constexpr int32_t kPsDuplicateRow = 0x80;       // item: the row removed, other: the row kept
constexpr int32_t kPsColumnSingleton = 0x2000;  // item: the column, other: its row, value: its
                                                // coefficient, lower/upper: its bounds when removed
constexpr int32_t kPsSingletonRow = 8;
// A row over integer columns that the links to binaries and the set rows
// prove redundant at every integer point; its logical comes back basic.
constexpr int32_t kPsStrengthenedRow = 4;
constexpr int32_t kPsSingletonUpper = 1;       // with kPsSingletonRow: the upper side moved
constexpr int32_t kPsSingletonLower = 0x8000;  // the lower side moved
// Not on the caller-visible stack: free rows and fixed columns of the cleanup.
constexpr int32_t kPsFreeRow = 0x10000;
constexpr int32_t kPsFixedColumn = 0x20000;
// A column bound implied by a row's activity: item the column, other the
// row, value the coefficient, lower/upper the new bounds (NaN: unchanged).
constexpr int32_t kPsImpliedBound = 0x40000;
// A column merged into another with the same entries and the same cost:
// item the column removed (held at value), other the column that carries
// both, lower/upper that column's own bounds before the merge.
constexpr int32_t kPsMergedColumn = 0x80000;

PresolveState* presolveState(const ModelArea& a);

// The working presolve mask of this load: the MIP mask when the model has
// integer or special items, else the LP mask.
uint32_t presolveWorkingMask(const ModelArea& a);

// The reductions (the model's working bounds in the caller's terms, the
// row copy built). Result 0, or 1 when work memory is short.
int presolveModel(ModelArea& a);

// Adds the costs the reductions moved onto the reduced model's columns to
// the LP's cost vector (internal terms: mirrored and scaled), while the
// removals are pending.
void addShiftedCosts(const ModelArea& a, std::vector<double>& objCoef);

// Postsolve after an LP: every removed item is made active again with a
// basis status, the internal form and the scaling are rebuilt for the whole
// model and the LP state has to be prepared again. values[1..n] are the
// columns' values of the reduced solution in the caller's terms. False when
// nothing was pending.
bool postsolveModel(ModelArea& a, const double* values);

}  // namespace kz
