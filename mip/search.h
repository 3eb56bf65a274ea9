// The mixed-integer search: a depth-first branch and bound on one explicit
// path stack over the LP relaxation solved by the solve sequence.
#pragma once
#include <cstdint>
#include <vector>

#include "model/area.h"

namespace kz {

// What the last search of an area left for the results routines.
struct MipState {
  bool searched = false;        // a search ran on the current solution
  bool hasIncumbent = false;
  int32_t solutions = 0;        // incumbents accepted
  int32_t branches = 0;         // branching pushes
  int32_t pathPushes = 0;       // every push (the log's node count)
  int32_t nodeLps = 0;          // node LPs that ended optimal
  double incumbent = 0.0;       // caller's sense
  double bestBound = 0.0;       // caller's sense; +-1e200 when none
  bool treeComplete = false;
  bool pathFull = false;        // stopped by the node capacity (Set MaxNodes)
  // Parallel subtree search: search areas made, subtrees handed to them
  // and areas that could not be made (the search went on without them).
  int32_t searchAreas = 0;
  int32_t subtrees = 0;
  int32_t areasDropped = 0;
  // Times a thread left its search area for a waiting one (Set DepthWid).
  int32_t threadMoves = 0;
  // Penalty workers that ran and nodes whose penalties they shared.
  int32_t penaltyWorkers = 0;
  int32_t sharedPenaltyNodes = 0;
  // Concurrent solvers (MultiSolver Yes): tasks run, solutions they handed
  // back that became the incumbent, and tasks stopped by the end of the
  // search.
  int32_t concurrentTasks = 0;
  int32_t concurrentSolutions = 0;
  int32_t concurrentStopped = 0;
  // Local improvements handed to the concurrent solver every node interval
  // once an incumbent is known.
  int32_t improvementTasks = 0;
  // The load-time marks the search read: set rows and their binaries,
  // integer columns with big coefficients (always eligible for
  // branching), integer columns with a direction mark.
  int32_t setRows = 0, setColumns = 0;
  int32_t bigCoefficientColumns = 0, directionColumns = 0;
};

// The area's search record, null before the first search.
const MipState* mipStateIf(const ModelArea& a);
// Forgets the record (a new load or an LP-only solve).
void clearMipState(ModelArea& a);

// The search entry of the solve sequence: called after the continuous
// problem is optimal. Leaves the model and solver status, the incumbent as
// the area's solution (re-solved with the integer columns fixed so that
// duals describe it) and the search record.
void runMipSearch(ModelArea& a);

// ValMIPIncumbent T: validates the integer start before the continuous
// solve, which then starts from the basis of the fixed problem.
void validateBeforeSolve(ModelArea& a);

// Whether the results routines round integer columns (an integer solution
// is stored and the model is not relaxed).
bool integerSolutionStored(const ModelArea& a);

}  // namespace kz
