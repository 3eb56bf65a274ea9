// The infeasibility analysis: when an LP ends infeasible (or unbounded) with
// Conflict on, a second model area, the analysis area, solves an elastic
// copy of the model (every finite row side gets a non-negative artificial
// column, the model costs are replaced by artificial costs) and narrows the
// rows whose artificials are needed down to a small set of rows that cannot
// hold together. The report goes to the analysed area's output; the rows
// found get the possibly-infeasible mark there. The analysed model itself
// is left as it was.
#pragma once
#include <cstdint>
#include <vector>

#include "model/area.h"
#include "model/load.h"

namespace kz {

// The model copy a load keeps while Conflict is on: caller rows 0..m-1
// (0 the objective), columns 1..n as column-major arrays without the
// logicals, the bounds of every item as loaded and the caller's status
// words. Entries with negative row numbers are left out.
struct ConflictCopy {
  bool valid = false;
  int32_t m = 0, n = 0;
  std::vector<int32_t> start;  // n + 1: entries of column j (1..n) at start[j-1] .. start[j]-1
  std::vector<int32_t> row;    // caller row of each entry
  std::vector<double> val;
  std::vector<double> lo, up;  // n + m, item i at i - 1
  std::vector<int32_t> status; // n + m
};

// The analysis state of an area. In an analysed area: the copy. In an
// analysis area: the link to the analysed area, the artificial count A,
// the owner row and side of every artificial and the elastic arrays the
// load works on (they live as long as the analysis area).
struct ConflictState {
  ConflictCopy copy;
  ModelArea* analysed = nullptr;
  int32_t artificials = 0;             // A
  std::vector<int32_t> artRow;         // artificial k (1..A) -> constraint row 1..m-1
  std::vector<uint8_t> artUpperSide;   // 1 when artificial k serves the row's upper side
  std::vector<double> a, lo, up;
  std::vector<int32_t> rownos, colptr, status;
};

// Keeps (or drops) the model copy at load: kept while Conflict is on in an
// area that is not itself an analysis area.
void keepConflictCopy(ModelArea& a, const LoadArgs& g);

// ConflictAnalysis. In an analysed area: 0 when the analysis ran (the LP
// driver goes on to its summary), 1 when it did nothing (no summary). In an
// analysis area: runs the isolation and returns 1.
int16_t conflictAnalysis(ModelArea& a);

// BuildElasticModel on the analysis area b from the analysed area's copy
// and final basis; false when memory is short. Leaves A and the arrays in
// b's conflict state.
bool buildElasticModel(ModelArea& b, const ModelArea& analysed);
// ArtificialRow: the constraint row owning artificial k, 0 when k > A.
int32_t artificialRow(const ModelArea& b, int32_t k);

// The isolation methods, run at the end of the analysis area's solve.
void isolateConflictRows(ModelArea& b);
void isolateConflictBlocks(ModelArea& b);

}  // namespace kz
