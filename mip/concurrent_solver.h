// Concurrent solvers (MultiSolver Yes): while a branch and bound runs,
// concurrent solvers search sub-problems of copies of the model made from
// the master's current solution, each on a thread of its own, and hand a
// better integer solution back to the master, whose incumbent it becomes.
//
// The solvers belong to the model area: the library's processor count less
// one of them (at most 15), made when MultiSolver is first used in a search
// and kept until the area is closed. Each has a state (busy, stop,
// unavailable), a thread that sleeps until it is handed a task, and, during
// a search, its own copy of the model (made at the search's set-up on the
// master's thread, dropped at its end). Their tasks:
// - fix-and-solve (solver 0, at the beginning of a search that has no
//   incumbent yet). From the continuous solution, every general integer
//   column with an integral value is fixed there, every second binary at
//   one (in column order) is fixed at one, and a semi-continuous column at
//   zero stays at zero; the copy then runs the search once. It is asked to
//   stop when the master finds an incumbent of its own;
// - local improvement, handed over by the master every node interval (the
//   count of "Strategy H", 40 without) once an incumbent is known, to the
//   first idle solver from the exchange cursor on: a binary on which the
//   master's node and the incumbent agree keeps that value, a general
//   integer column lies between the two (rounded outward), a
//   semi-continuous column off in the incumbent stays off, and the binaries
//   on which they differ get a row of the copy's own that lets at most k of
//   them leave their incumbent value (k 60 on the solver's odd calls, 5 on
//   its even ones); a short search (500 nodes) under the incumbent's
//   cutoff. Solver 3 instead runs a two-row local branching around the
//   master's node: one row bounds how many of the binaries with integral
//   values there may change, the other how many of those with fractional
//   values may be at one; both bounds grow while the sub-problems end
//   without improvement. The branching rule of a copy alternates with the
//   call's parity (odd calls 8, even calls 1, each replaced by 7 or 6 when
//   the master runs that rule itself). By solver index the copy
//   takes extra commands: 2 "Priority O Set IntPct 20", 4, 5 and 6 a
//   strategy with the P filter, the objective priority and a wider gap;
//   7 and 8 take the work and do nothing; the others run it plain.
// A "Strategy H" command list and "Set IntPct 0.1" apply to every copy.
// The end of the master's search stops the tasks at work and waits for
// them; the threads stay for the next search. A solver whose memory runs
// out gives its area's work memory back ("Memory 0") and sits the rest of
// the search out.
//
// The hooks below are the search loop's only contact with the solvers.
#pragma once
#include <cstdint>
#include <vector>

namespace kz {

class MipSearch;
struct ModelArea;

// At the set-up of a search from the root: makes the area's solvers when
// MultiSolver is on and the library has a spare processor, copies the
// model for them and starts the fix-and-solve task when no incumbent is
// known.
void startConcurrent(MipSearch& s);
// Every pass of the loop: a solution a solver handed back becomes the
// incumbent when it is better; every node interval an idle solver gets a
// local improvement.
void takeConcurrent(MipSearch& s);
// The master recorded an incumbent of its own.
void concurrentIncumbent(MipSearch& s);
// The end of the master's search: stops the solvers at work, waits for
// them, takes their last solutions and drops the copies.
void endConcurrent(MipSearch& s);
// The race of a continuous solve (MultiSolver Yes, P or D): when the area
// has a solver, it solves a copy of the prepared LP by the other simplex
// (Yes) or the one named (P primal, D dual). The first copy that ends
// optimal leaves its basis and stops the owner's simplex (the area's race
// word); takeLpRaceBasis then installs that basis in the owner, which goes
// on from there (true when it did). stopLpRace stops the copy and waits for
// it; with no race running it does nothing.
void startLpRace(ModelArea& a);
bool takeLpRaceBasis(ModelArea& a);
void stopLpRace(ModelArea& a);
// The area is closed: every solver is told to stop and its thread ends.
void closeConcurrentSolvers(ModelArea& a);

// Whether a solver's solution of objective v (the search's sense, larger
// is better) replaces the master's incumbent incumbentV: always when there
// is none, otherwise only when it is better by more than
// (|incumbent| + 1) x the entry tolerance.
bool concurrentSolutionWins(bool hasIncumbent, double incumbentV, double v, double tolE);

// What each solver of an area did so far: tasks handed to it, sub-searches
// it ran (fix-and-solve ones among them) and solutions it offered.
// Of the local improvements: sub-problems run (the two-row local branching
// runs several per task), those whose solution lay where a row restricted
// the flips (more differing binaries than the row allows), the smallest
// slack of any row at a sub-problem's solution (in binaries; negative:
// a row was violated) and how often the solver's memory ran out ("Memory
// 0" applied, the solver sits the rest of the search out).
struct ConcurrentCounts {
  int32_t handed = 0, searched = 0, fixAndSolve = 0, offered = 0;
  int32_t subProblems = 0, restricted = 0, memoryOut = 0;
  int32_t rowSlack = 1 << 30;
  int32_t semiSwitched = 0;  // semi-continuous columns a sub-problem moved off their incumbent side
};
std::vector<ConcurrentCounts> concurrentCounts(const ModelArea& a);

// Tests: the processor count the solvers are made for (0: the library's),
// the master waits for the fix-and-solve task before its first node and
// for every task it hands out, and the owner of a race for the copy before
// its simplex (hold), or the task waits for the stop before it ends
// (holdTask).
void forceConcurrentProcessors(int32_t n);
void holdSearchForConcurrent(bool hold);
void holdConcurrentTask(bool holdTask);
// Tests: the sub-problems of the local improvements run without the
// incumbent's cutoff (so that they end with a solution of their
// neighbourhood, which is handed over only when it is better); the solver
// of the given index finds its memory short at its next task (-1: none).
void improveWithoutCutoff(bool on);
void failConcurrentMemory(int32_t index);

}  // namespace kz
