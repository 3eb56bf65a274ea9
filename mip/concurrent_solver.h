// Concurrent solvers (MultiSolver Yes): while a branch and bound runs, a
// concurrent solver searches a sub-problem of a copy of the model made from
// the master's current solution on a thread of its own, and hands a better
// integer solution back to the master, whose incumbent it becomes.
//
// One solver (the copy made once per search, its thread alive until the
// search ends) takes two tasks:
// - fix-and-solve, at the beginning of a search that has no incumbent yet.
//   From the continuous solution, every general integer column with an
//   integral value is fixed there, every second binary at one (in column
//   order) is fixed at one, and a semi-continuous column at zero stays at
//   zero; the copy then runs the search once. It is asked to stop when the
//   master finds an incumbent of its own;
// - local improvement, handed over by the master every node interval (the
//   count of "Strategy H", 40 without) once an incumbent is known and the
//   solver is idle: a binary on which the master's node and the incumbent
//   agree keeps that value, a general integer column lies between the two
//   (rounded outward), a semi-continuous column off in the incumbent stays
//   off; a short search (500 nodes) under the incumbent's cutoff.
// A "Strategy H" command list applies to the copy. The end of the master's
// search stops the task at work.
//
// The hooks below are the search loop's only contact with the solver.
#pragma once

namespace kz {

class MipSearch;

// At the set-up of a search from the root: starts the fix-and-solve task
// when MultiSolver is on, the machine has a spare processor and the model
// allows it.
void startConcurrent(MipSearch& s);
// Every pass of the loop: a solution the solver handed back becomes the
// incumbent when it is better.
void takeConcurrent(MipSearch& s);
// The master recorded an incumbent of its own.
void concurrentIncumbent(MipSearch& s);
// The end of the master's search: stops the solver, waits for it and takes
// its last solution.
void endConcurrent(MipSearch& s);

// Tests: the master waits for the fix-and-solve task before its first node
// (hold), or the task waits for the stop before it ends (holdTask).
void holdSearchForConcurrent(bool hold);
void holdConcurrentTask(bool holdTask);

}  // namespace kz
