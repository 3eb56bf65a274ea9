// The solve sequence of KZSOLV: the worker (inline or on its own thread),
// the model-level sequence with the method choice, and the LP driver
// around the simplex engine (lp/).
#pragma once
#include <cstdint>

#include "include/kz.h"
#include "model/area.h"

namespace kz {

// What runs after a successful solve, on the solve's thread: the printed
// reports, handed down by the caller (they live in a higher layer).
using AfterSolve = void (*)(ModelArea& a);

// KZSOLV's work after its entry frame: the solve inline or on its own
// thread (Set SimSolve). Returns the function value.
int16_t solveEntry(KZOSL* block, ModelArea& a, int16_t* modsts, int16_t* solsts, AfterSolve reports = nullptr);
// The code the caller's block shows after a solve: the area's code, except
// that a search stopped by its node capacity shows 930 ("Increase 'Set
// MaxNodes' value."); the area itself stays solved, so that the results of
// the search can still be read.
int32_t solveCallerCode(const ModelArea& a);
// After KZSOLV's frame has stored the area's code: an inline solve's block
// takes solveCallerCode (a solve thread stores it itself at its end).
void storeSolveCode(KZOSL* arg, const ModelArea& a);
// Lets a solve thread that solveEntry started go, once KZSOLV has finished
// with the area and the block; does nothing after an inline solve.
void releaseSolveThread(ModelArea& a);
// Starts the solve of a on a thread of its own (solve-state 4); false, with
// solve-state 0x20 and the caller's codes 15 and 14, when no thread could be
// made. The thread holds until releaseSolveThread.
bool startSolveThread(KZOSL* block, ModelArea& a, AfterSolve reports);
// SolveWorker: one solve of the area; results in the area (and, for a
// solve on its own thread, in the caller's status variables).
void solveWorker(ModelArea& a, AfterSolve reports = nullptr);
// RunModelSolve: the model-level sequence. 0 success, 1 failure.
int16_t runModelSolve(ModelArea& a);
// SolveLp: the LP driver; leaves the LP status.
void solveLp(ModelArea& a);
// Running solve threads of the process (shared by every area).
int32_t runningSolveThreads();

}  // namespace kz
